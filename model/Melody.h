#pragma once

#include "model/InputCombination.h"
#include "model/PropertyOwner.h"
#include "model/RangeMapper.h"
#include "model/SignalMonitor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class NoteMatrix;

/** Node types and property names of melodies. */
namespace MelodyIds
{
    inline const juce::Identifier MELODYLIST { "MELODYLIST" };
    inline const juce::Identifier MELODY     { "MELODY" };
    inline const juce::Identifier NOTES      { "NOTES" };
    inline const juce::Identifier NOTE       { "NOTE" };

    inline const juce::Identifier noteLengthInMs { "NoteLengthInMs" };
    inline const juce::Identifier velocity       { "Velocity" };
    inline const juce::Identifier noteOrder      { "NoteOrder" };
    inline const juce::Identifier inputMin       { "InputMin" };
    inline const juce::Identifier inputMax       { "InputMax" };

    // Of "NOTE".
    inline const juce::Identifier noteNumber     { "NoteNumber" };
    inline const juce::Identifier creationTimeMs { "CreationTimeMs" };
}

/** One melody of a note matrix: note numbers kept sorted in the chosen order, its own
    note length, velocity, input range and input combination.

    Note orders: 1 oldest first, 2 newest first, 3 rising pitch, 4 falling pitch, 5
    random (sorted as 3; the note matrix picks at random); anything else rises.

    Threads: construction, binding and tree callbacks on the message thread, which
    changes the note list under the melody's lock; the note matrix reads it under the
    same lock on the device-manager thread. The cached numbers and the last-note fields
    are atomics. Owned by its note matrix, which outlives it.
*/
class Melody : public PropertyOwner,
               public SignalSource
{
public:
    struct Note
    {
        int noteNumber = 0;
        juce::int64 creationTimeMs = 0;
    };

    explicit Melody (NoteMatrix& owner);
    ~Melody() override;

    /** Appends a "NOTE" tree's note unless its number is already there (does not sort). */
    void addNote (const juce::ValueTree& note);

    /** Sorts by the cached note order (under the lock). */
    void sortNotes();

    /** Runs `fn` with the sorted note list while holding the lock. */
    template <typename Fn>
    auto withNotes (Fn&& fn) const
    {
        const std::lock_guard<std::mutex> sl (notesLock);
        return fn (static_cast<const std::vector<Note>&> (notes));
    }

    std::vector<int> getNoteNumbers() const;
    int getNumNotes() const;

    int getNoteLength() const noexcept   { return noteLength.load(); }
    int getVelocity() const noexcept     { return velocity.load(); }
    int getNoteOrder() const noexcept    { return noteOrder.load(); }

    const RangeMapper& getRange() const noexcept                             { return range; }
    const std::shared_ptr<InputCombination>& getCombination() const noexcept { return combination; }

    /** The note the note matrix chose last by position, and the one it picked last at
        random; -1 when none. Written by the note matrix on the device-manager thread;
        lastMappedNote goes back to -1 whenever the list becomes empty. */
    std::atomic<int> lastMappedNote { -1 };
    std::atomic<int> lastRandomNote { -1 };

    static constexpr int randomOrder = 5;

    // PropertyOwner (message thread).
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    void readRange();

    NoteMatrix& owner;
    mutable std::mutex notesLock;
    std::vector<Note> notes;

    std::atomic<int> noteLength { 1000 };
    std::atomic<int> velocity { 100 };
    std::atomic<int> noteOrder { 1 };
    RangeMapper range;
    std::shared_ptr<InputCombination> combination;

    JUCE_DECLARE_NON_COPYABLE (Melody)
};
