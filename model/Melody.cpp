/*
 * Keeps a list of distinct notes and a few cached numbers in step with a value tree. A refresh
 * rebuilds everything from the tree, while the tree callbacks apply single changes; both add notes
 * through noteOf and appendUnlessPresent and order them with sortByOrder, so they agree on
 * duplicates and sorting. Readers reach the list through withNotes, under the same lock the
 * writers take. Writers read the tree before taking that lock, which keeps the time under it
 * short.
 */
#include "model/Melody.h"

#include "model/NoteMatrix.h"
#include "model/ValueConversion.h"

#include <algorithm>
#include <cmath>

namespace ids = MelodyIds;

namespace
{
    /** A stored time as a 64-bit integer: 0 when absent or not a number, limited to the
        type's range otherwise. */
    juce::int64 varToInt64 (const juce::var& v)
    {
        // Integers skip the detour through double, which holds every whole number exactly only up
        // to 2^53.
        if (v.isInt() || v.isInt64() || v.isBool())
            return static_cast<juce::int64> (v);

        const double d = varToDouble (v);
        if (std::isnan (d))
            return 0;

        // The limits sit just inside the 64-bit range of about 9.22e18, so an infinite or huge
        // stored time can still be cast. NaN has to leave before this point, because jlimit lets
        // it through.
        return static_cast<juce::int64> (juce::jlimit (-9.0e18, 9.0e18, d));
    }
}

Melody::Melody (NoteMatrix& matrix)
    : PropertyOwner (ids::MELODY),
      owner (matrix)
{
    range.setRanges (0.0f, 1.0f, 0.0f, 1.0f);
    range.WarpFactor = 0.0f;

    // The first three defaults repeat the fallbacks in refreshFromTree and the starting values of
    // the atomics, so change them together.
    registerProperty (ids::noteLengthInMs, 1000);
    registerProperty (ids::velocity, 100);
    registerProperty (ids::noteOrder, 1);
    registerProperty (ids::inputMin, 0.0);
    registerProperty (ids::inputMax, 1.0);
    registerChildType (ids::NOTES);
    registerChildType (InputCombinationIds::INPUTCOMBINATION);

    // Created once and kept for the melody's whole life: the note matrix recognises the melody by
    // this pointer, so a new tree is bound to the same object.
    combination = std::make_shared<InputCombination>();
}

Melody::~Melody()
{
    valueTree.removeListener (this);
}

//==============================================================================
namespace
{
    Melody::Note noteOf (const juce::ValueTree& note)
    {
        return { varToInt (note[ids::noteNumber]), varToInt64 (note[ids::creationTimeMs]) };
    }

    // The number alone decides, so the first entry keeps its time: adding 60 at time 500 to a list
    // that has 60 at time 100 changes nothing.
    void appendUnlessPresent (std::vector<Melody::Note>& list, const Melody::Note& entry)
    {
        if (std::none_of (list.begin(), list.end(), [&] (const Melody::Note& n) { return n.noteNumber == entry.noteNumber; }))
            list.push_back (entry);
    }

    void sortByOrder (std::vector<Melody::Note>& list, int order)
    {
        using Note = Melody::Note;

        auto byTimeThenNote = [] (bool newestFirst)
        {
            return [newestFirst] (const Note& a, const Note& b)
            {
                // Equal times fall back to rising pitch, since std::sort does not keep the order
                // of equal entries. With 64 and 67 at time 10 and 60 at time 20, order 1 gives 64,
                // 67, 60 and order 2 gives 60, 64, 67.
                if (a.creationTimeMs != b.creationTimeMs)
                    return newestFirst ? a.creationTimeMs > b.creationTimeMs : a.creationTimeMs < b.creationTimeMs;
                return a.noteNumber < b.noteNumber;
            };
        };

        switch (order)
        {
            case 1:  std::sort (list.begin(), list.end(), byTimeThenNote (false)); break;
            case 2:  std::sort (list.begin(), list.end(), byTimeThenNote (true)); break;
            case 4:  std::sort (list.begin(), list.end(), [] (const Note& a, const Note& b) { return a.noteNumber > b.noteNumber; }); break;
            default: std::sort (list.begin(), list.end(), [] (const Note& a, const Note& b) { return a.noteNumber < b.noteNumber; }); break;
        }
    }
}

void Melody::addNote (const juce::ValueTree& note)
{
    const auto entry = noteOf (note);

    const std::lock_guard<std::mutex> sl (notesLock);
    appendUnlessPresent (notes, entry);
}

