/*
 * Edits the notes of one melody, with the keyboard state as the go-between. A key toggled on the
 * keyboard changes `keyboardState`, whose callbacks handleNoteOn and handleNoteOff write to the
 * melody tree; refreshKeyboard goes the other way and rebuilds the held keys from the tree.
 * Transposing is a copy followed by a shifted paste, so both share the static clipboard. The dial
 * and the length box are bound straight to tree properties, except while a lock flag is set, when
 * parameterValueChanged feeds them. setMelody has to run before the panel has anything to edit.
 */
#include "ui/instruments/NoteMatrixEditPanel.h"

#include "model/ArrangementManager.h"
#include "model/Melody.h"
#include "model/ShownProject.h"
#include "ui/toolkit/HelpTextManager.h"

namespace ids = MelodyIds;

std::vector<NoteMatrixEditPanel::ClipboardNote>& NoteMatrixEditPanel::clipboard()
{
    // Created at the first call and kept until the process ends, so a copy outlives the panel that
    // made it.
    static std::vector<ClipboardNote> notes;
    return notes;
}

NoteMatrixEditPanel::NoteMatrixEditPanel()
    : InspectorPanelComponent ("Edit")
{
    const std::pair<juce::TextButton*, int> buttons[] {
        { &semitoneUpButton, 88 }, { &semitoneDownButton, 88 }, { &octaveUpButton, 89 }, { &octaveDownButton, 89 },
        { &testButton, 9 }, { &clearButton, 10 }, { &copyButton, 11 }, { &pasteButton, 12 } };

    for (auto& [button, topic] : buttons)
    {
        button->setClickingTogglesState (false);
        button->setTooltip (HelpTextManager::getHelpText (topic));
        addAndMakeVisible (*button);
    }

    semitoneUpButton.onClick = [this] { transpose (1); };
    semitoneDownButton.onClick = [this] { transpose (-1); };
    octaveUpButton.onClick = [this] { transpose (12); };
    octaveDownButton.onClick = [this] { transpose (-12); };
    // The note matrix plays its current melody (the one shown here) when its own node
    // receives the notification.
    testButton.onClick = [this]
    {
        // Two levels up from the melody: its list, then the instrument. Without a melody this
        // yields an invalid tree and the click does nothing.
        auto instrument = melody.getParent().getParent();
        if (instrument.isValid())
            instrument.sendPropertyChangeMessage (NoteMatrixIds::playCurrentMelody);
    };
    clearButton.onClick = [this] { confirmClearNotes(); };
    copyButton.onClick = [this] { copyNotes(); };
    // A shift of 0 pastes the notes at their own pitch.
    pasteButton.onClick = [this] { pasteNotes (0); };

    const std::tuple<PanelLabel*, const char*, int, juce::Justification> labels[] {
        { &octaveLabel, "octave", 89, juce::Justification::centred },
        { &semitoneLabel, "semitone", 88, juce::Justification::centred },
        { &noteLengthLabel, "Note Length (ms)", 86, juce::Justification::centredLeft },
        { &velocityLabel, "Velocity", 87, juce::Justification::centred } };

    for (auto& [label, text, topic, justification] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (justification);
        label->setTooltip (HelpTextManager::getHelpText (topic));
        addAndMakeVisible (*label);
    }

    velocityDial.setRange (0.0, 127.0, 1.0);
    velocityDial.setDoubleClickReturnValue (true, 100.0);
    velocityDial.setTooltip (HelpTextManager::getHelpText (87));
    addAndMakeVisible (velocityDial);
    noteLengthBox.label.setTooltip (HelpTextManager::getHelpText (86));
    addAndMakeVisible (noteLengthBox);
    keyboard.setTooltip (HelpTextManager::getHelpText (90));
    addAndMakeVisible (keyboard);
    // `true` also reports clicks on the keyboard's child components; mouseDown sorts them out.
    keyboard.addMouseListener (this, true);
    keyboardState.addListener (this);

    const char* orders[] { "Order notes by creation time (First to Last)", "Order notes by creation time (Last to First)",
                           "Order notes by pitch (Ascending)", "Order notes by pitch (Descending)", "Order notes randomly" };
    // Ids start at 1 because a ComboBox uses 0 for "nothing selected". The selected id is what
    // setMelody binds to the note order property.
    for (int i = 0; i < 5; ++i)
        noteOrderBox.addItem (orders[i], i + 1);
    addAndMakeVisible (noteOrderBox);

    refreshKeyboard();

    // The melody is bound after construction: the model is looked up once it is known.
    juce::Component::SafePointer<NoteMatrixEditPanel> self (this);
    // The panel may be deleted before the message is delivered; the SafePointer is null by then
    // and the call is skipped.
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->findModel();
    });
}

NoteMatrixEditPanel::~NoteMatrixEditPanel()
{
    // The panel holds the model weakly, so the model may already be gone, and then there is
    // nothing to leave.
    if (auto model = noteMatrix.lock())
        model->removeListener (this);

    keyboard.removeMouseListener (this);
    keyboardState.removeListener (this);
}

