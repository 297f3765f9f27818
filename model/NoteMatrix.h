#pragma once

#include "devices/MidiOutputManager.h"
#include "model/Instrument.h"
#include "model/Melody.h"

/** Property names of the note matrix. */
namespace NoteMatrixIds
{
    inline const juce::Identifier currentMelody                { "CurrentMelody" };
    inline const juce::Identifier endNotesUponSceneSwitch      { "EndNotesUponSceneSwitch" };
    inline const juce::Identifier retriggerNotesWithQualifiers { "RetriggerNotesWithQualifiers" };

    // Sent by the editor: play the current melody once.
    inline const juce::Identifier playCurrentMelody            { "PlayCurrentMelody" };

    // Parameter identifiers.
    inline const juce::Identifier velocityParameter   { "Velocity" };
    inline const juce::Identifier noteLengthParameter { "NoteLength" };
}

/** Twelve melodies, each walked through by a movement on its own combination: the
    movement is mapped through the melody's input range onto a position in its sorted
    notes, and each time the position lands on another note that note plays (a note-on
    and its note-off after the note length). In note order 5 a random note of the melody
    plays instead. A qualifier pressed again can replay the last note; the editor can
    play the current melody note by note and audition added notes.

    Threads: construction, tree callbacks, sceneDeactivated and the listener calls on the
    message thread; movements, played notes, playback steps and auditions on the
    device-manager thread.
*/
class NoteMatrix : public Instrument,
                   public InputCombination::Listener,
                   public std::enable_shared_from_this<NoteMatrix>
{
public:
    static constexpr int numMelodies = 12;
    static constexpr int playbackStepMs = 250;
    static constexpr int minimumNoteLengthMs = 10;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A note was played by an input or by the playback. */
        virtual void notePlayed (int noteNumber) = 0;
        /** The live value of a driven parameter ("Velocity" or "NoteLength"). */
        virtual void parameterValueChanged (const juce::Identifier& parameterId, float value) = 0;
    };

    NoteMatrix (juce::ValueTree& tree, std::shared_ptr<const SceneActivity> scene);
    ~NoteMatrix() override;

    void addListener (Listener* l)       { listeners.add (l); }
    void removeListener (Listener* l)    { listeners.remove (l); }

    Melody& getMelody (int index) const  { return *melodies[(size_t) index]; }

    /** Plays "CurrentMelody" once, one note every 250 ms on the device-manager thread,
        whatever the gate and the scene say. Message thread. */
    void playCurrentMelody();

    /** Auditions a note on the matrix's output (device-manager thread job). Message thread. */
    void scheduleNoteForPlayback (int noteNumber, int velocity, int lengthMs);

    /** Adds a "NOTE" with the wall-clock time unless the number is already there. */
    static void addNote (juce::ValueTree& melody, int noteNumber);

    /** Removes every "NOTE" with that number. */
    static void removeNote (juce::ValueTree& melody, int noteNumber);

    // PropertyOwner (message thread).
    void checkTree() override;
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    void sceneDeactivated() override;

    // InputCombination::Listener (device-manager thread).
    void movementInputReceived (const std::shared_ptr<InputCombination>& combination, float value) override;
    void movementStarted (const std::shared_ptr<InputCombination>& combination) override;
    void movementEnded (const std::shared_ptr<InputCombination>&) override {}
    void eventTriggered (const std::shared_ptr<InputCombination>&, float) override {}
    void eventReleased (const std::shared_ptr<InputCombination>&) override {}

private:
    Melody* melodyOf (const InputCombination* combination) const noexcept;
    void computeWorkingValues (const Melody& melody);
    void playNote (int noteNumber);
    void playbackStep (int melodyIndex, int step);
    int randomNoteOf (const Melody& melody);

    MidiOutputManager* const midiOutputs;
    std::atomic<int> outputIndex { MidiOutputManager::virtualOutputIndex };
    std::atomic<bool> endNotesUponSceneSwitch { false };
    std::atomic<bool> retriggerNotesWithQualifiers { true };

    // Device-manager thread only.
    int workingVelocity = 100;
    int workingNoteLength = 1000;
    juce::Random random;

    std::shared_ptr<InstrumentParameter> velocityParameter, noteLengthParameter;
    std::vector<std::unique_ptr<Melody>> melodies;
    juce::ListenerList<Listener> listeners;   // message thread

    JUCE_DECLARE_NON_COPYABLE (NoteMatrix)
};
