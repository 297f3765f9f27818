#pragma once

#include "model/NoteMatrix.h"
#include "ui/instruments/MidiNoteSelectorComponent.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"
#include "ui/toolkit/StatusWidgets.h"

#include <memory>
#include <vector>

/** The "Edit" panel of the note matrix inspector: the notes of one melody on a piano
    keyboard (a held key is a "NOTE" of the melody's "NOTES"), transposition, velocity,
    note length, note order, a test play, clearing, and copy and paste through one note
    clipboard shared by every edit panel of the process. While the melody plays, the
    note being played is drawn green; while an instrument parameter drives the velocity or
    the note length, that control is detached from the melody and shows the live value.

    Notes a shift would move outside 0..127 are dropped. Edits are not undo steps.
    Message thread only.
*/
class NoteMatrixEditPanel : public InspectorPanelComponent,
                            public juce::MidiKeyboardState::Listener,
                            public NoteMatrix::Listener
{
public:
    NoteMatrixEditPanel();
    ~NoteMatrixEditPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override   { return 500; }

    /** Shows another melody: binds the controls (those not locked) and the keyboard. */
    void setMelody (const juce::ValueTree& melodyTree);

    /** Shows the melody's notes as the held keys. */
    void refreshKeyboard();

    /** Locks or frees the control of "Velocity" or "NoteLength"; other ids do nothing. */
    void setParameterControlled (const juce::Identifier& parameterId, bool controlled);

    void copyNotes();
    void pasteNotes (int shift);
    void transpose (int shift);
    void confirmClearNotes();

    struct ClipboardNote
    {
        int number;
        juce::int64 creationTimeMs;
    };

    /** The process-wide note clipboard. */
    static std::vector<ClipboardNote>& clipboard();

    // Listeners.
    void notePlayed (int noteNumber) override;
    void parameterValueChanged (const juce::Identifier& parameterId, float value) override;
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::ValueTree melody;
    juce::TextButton semitoneUpButton { "+1" }, semitoneDownButton { "-1" },
                     octaveUpButton { "+1" }, octaveDownButton { "-1" },
                     testButton { "Test" }, clearButton { "Clear" }, copyButton { "Copy" }, pasteButton { "Paste" };
    PanelLabel semitoneLabel, octaveLabel, velocityLabel;
    RotaryDial velocityDial;
    juce::ComboBox noteOrderBox;
    juce::MidiKeyboardState keyboardState;
    MidiNoteSelectorComponent keyboard { keyboardState };
    PanelLabel noteLengthLabel;
    IntegerNumberBox noteLengthBox;
    bool velocityLocked = false, noteLengthLocked = false;
    std::weak_ptr<NoteMatrix> noteMatrix;

private:
    void findModel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteMatrixEditPanel)
};