void NoteMatrixEditPanel::findModel()
{
    // Keeps the panel from registering twice, since both setMelody and the delayed call come here.
    // A failed search leaves the pointer empty and the next call tries again.
    if (noteMatrix.lock() != nullptr)
        return;

    const auto instrument = melody.getParent().getParent();

    // The cast gives null for an instrument of another kind, and for none found, so the panel then
    // stays without live updates.
    if (auto* arrangements = ArrangementManager::getInstance())
        if (auto model = std::dynamic_pointer_cast<NoteMatrix> (arrangements->getCurrentArrangement().findInstrument (instrument)))
        {
            noteMatrix = model;
            model->addListener (this);
        }
}

//==============================================================================
void NoteMatrixEditPanel::layOutContent (juce::Rectangle<int> body)
{
    auto area = body.reduced (5);
    keyboard.setBounds (area.removeFromTop (70));
    area.removeFromTop (10);

    const auto place = [] (juce::Component& c, juce::Rectangle<int> within, int x, int y, int w, int h)
    {
        // Clipping to the column keeps controls from spilling over their neighbours when the panel
        // is small; they shrink instead, down to nothing.
        c.setBounds (juce::Rectangle<int> (x, y, w, h).getIntersection (within));
    };

    const auto column = area.removeFromRight (120);
    // Positions count from the right edge `r`: one button covers r-25 to r, the other r-53 to
    // r-28, which leaves 3 pixels between them. The second row starts 23 down, 20 for the first
    // row plus 3.
    const int r = column.getRight(), y1 = column.getY(), y2 = column.getY() + 23;
    place (semitoneLabel, column, column.getX(), y1, 60, 20);
    place (semitoneUpButton, column, r - 25, y1, 25, 20);
    place (semitoneDownButton, column, r - 53, y1, 25, 20);
    place (octaveLabel, column, column.getX(), y2, 60, 20);
    place (octaveUpButton, column, r - 25, y2, 25, 20);
    place (octaveDownButton, column, r - 53, y2, 25, 20);

    // The order of the cuts decides who keeps space: an area 490 wide gives 120 to the transpose
    // column and 70 to the dial, and the remaining 300 go to the buttons, order box and length
    // row.
    auto dialColumn = area.removeFromRight (70);
    velocityDial.setBounds (dialColumn.removeFromTop (50));
    dialColumn.removeFromTop (5);
    velocityLabel.setBounds (dialColumn.removeFromTop (20));

    auto buttons = area.removeFromBottom (20);
    for (auto* b : { &clearButton, &testButton, &copyButton, &pasteButton })
    {
        b->setBounds (buttons.removeFromLeft (50));
        buttons.removeFromLeft (3);
    }

    noteOrderBox.setBounds (area.getX(), area.getY(), juce::jmin (200, area.getWidth()), juce::jmin (20, area.getHeight()));
    // 30 skips the order box (20) and a gap of 10.
    auto row = area.withTrimmedTop (30).withHeight (20);
    noteLengthLabel.setBounds (row.removeFromLeft (100));
    noteLengthBox.setBounds (row.removeFromLeft (60));
}

//==============================================================================
void NoteMatrixEditPanel::setMelody (const juce::ValueTree& melodyTree)
{
    // Assigned before anything else, since the bindings, the keys and the note callbacks below all
    // work on this member.
    melody = melodyTree;

    // A locked dial shows a live parameter value. Binding it here would let the next live value
    // overwrite the velocity stored in the melody.
    if (! velocityLocked)
        velocityDial.getValueObject().referTo (melody.getPropertyAsValue (ids::velocity, nullptr));
    if (! noteLengthLocked)
        noteLengthBox.value.referTo (melody.getPropertyAsValue (ids::noteLengthInMs, nullptr));
    noteOrderBox.getSelectedIdAsValue().referTo (melody.getPropertyAsValue (ids::noteOrder, nullptr));

    refreshKeyboard();
    findModel();
}

void NoteMatrixEditPanel::refreshKeyboard()
{
    // reset() clears the keys without telling listeners. Releasing them one by one would reach
    // handleNoteOff and delete the notes from the tree.
    keyboardState.reset();

    for (const auto& note : melody.getChildWithName (ids::NOTES))
    {
        const int number = (int) note[ids::noteNumber];
        // Other child types and numbers outside the keyboard are skipped. Each noteOn below comes
        // back through handleNoteOn, so NoteMatrix::addNote is also called for notes the list
        // already holds.
        if (note.hasType (ids::NOTE) && juce::isPositiveAndBelow (number, 128))
            keyboardState.noteOn (1, number, 0.7874f);
    }

    keyboard.repaint();
}