void Melody::sortNotes()
{
    const int order = noteOrder.load();

    const std::lock_guard<std::mutex> sl (notesLock);
    sortByOrder (notes, order);
}

std::vector<int> Melody::getNoteNumbers() const
{
    // The numbers are copied under the lock, so the caller can keep using them after it is
    // released.
    return withNotes ([] (const std::vector<Note>& list)
    {
        std::vector<int> numbers;
        for (auto& n : list)
            numbers.push_back (n.noteNumber);
        return numbers;
    });
}

int Melody::getNumNotes() const
{
    return withNotes ([] (const std::vector<Note>& list) { return (int) list.size(); });
}

//==============================================================================
void Melody::readRange()
{
    range.InputMin = varToFloat (valueTree[ids::inputMin]);
    range.InputMax = varToFloat (valueTree[ids::inputMax]);
    range.OutputMin = 0.0f;
    range.OutputMax = 1.0f;
    range.updateDerivedValues();
}

void Melody::refreshFromTree()
{
    // Re-reading the melody (a new note order) keeps the combination's subscriptions.
    const auto combinationTree = valueTree.getChildWithName (InputCombinationIds::INPUTCOMBINATION);
    // Trees compare equal when they refer to the same node, whatever it contains, so an edited
    // node still counts as bound. Without such a child, the combination is given an invalid tree
    // at every refresh.
    if (combination->getValueTree() != combinationTree || ! combinationTree.isValid())
        combination->setValueTree (combinationTree);

    // The new list is built aside and swapped in whole: the device-manager thread sees
    // the old list or the new one, never one half-filled or unsorted.
    noteOrder = varToInt (valueTree[ids::noteOrder], 1);

    std::vector<Note> fresh;
    for (const auto& note : valueTree.getChildWithName (ids::NOTES))
        if (note.hasType (ids::NOTE))
            appendUnlessPresent (fresh, noteOf (note));

    sortByOrder (fresh, noteOrder.load());
    const bool empty = fresh.empty();
    {
        const std::lock_guard<std::mutex> sl (notesLock);
        notes.swap (fresh);
    }

    // Movements skip a note equal to lastMappedNote. Without the reset, a melody emptied after
    // playing 60 and then given 60 again would stay silent on it.
    if (empty)
        lastMappedNote = -1;

    // The old list is released here, outside the lock.

    noteLength = varToInt (valueTree[ids::noteLengthInMs], 1000);
    velocity = varToInt (valueTree[ids::velocity], 100);
    readRange();
}

void Melody::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener also hears changes inside the child nodes, such as the notes; those are not
    // settings of the melody.
    if (tree != valueTree)
        return;

    if (property == ids::noteLengthInMs)
        noteLength = varToInt (tree[property], 1000);
    else if (property == ids::velocity)
        velocity = varToInt (tree[property], 100);
    else if (property == ids::noteOrder)
        refreshFromTree();
    else if (property == ids::inputMin || property == ids::inputMax)
        readRange();
    else if (property == InstrumentIds::selectedAsCurrentMovementSignalSource)
        SignalMonitor::getInstance().selectedMovementSource.exchange (this);
}

void Melody::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // A note without a number goes to scheduleNoteForPlayback as -1, which that method does not
    // play.
    if (! parent.hasType (ids::NOTES) || ! child.hasType (ids::NOTE))
        return;

    // The user hears the note as it is added, even when it is already in the melody.
    owner.scheduleNoteForPlayback (varToInt (child[ids::noteNumber], -1), velocity.load(), noteLength.load());

    // Added and put in its place under one lock: never seen unsorted.
    noteOrder = varToInt (valueTree[ids::noteOrder], 1);
    const auto entry = noteOf (child);
    const int order = noteOrder.load();

    const std::lock_guard<std::mutex> sl (notesLock);
    appendUnlessPresent (notes, entry);
    sortByOrder (notes, order);
}

void Melody::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! parent.hasType (ids::NOTES) || ! child.hasType (ids::NOTE))
        return;

    // A removed child still carries its properties, so its number can be read here. The list keeps
    // no link to tree nodes, which makes the number the key.
    const int number = varToInt (child[ids::noteNumber]);
    bool empty = false;
    {
        const std::lock_guard<std::mutex> sl (notesLock);
        notes.erase (std::remove_if (notes.begin(), notes.end(), [number] (const Note& n) { return n.noteNumber == number; }),
                     notes.end());
        empty = notes.empty();
    }

    if (empty)
        lastMappedNote = -1;
}
