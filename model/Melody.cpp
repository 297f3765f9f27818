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
        if (v.isInt() || v.isInt64() || v.isBool())
            return static_cast<juce::int64> (v);

        const double d = varToDouble (v);
        if (std::isnan (d))
            return 0;

        return static_cast<juce::int64> (juce::jlimit (-9.0e18, 9.0e18, d));
    }
}

Melody::Melody (NoteMatrix& matrix)
    : PropertyOwner (ids::MELODY),
      owner (matrix)
{
    range.setRanges (0.0f, 1.0f, 0.0f, 1.0f);
    range.WarpFactor = 0.0f;

    registerProperty (ids::noteLengthInMs, 1000);
    registerProperty (ids::velocity, 100);
    registerProperty (ids::noteOrder, 1);
    registerProperty (ids::inputMin, 0.0);
    registerProperty (ids::inputMax, 1.0);
    registerChildType (ids::NOTES);
    registerChildType (InputCombinationIds::INPUTCOMBINATION);

    combination = std::make_shared<InputCombination>();
}

Melody::~Melody()
{
    valueTree.removeListener (this);
}

//==============================================================================
void Melody::addNote (const juce::ValueTree& note)
{
    const Note entry { varToInt (note[ids::noteNumber]), varToInt64 (note[ids::creationTimeMs]) };

    const std::lock_guard<std::mutex> sl (notesLock);

    if (std::none_of (notes.begin(), notes.end(), [&] (const Note& n) { return n.noteNumber == entry.noteNumber; }))
        notes.push_back (entry);
}

void Melody::sortNotes()
{
    const int order = noteOrder.load();

    auto byTimeThenNote = [] (bool newestFirst)
    {
        return [newestFirst] (const Note& a, const Note& b)
        {
            if (a.creationTimeMs != b.creationTimeMs)
                return newestFirst ? a.creationTimeMs > b.creationTimeMs : a.creationTimeMs < b.creationTimeMs;
            return a.noteNumber < b.noteNumber;
        };
    };

    const std::lock_guard<std::mutex> sl (notesLock);

    switch (order)
    {
        case 1:  std::sort (notes.begin(), notes.end(), byTimeThenNote (false)); break;
        case 2:  std::sort (notes.begin(), notes.end(), byTimeThenNote (true)); break;
        case 4:  std::sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.noteNumber > b.noteNumber; }); break;
        default: std::sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.noteNumber < b.noteNumber; }); break;
    }
}

std::vector<int> Melody::getNoteNumbers() const
{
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
    if (combination->getValueTree() != combinationTree || ! combinationTree.isValid())
        combination->setValueTree (combinationTree);

    {
        const std::lock_guard<std::mutex> sl (notesLock);
        notes.clear();
    }

    for (const auto& note : valueTree.getChildWithName (ids::NOTES))
        if (note.hasType (ids::NOTE))
            addNote (note);

    noteOrder = varToInt (valueTree[ids::noteOrder], 1);
    sortNotes();

    noteLength = varToInt (valueTree[ids::noteLengthInMs], 1000);
    velocity = varToInt (valueTree[ids::velocity], 100);
    readRange();
}

void Melody::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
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
    if (! parent.hasType (ids::NOTES) || ! child.hasType (ids::NOTE))
        return;

    // The user hears the note as it is added, even when it is already in the melody.
    owner.scheduleNoteForPlayback (varToInt (child[ids::noteNumber], -1), velocity.load(), noteLength.load());

    addNote (child);
    noteOrder = varToInt (valueTree[ids::noteOrder], 1);
    sortNotes();
}

void Melody::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! parent.hasType (ids::NOTES) || ! child.hasType (ids::NOTE))
        return;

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
