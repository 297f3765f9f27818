#pragma once

#include "model/ChordMachine.h"
#include "ui/instruments/MidiNoteSelectorComponent.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/StatusWidgets.h"

#include <memory>
#include <vector>

/** The chord editor of the chord machine inspector: the notes of the instrument's current
    chord ("CurrentChord") on a piano keyboard, with buttons to audition, clear, copy,
    paste and transpose them, and dials for the chord's "Velocity" and "NoteSpread".

    The keyboard state mirrors the chord: a note is on for channel 1 exactly while the
    chord's "NOTELIST" holds a "NOTE" with that "MidiNumber", and every change of the
    state becomes a tree edit (not an undo step). The panel renames the chord
    ("ChordName", "ChordShortName") whenever a note comes or goes. While an instrument
    parameter drives the velocity or the spread, its dial is locked: green, detached from
    the chord, showing the parameter's live value.

    Copied notes go into one clipboard shared by every chord editor of the process, kept
    until the program ends. Message thread only.
*/
class ChordEditingPanel : public InspectorPanelComponent,
                          public juce::MidiKeyboardState::Listener,
                          public juce::Button::Listener,
                          public juce::ValueTree::Listener,
                          public ChordMachine::Listener
{
public:
    explicit ChordEditingPanel (const juce::ValueTree& instrumentTree);
    ~ChordEditingPanel() override;

    void lookAndFeelChanged() override {}
    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override   { return 470; }

    /** Loads the chord of that index: keyboard, dials, name. Plays nothing. */
    void setCurrentChord (int index);

    /** Asks the chord machine to play the current chord ("SendChord" on the chord). */
    void sendChord();

    /** Names the chord from the keyboard and stores the names; sets the title. */
    void updateChordName();

    /** Locks or frees the dial of "Velocity" or "NoteSpread"; other ids do nothing. */
    void setParameterLocked (const juce::Identifier& parameterId, bool locked);

    /** Moves every note by `semitones`; notes that would leave 0..127 are dropped. Plays
        the moved chord once. */
    void transposeChord (int semitones);

    /** Asks "Clear Chord" through the prompts layer; OK removes every note. */
    void confirmClearChord();

    /** The process-wide chord clipboard. */
    static std::vector<int>& clipboard();

    // Listeners.
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void parameterValueChanged (const juce::Identifier& parameterId, float value) override;

    /** The current chord's "CHORD" tree; invalid when there is none. */
    juce::ValueTree getCurrentChordTree() const;

    juce::ValueTree instrumentTree;
    juce::MidiKeyboardState keyboardState;
    MidiNoteSelectorComponent keyboard { keyboardState };

    PanelLabel noteSpreadLabel, velocityLabel, semitoneLabel, octaveLabel;
    juce::TextButton testButton { "Test" }, clearButton { "Clear" },
                     semitoneUpButton { "+1" }, semitoneDownButton { "-1" },
                     octaveUpButton { "+1" }, octaveDownButton { "-1" },
                     copyButton { "Copy" }, pasteButton { "Paste" };
    RotaryDial velocityDial, noteSpreadDial;

    bool velocityLocked = false, noteSpreadLocked = false;
    std::weak_ptr<ChordMachine> chordMachine;
    int currentChordIndex = 0;

private:
    std::shared_ptr<ChordMachine> findChordMachine() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordEditingPanel)
};
