#pragma once

#include "devices/MidiOutputManager.h"
#include "model/Instrument.h"

#include <array>

/** Node types and property names of the chord machine. */
namespace ChordMachineIds
{
    inline const juce::Identifier CHORDLIST { "CHORDLIST" };
    inline const juce::Identifier CHORD     { "CHORD" };
    inline const juce::Identifier NOTELIST  { "NOTELIST" };
    inline const juce::Identifier NOTE      { "NOTE" };

    inline const juce::Identifier currentChord             { "CurrentChord" };
    inline const juce::Identifier mode                     { "Mode" };
    inline const juce::Identifier endChordsUponSceneSwitch { "EndChordsUponSceneSwitch" };

    // Of "CHORD" and "NOTE".
    inline const juce::Identifier velocity       { "Velocity" };
    inline const juce::Identifier noteSpread     { "NoteSpread" };
    inline const juce::Identifier chordName      { "ChordName" };
    inline const juce::Identifier chordShortName { "ChordShortName" };
    inline const juce::Identifier midiNumber     { "MidiNumber" };

    // Notifications: "SendChord" on a chord (audition), "StopAllChords" on the machine;
    // "ChordPlayed" is written by the machine for the editor.
    inline const juce::Identifier sendChord     { "SendChord" };
    inline const juce::Identifier stopAllChords { "StopAllChords" };
    inline const juce::Identifier chordPlayed   { "ChordPlayed" };

    // Parameter identifiers.
    inline const juce::Identifier velocityParameter   { "Velocity" };
    inline const juce::Identifier noteSpreadParameter { "NoteSpread" };
}

/** The value of the last event any chord machine received for chord k (0 to 11); the
    chord machine's editor reads its slot and clears all twelve. Any thread. */
extern std::array<std::atomic<float>, 12> chordEventLevels;

/** Twelve chords, each fired by its own input combination: the chord's notes are sent
    as note-ons strummed at the chord's spread with its velocity. In "Trigger" mode
    (Mode 0) a new trigger first ends every chord; in "Gate" mode (Mode 1) a chord ends
    when its combination releases. "Velocity" and "NoteSpread" parameters may take over
    the chords' own values while driven.

    Threads: construction, tree callbacks, sceneDeactivated and the listener calls on the
    message thread; triggers, releases and the parameters' values on the device-manager
    thread. The chord players are built once, with the tree; their values are atomics
    and their note lists guarded by the players themselves.
*/
class ChordMachine : public Instrument,
                     public InputCombination::Listener,
                     public std::enable_shared_from_this<ChordMachine>
{
public:
    static constexpr int numChords = 12;
    static constexpr int triggerMode = 0;
    static constexpr int gateMode = 1;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The live value of a driven parameter ("Velocity" or "NoteSpread"). */
        virtual void parameterValueChanged (const juce::Identifier& parameterId, float value) = 0;
    };

    ChordMachine (juce::ValueTree& tree, std::shared_ptr<const SceneActivity> scene);
    ~ChordMachine() override;

    /** While one lives, notes added to the machine's chords come in without the audition
        that a single added note gets: the editor's transposing and pasting add several
        notes at once and play at most once themselves. Message thread; a null machine
        makes it do nothing. */
    class ScopedSilentNoteEdits
    {
    public:
        explicit ScopedSilentNoteEdits (std::shared_ptr<ChordMachine> machine);
        ~ScopedSilentNoteEdits();

    private:
        std::shared_ptr<ChordMachine> machine;
        JUCE_DECLARE_NON_COPYABLE (ScopedSilentNoteEdits)
    };

    void addListener (Listener* l)       { listeners.add (l); }
    void removeListener (Listener* l)    { listeners.remove (l); }

    const std::vector<std::shared_ptr<InputCombination>>& getChordCombinations() const noexcept { return chordCombinations; }
    int getNumChordPlayers() const noexcept              { return chordPlayers.size(); }
    const MidiChord* getChordPlayer (int index) const    { return chordPlayers[index]; }
    int getMode() const noexcept                         { return mode.load(); }

    // PropertyOwner (message thread).
    void checkTree() override;
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    void sceneDeactivated() override;

    // InputCombination::Listener (device-manager thread).
    void movementInputReceived (const std::shared_ptr<InputCombination>&, float) override {}
    void movementEnded (const std::shared_ptr<InputCombination>&) override {}
    void eventTriggered (const std::shared_ptr<InputCombination>& combination, float value) override;
    void eventReleased (const std::shared_ptr<InputCombination>& combination) override;

private:
    int indexOfCombination (const InputCombination* combination) const noexcept;
    int chordIndexOfNote (const juce::ValueTree& noteList) const;
    void setOutputIndexOfPlayers (const juce::var& portName);
    void chordPlayed (int chordIndex);

    MidiOutputManager* const midiOutputs;
    std::atomic<bool> endChordsUponSceneSwitch { false };
    std::atomic<int> mode { 0 };

    juce::OwnedArray<MidiChord> chordPlayers;   // built once, while the tree is bound
    std::shared_ptr<InstrumentParameter> velocityParameter, noteSpreadParameter;
    std::vector<std::shared_ptr<InputCombination>> chordCombinations;
    juce::ListenerList<Listener> listeners;     // message thread
    int silentNoteEdits = 0;                    // message thread

    JUCE_DECLARE_NON_COPYABLE (ChordMachine)
};
