/*
 * Edits one chord of an instrument tree through a piano keyboard, with the key state as the middle
 * step. A key press, paste, transposition or clear changes keyboardState; its callbacks
 * handleNoteOn() and handleNoteOff() edit the chord's note list; the tree's child callbacks then
 * rename the chord from the keys. Loading runs the other way: setCurrentChord() reads the tree
 * into the keys and links the dials to the chord. currentChordIndex picks the chord these steps
 * work on, so it has to be set before a key changes. Playing is a separate message on the chord,
 * sent by sendChord().
 */
#include "ui/instruments/ChordEditingPanel.h"

#include "model/ArrangementManager.h"
#include "model/ShownProject.h"
#include "ui/instruments/ChordNaming.h"
#include "ui/toolkit/HelpTextManager.h"

namespace ids = ChordMachineIds;

namespace
{
    // Taken off the top of the local bounds when setCurrentChord() lays out the content itself: a
    // panel 150 high leaves a body that starts at y 23 and is 127 high.
    constexpr int headerHeight = 23;
}

std::vector<int>& ChordEditingPanel::clipboard()
{
    // Built on the first call and handed out by reference, so a change made through one panel is
    // what the next paste in another panel reads.
    static std::vector<int> notes;
    return notes;
}

ChordEditingPanel::ChordEditingPanel (const juce::ValueTree& tree)
    : InspectorPanelComponent ("Edit Chord"),
      instrumentTree (tree)
{
    keyboardState.addListener (this);

    keyboard.setTooltip (HelpTextManager::getHelpText (8));
    addAndMakeVisible (keyboard);

    const std::pair<PanelLabel*, std::pair<const char*, int>> labels[] {
        { &noteSpreadLabel, { "Note Spread", 14 } }, { &velocityLabel, { "Velocity", 13 } },
        { &semitoneLabel, { "semitone", 15 } }, { &octaveLabel, { "octave", 16 } } };

    for (auto& [label, textAndTopic] : labels)
    {
        label->setText (textAndTopic.first, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setTooltip (HelpTextManager::getHelpText (textAndTopic.second));
        addAndMakeVisible (*label);
    }

    const std::pair<juce::TextButton*, int> buttons[] {
        { &testButton, 9 }, { &clearButton, 10 }, { &semitoneUpButton, 15 }, { &semitoneDownButton, 15 },
        { &octaveUpButton, 16 }, { &octaveDownButton, 16 }, { &copyButton, 11 }, { &pasteButton, 12 } };

    for (auto& [button, topic] : buttons)
    {
        button->setClickingTogglesState (false);
        button->setTooltip (HelpTextManager::getHelpText (topic));
        addAndMakeVisible (*button);
    }

    // The ranges are set before setCurrentChord() links the dials to the chord, so that a stored
    // velocity such as 100 meets a range that can hold it.
    velocityDial.setRange (0.0, 127.0, 1.0);
    velocityDial.setDoubleClickReturnValue (true, 100.0);
    velocityDial.setTooltip (HelpTextManager::getHelpText (13));
    noteSpreadDial.setRange (0.0, 300.0, 1.0);
    noteSpreadDial.setDoubleClickReturnValue (true, 0.0);
    noteSpreadDial.setTooltip (HelpTextManager::getHelpText (14));
    addAndMakeVisible (velocityDial);
    addAndMakeVisible (noteSpreadDial);

    // The first load comes before the panel listens to the tree, so the names it stores do not
    // call back into the panel. It also skips valueTreePropertyChanged(), which would play the
    // chord: opening the panel is silent.
    currentChordIndex = (int) instrumentTree[ids::currentChord];
    setCurrentChord (currentChordIndex);

    for (auto& [button, topic] : buttons)
        button->addListener (this);

    instrumentTree.addListener (this);

    // The machine is held weakly, so the panel does not keep it alive. If the lookup or the cast
    // gives null, the panel still edits the tree but gets no live parameter values from a machine.
    if (auto* arrangements = ArrangementManager::getInstance())
        if (auto machine = std::dynamic_pointer_cast<ChordMachine> (arrangements->getCurrentArrangement().findInstrument (instrumentTree)))
        {
            chordMachine = machine;
            machine->addListener (this);
        }
}

ChordEditingPanel::~ChordEditingPanel()
{
    if (auto machine = chordMachine.lock())
        machine->removeListener (this);

    instrumentTree.removeListener (this);
    keyboardState.removeListener (this);
}

juce::ValueTree ChordEditingPanel::getCurrentChordTree() const
{
    // Checked here so that callers need to test only the returned tree. A chord's index is its
    // position among the children of the chord list.
    if (! juce::isPositiveAndBelow (currentChordIndex, ChordMachine::numChords))
        return {};

    return instrumentTree.getChildWithName (ids::CHORDLIST).getChild (currentChordIndex);
}

//==============================================================================
void ChordEditingPanel::layOutContent (juce::Rectangle<int> body)
{
    auto area = body.reduced (5);
    keyboard.setBounds (area.removeFromTop (70));
    area.removeFromTop (10);

    // The fixed columns take 103 on the left and 120 on the right; the dials share the middle. A
    // body 470 wide becomes 460 after the margin, 237 between the columns and 217 after the side
    // gaps, of which the dials use 70 + 90.
    auto buttons = area.removeFromLeft (103);
    // Offsets count from the column's top left corner, and the result is cut to the column, so a
    // body that is too low shrinks the buttons instead of letting them spill out. The widths fill
    // the columns exactly: 53 + 50 = 103 and 95 + 25 = 120.
    const auto place = [] (juce::Component& c, juce::Rectangle<int> column, int dx, int dy, int w, int h)
    {
        c.setBounds (juce::Rectangle<int> (column.getX() + dx, column.getY() + dy, w, h).getIntersection (column));
    };
    place (testButton, buttons, 0, 0, 50, 20);
    place (clearButton, buttons, 53, 0, 50, 20);
    place (copyButton, buttons, 0, 23, 50, 20);
    place (pasteButton, buttons, 53, 23, 50, 20);

    auto transpose = area.removeFromRight (120);
    place (semitoneLabel, transpose, 0, 0, 60, 20);
    place (semitoneDownButton, transpose, 67, 0, 25, 20);
    place (semitoneUpButton, transpose, 95, 0, 25, 20);
    place (octaveLabel, transpose, 0, 23, 60, 20);
    place (octaveDownButton, transpose, 67, 23, 25, 20);
    place (octaveUpButton, transpose, 95, 23, 25, 20);

    area.reduce (10, 0);
    auto velocityColumn = area.removeFromLeft (70);
    velocityDial.setBounds (velocityColumn.removeFromTop (50));
    velocityColumn.removeFromTop (5);
    velocityLabel.setBounds (velocityColumn.removeFromTop (20));

    auto spreadColumn = area.removeFromLeft (90);
    noteSpreadDial.setBounds (spreadColumn.removeFromTop (50));
    spreadColumn.removeFromTop (5);
    noteSpreadLabel.setBounds (spreadColumn.removeFromTop (20));
}

//==============================================================================
void ChordEditingPanel::setCurrentChord (int index)
{
    // The index goes first because the noteOn() calls below reach handleNoteOn(), which looks up
    // the chord by it. reset() clears the keys without telling listeners; turning them off one by
    // one would delete matching notes from the newly chosen chord.
    currentChordIndex = index;
    keyboardState.reset();

    const auto chord = getCurrentChordTree();

    for (const auto& note : chord.getChildWithName (ids::NOTELIST))
    {
        const int number = (int) note[ids::midiNumber];

        // A number outside the keyboard (only a damaged file holds one) stays in the
        // tree but never enters the keyboard.
        if (note.hasType (ids::NOTE) && juce::isPositiveAndBelow (number, 128))
            keyboardState.noteOn (1, number, 1.0f);
    }

    // A locked dial stays detached: the inspector re-applies the locks after a chord
    // change, but tree listeners are not called in a promised order, so the dial must
    // not write the new chord in between.
    auto chordTree = chord;
    // An unlocked dial shares its value with the chord's property: turning it writes the chord,
    // outside undo, and a change of the property moves the dial.
    if (! velocityLocked)
        velocityDial.getValueObject().referTo (chordTree.getPropertyAsValue (ids::velocity, nullptr));
    if (! noteSpreadLocked)
        noteSpreadDial.getValueObject().referTo (chordTree.getPropertyAsValue (ids::noteSpread, nullptr));

    keyboard.repaint();
    updateChordName();
    layOutContent (getLocalBounds().withTrimmedTop (headerHeight));
}

// May return null. A machine found by the second lookup is not stored, so later calls search again
// while the weak pointer stays expired.
std::shared_ptr<ChordMachine> ChordEditingPanel::findChordMachine() const
{
    // The machine is built again when its scene is read again: the one found at
    // construction may be gone.
    if (auto machine = chordMachine.lock())
        return machine;

    if (auto* arrangements = ArrangementManager::getInstanceWithoutCreating())
        return std::dynamic_pointer_cast<ChordMachine> (arrangements->getCurrentArrangement().findInstrument (instrumentTree));

    return {};
}

// The message tells the tree's listeners that the property changed without storing a value, so the
// same chord can be sent repeatedly. This panel hears it too, but valueTreePropertyChanged()
// ignores it.
void ChordEditingPanel::sendChord()
{
    auto chord = getCurrentChordTree();
    if (chord.isValid())
        chord.sendPropertyChangeMessage (ids::sendChord);
}

// Reads the keys from 0 up, so the naming function gets the notes in rising order whatever order
// the tree holds them in. The stored names are property changes, which do not lead back here.
void ChordEditingPanel::updateChordName()
{
    juce::Array<int> notes;
    for (int n = 0; n < 128; ++n)
        if (keyboardState.isNoteOn (1, n))
            notes.add (n);

    const auto names = chordNameFromMidiNotes (notes);
    storeChordName (getCurrentChordTree(), names);

    title = names.first.isNotEmpty() ? "Chord Name: " + names.first : juce::String ("Edit Chord");
    repaint();
}

void ChordEditingPanel::setParameterLocked (const juce::Identifier& parameterId, bool locked)
{
    RotaryDial* dial = nullptr;
    bool* flag = nullptr;

    if (parameterId == ids::velocityParameter)
    {
        dial = &velocityDial;
        flag = &velocityLocked;
    }
    else if (parameterId == ids::noteSpreadParameter)
    {
        dial = &noteSpreadDial;
        flag = &noteSpreadLocked;
    }
    else
    {
        return;
    }

    // Without a chord there is nothing to link a freed dial to, so the dial and its flag stay as
    // they were.
    auto chord = getCurrentChordTree();
    if (! chord.isValid())
        return;

    dial->greenFill = locked;
    dial->lookAndFeelChanged();
    dial->repaint();

    // The flag may be true only while the dial is detached, because parameterValueChanged() writes
    // to a dial whose flag is set. Hence the order: detach and then set the flag, or clear the
    // flag and then link. Otherwise a live value could end up in the chord.
    if (locked)
    {
        // Detached, the dial keeps what it shows until the model reports a live value.
        dial->getValueObject().referTo (juce::Value (dial->getValue()));
        *flag = true;
    }
    else
    {
        *flag = false;
        dial->getValueObject().referTo (chord.getPropertyAsValue (parameterId == ids::velocityParameter ? ids::velocity
                                                                                                       : ids::noteSpread,
                                                                  nullptr));
    }
}

void ChordEditingPanel::transposeChord (int semitones)
{
    // The old keys go off before a new one goes on. Moving 60 and 61 up by 1 one at a time would
    // press 61, which is already on, and then release it, leaving only 62 instead of 61 and 62.
    std::vector<int> notes;
    for (int n = 0; n < 128; ++n)
    {
        if (keyboardState.isNoteOn (1, n))
        {
            notes.push_back (n);
            keyboardState.noteOff (1, n, 0.0f);
        }
    }

    {
        // The moved chord plays once, below, not once per note put back.
        ChordMachine::ScopedSilentNoteEdits silent (findChordMachine());

        for (auto n : notes)
            if (juce::isPositiveAndBelow (n + semitones, 128))
                keyboardState.noteOn (1, n + semitones, 1.0f);
    }

    sendChord();
}

void ChordEditingPanel::confirmClearChord()
{
    // Messages keep flowing while the question is open: the panel may go (an arrangement
    // switch closes its page), another chord be shown, or a project loaded. OK clears the
    // chord asked about while it is still the one shown, and nothing otherwise.
    const auto asked = getCurrentChordTree();
    if (! asked.isValid())
        return;

    auto scope = ShownProject::promptScope (ShownProject::Part::scene, this, asked);
    scope.whileShown ([this] { return getCurrentChordTree(); });   // only asked while this panel exists
    // The panel may be deleted by the time this call returns, so members may be touched only after
    // a true result. allNotesOff() releases the keys one by one, and handleNoteOff() removes the
    // note of each from the tree.
    if (scope.askOkCancel ("Clear Chord", "Are you sure you want to remove all the notes from this chord?"))
        keyboardState.allNotesOff (1);
}

//==============================================================================
void ChordEditingPanel::handleNoteOn (juce::MidiKeyboardState* source, int, int note, float)
{
    if (source != &keyboardState)
        return;

    auto notes = getCurrentChordTree().getChildWithName (ids::NOTELIST);
    if (! notes.isValid())
        return;

    // This check lets setCurrentChord() press keys for notes already in the tree without adding
    // them twice or changing the list it is looping over. Pasting a note the chord already has
    // also ends here.
    for (const auto& existing : notes)
        if (existing.hasType (ids::NOTE) && (int) existing[ids::midiNumber] == note)
            return;

    // Notes are stored in the order they were pressed, not by pitch.
    notes.appendChild (juce::ValueTree (ids::NOTE, { { ids::midiNumber, note } }), nullptr);
}

void ChordEditingPanel::handleNoteOff (juce::MidiKeyboardState* source, int, int note, float)
{
    if (source != &keyboardState)
        return;

    auto notes = getCurrentChordTree().getChildWithName (ids::NOTELIST);

    for (int i = 0; i < notes.getNumChildren(); ++i)
    {
        const auto existing = notes.getChild (i);
        if (existing.hasType (ids::NOTE) && (int) existing[ids::midiNumber] == note)
        {
            // The loop has to stop after a removal, since the later children move down by one
            // index. One match is enough, because handleNoteOn() adds no number twice.
            notes.removeChild (i, nullptr);
            return;
        }
    }
}

void ChordEditingPanel::buttonClicked (juce::Button* button)
{
    if (button == &testButton)              sendChord();
    else if (button == &clearButton)        confirmClearChord();
    else if (button == &semitoneUpButton)   transposeChord (1);
    else if (button == &semitoneDownButton) transposeChord (-1);
    else if (button == &octaveUpButton)     transposeChord (12);
    else if (button == &octaveDownButton)   transposeChord (-12);
    else if (button == &copyButton)
    {
        // The clipboard gets plain note numbers, so later edits of the chord do not reach it.
        // Copying an empty chord empties it.
        auto& notes = clipboard();
        notes.clear();
        for (const auto& note : getCurrentChordTree().getChildWithName (ids::NOTELIST))
            if (note.hasType (ids::NOTE))
                notes.push_back ((int) note[ids::midiNumber]);
    }
    else if (button == &pasteButton)
    {
        // Pasting plays nothing.
        ChordMachine::ScopedSilentNoteEdits silent (findChordMachine());

        // Pasting adds to the chord and removes nothing: 64 and 67 pasted into 60 and 64 give 60,
        // 64 and 67. The range is checked here because copying takes the numbers as stored.
        for (auto n : clipboard())
            if (juce::isPositiveAndBelow (n, 128))
                keyboardState.noteOn (1, n, 1.0f);

        keyboard.resized();
    }
}

void ChordEditingPanel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == ids::currentChord)
    {
        // The chord is loaded before it is sent, since sendChord() uses the index set by the load.
        // Choosing a chord therefore plays it.
        setCurrentChord ((int) tree[property]);
        sendChord();
    }
}

// The key state is updated before its listeners run, so the new key already counts in the name.
void ChordEditingPanel::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (child.hasType (ids::NOTE))
        updateChordName();
}

// The name follows each single edit: transposing three notes that stay in range renames the chord
// six times, and only the last name covers the whole moved chord.
void ChordEditingPanel::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.hasType (ids::NOTE))
        updateChordName();
}

void ChordEditingPanel::parameterValueChanged (const juce::Identifier& parameterId, float value)
{
    // An unlocked dial is linked to the chord, so setting it here would overwrite the chord's own
    // value with the parameter's. A locked one only displays the value.
    if (parameterId == ids::velocityParameter && velocityLocked)
        velocityDial.setValue (value, juce::sendNotificationAsync);
    else if (parameterId == ids::noteSpreadParameter && noteSpreadLocked)
        noteSpreadDial.setValue (value, juce::sendNotificationAsync);
}