void NoteMatrixEditPanel::setParameterControlled (const juce::Identifier& parameterId, bool controlled)
{
    if (parameterId == NoteMatrixIds::velocityParameter)
    {
        // Set before the two calls below, so that both see the new state.
        velocityDial.greenFill = controlled;
        velocityDial.lookAndFeelChanged();
        velocityDial.repaint();
        velocityLocked = controlled;
        // Detached, the dial keeps what it shows until the model reports a live value.
        velocityDial.getValueObject().referTo (controlled ? juce::Value (velocityDial.getValue())
                                                          : melody.getPropertyAsValue (ids::velocity, nullptr));
    }
    else if (parameterId == NoteMatrixIds::noteLengthParameter)
    {
        // Same scheme as for the velocity: a standalone Value while controlled, the property of
        // the current melody once freed. Calling it again with the same state is harmless, as it
        // only binds anew.
        noteLengthLocked = controlled;
        noteLengthBox.value.referTo (controlled ? juce::Value (noteLengthBox.value.getValue())
                                                : melody.getPropertyAsValue (ids::noteLengthInMs, nullptr));
    }
}

void NoteMatrixEditPanel::copyNotes()
{
    auto& notes = clipboard();
    // Copying a melody without notes therefore empties the clipboard for every panel.
    notes.clear();

    for (const auto& note : melody.getChildWithName (ids::NOTES))
        if (note.hasType (ids::NOTE))
            notes.push_back ({ (int) note[ids::noteNumber], (juce::int64) note[ids::creationTimeMs] });
}

void NoteMatrixEditPanel::pasteNotes (int shift)
{
    const auto notes = clipboard();
    // Returns before anything is removed: pasting from an empty clipboard leaves the melody as it
    // is.
    if (notes.empty())
        return;

    // Each key held on channel 1 is released with a callback, so handleNoteOff takes its note out
    // of the tree. After transpose no key is held and nothing happens here.
    keyboardState.allNotesOff (1);

    auto list = melody.getChildWithName (ids::NOTES);
    // Removes what the key releases did not cover, so the paste replaces the old notes rather than
    // adding to them.
    list.removeAllChildren (nullptr);

    for (const auto& n : notes)
    {
        // Shifted past the keyboard (and MIDI): the note is dropped.
        if (! juce::isPositiveAndBelow (n.number + shift, 128))
            continue;

        // The creation time travels with the note, so ordering by creation survives a
        // transposition. With a shift of 12, note 60 becomes 72, while 120 would be 132 and was
        // skipped above; shifting back down does not restore it.
        list.appendChild (juce::ValueTree (ids::NOTE, { { ids::noteNumber, n.number + shift },
                                                        { ids::creationTimeMs, n.creationTimeMs } }), nullptr);
    }

    // The list was written directly, so the keys have to be rebuilt from it.
    refreshKeyboard();
}

void NoteMatrixEditPanel::transpose (int shift)
{
    // Copies first, because pasteNotes empties the list. Transposing thus replaces whatever the
    // shared clipboard held.
    copyNotes();
    // Silent, unlike allNotesOff: the tree keeps its notes until pasteNotes replaces them.
    keyboardState.reset();
    pasteNotes (shift);
}

void NoteMatrixEditPanel::confirmClearNotes()
{
    // Messages keep flowing while the question is open: the panel may go (an arrangement
    // switch closes its page), another melody be shown, or a project loaded. OK clears
    // the melody asked about while it is still the one shown, and nothing otherwise.
    const auto asked = melody;
    if (! asked.isValid())
        return;

    auto scope = ShownProject::promptScope (ShownProject::Part::scene, this, asked);
    scope.whileShown ([this] { return melody; });   // only asked while this panel exists
    // Members may be touched only after a true answer, as the panel may no longer exist otherwise.
    // Clearing goes through the keys: each release calls handleNoteOff, which removes that note
    // from the tree.
    if (scope.askOkCancel ("Clear Notes", "Are you sure you want to remove all the notes from this melody?"))
        keyboardState.allNotesOff (1);
}

//==============================================================================
void NoteMatrixEditPanel::notePlayed (int noteNumber)
{
    // A number that matches no key, such as -1, takes the green away.
    keyboard.highlightedNote = noteNumber;
    keyboard.resized();
    keyboard.repaint();
}

void NoteMatrixEditPanel::parameterValueChanged (const juce::Identifier& parameterId, float value)
{
    // Only a locked control takes live values. An unlocked one is bound to the melody, and setting
    // it would change the stored value.
    if (parameterId == NoteMatrixIds::velocityParameter && velocityLocked)
        velocityDial.setValue (value, juce::sendNotificationAsync);
    else if (parameterId == NoteMatrixIds::noteLengthParameter && noteLengthLocked)
        noteLengthBox.value = (int) value;
}

void NoteMatrixEditPanel::handleNoteOn (juce::MidiKeyboardState* source, int, int note, float)
{
    // Channel and velocity are ignored; a melody stores the pitch whichever way the key was
    // switched on.
    if (source == &keyboardState && melody.isValid())
        NoteMatrix::addNote (melody, note);
}

void NoteMatrixEditPanel::handleNoteOff (juce::MidiKeyboardState* source, int, int note, float)
{
    // Reached by a click on a held key and by allNotesOff, but not by reset().
    if (source == &keyboardState && melody.isValid())
        NoteMatrix::removeNote (melody, note);
}

void NoteMatrixEditPanel::mouseDown (const juce::MouseEvent& e)
{
    // The panel also receives its own clicks here, so the source is checked.
    if (e.eventComponent == &keyboard || keyboard.isParentOf (e.eventComponent))
        repaint();
}
