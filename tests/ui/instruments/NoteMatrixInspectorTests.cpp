/*
 * Checks a complete NoteMatrixInspectorComponent built over an instrument tree: which panels are
 * visible, where dropped device inputs land, when parameter inputs lock the edit panel, what the
 * header writes, and how it all is laid out and painted. The instrument tree is the shared state:
 * tests change it and expect the page to follow, or work the controls and read the tree back. Tree
 * changes are mostly checked straight away, while posted button clicks need the message loop
 * pumped first. Tests that feed live device values also wait for the device jobs, because those
 * values travel through another thread before they show up in the page or as MIDI.
 */
#include "InstrumentEditorTestSupport.h"

#include "model/NoteMatrix.h"
#include "ui/instruments/NoteMatrixInspectorComponent.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    using Panels = std::vector<InspectorPanelComponent*>;

    class NoteMatrixInspectorTest : public InstrumentEditorTest
    {
    protected:
        std::unique_ptr<NoteMatrixInspectorComponent> makeInspector (const juce::ValueTree& instrument)
        {
            auto page = std::make_unique<NoteMatrixInspectorComponent> (instrument);
            page->setSize (1400, 300);
            pump (30);   // the selector's first change notification; the edit panel finds its model
            // The size has not changed since setSize, so nothing else would ask for a new layout
            // after what happened during the pump.
            page->resized();
            return page;
        }

        // Collects the visible panels in the page's own order. The results are compared as pointer
        // lists, so a wrong order fails as well as a wrong panel. isVisible reads the panel's own
        // flag, so the page needs no window.
        static Panels shown (NoteMatrixInspectorComponent& page)
        {
            Panels out;
            for (auto& p : page.panels)
                if (p->isVisible())
                    out.push_back (p.get());
            return out;
        }

        // The row expected on the main page, left in the order shown() returns it. The melody
        // index must be one that has panels, 0 to 11.
        static Panels mainRow (NoteMatrixInspectorComponent& page, int melody)
        {
            return { page.melodyInputPanels[(size_t) melody].get(), page.melodyRangePanels[(size_t) melody].get(),
                     page.melodySelectionPanel.get(), page.editPanel.get() };
        }

        // Builds the drag description for one device input. The values are told apart by position
        // alone, so their order must match what the drop targets read.
        static juce::var dragOf (int device, int kind, const juce::String& input)
        {
            return juce::Array<juce::var> { "DeviceInput", device, kind, input, -1 };
        }

        static juce::ValueTree melodyOf (const juce::ValueTree& instrument, int k)
        {
            return instrument.getChildWithName ("MELODYLIST").getChild (k);
        }

        // A melody without an INPUTCOMBINATION child counts as 0, since a missing child gives an
        // invalid tree with no children.
        static int numInputs (const juce::ValueTree& melody)
        {
            return melody.getChildWithName ("INPUTCOMBINATION").getNumChildren();
        }

        // The tree is passed by value, but a ValueTree is a handle to shared data, so the notes
        // land in the instrument itself.
        static void addNotes (juce::ValueTree melody, std::initializer_list<int> notes)
        {
            for (int n : notes)
                NoteMatrix::addNote (melody, n);
        }
    };
}

TEST_F (NoteMatrixInspectorTest, MelodyButtonsSwitchTheShownMelodyAndAParameterPageShowsOnlyItsPanels)
{
    auto instrument = addNoteMatrix();
    addNotes (melodyOf (instrument, 4), { 50, 55 });
    auto page = makeInspector (instrument);
    auto& p = *page;

    ASSERT_EQ (p.parameterSelector.getNumItems(), 3);
    // Items are read by index but selected by id, one higher: the main page is id 1, Velocity is
    // index 1 and id 2, Note Length is index 2 and id 3.
    EXPECT_EQ (p.parameterSelector.getItemText (1), "Velocity");
    EXPECT_EQ (p.parameterSelector.getItemText (2), "Note Length");
    EXPECT_EQ (shown (p), mainRow (p, 0));
    EXPECT_EQ (p.melodyInputPanels[0]->title, "Inputs");
    EXPECT_EQ (p.melodyRangePanels[0]->title, "Range");
    EXPECT_EQ (p.melodySelectionPanel->title, "Melody");
    // Comparing value trees tests for the same node, not for equal contents, so another melody
    // that merely looks alike would not pass.
    EXPECT_EQ (p.editPanel->melody, melodyOf (instrument, 0));

    // Button 5 is melody index 4: the tree, the outline, the row and the edit panel follow.
    p.melodySelectionPanel->getButton (4).triggerClick();
    pump (20);
    EXPECT_EQ ((int) instrument["CurrentMelody"], 4);
    EXPECT_EQ (p.currentMelody, 4);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (p.melodySelectionPanel->getButton (i).selected, i == 4) << i;
    EXPECT_EQ (shown (p), mainRow (p, 4));
    EXPECT_EQ (p.editPanel->melody, melodyOf (instrument, 4));
    EXPECT_TRUE (p.editPanel->keyboardState.isNoteOn (1, 55));
    EXPECT_FALSE (p.editPanel->keyboardState.isNoteOn (1, 60));
    p.editPanel->velocityDial.setValue (33.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) melodyOf (instrument, 4)["Velocity"], 33);
    // Melody 0 keeps its 100, which shows that the dial was detached from the old melody as well
    // as bound to the new one.
    EXPECT_EQ ((int) melodyOf (instrument, 0)["Velocity"], 100);

    // A parameter page: its two panels only; back on the main page, melody 4 again.
    p.parameterSelector.setSelectedId (2, juce::sendNotificationSync);
    // The qualified name reaches the base class's inputPanels, which are looked up by parameter
    // name, unlike the melody panels, which go by index.
    EXPECT_EQ (shown (p), (Panels { p.InstrumentInspectorComponent::inputPanels["Velocity"].get(), p.movementPanels["Velocity"].get() }));
    p.parameterSelector.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (shown (p), (Panels { p.InstrumentInspectorComponent::inputPanels["NoteLength"].get(), p.movementPanels["NoteLength"].get() }));
    p.parameterSelector.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (shown (p), mainRow (p, 4));

    // A melody index no melody has (a damaged file): no input or range panel, the edit
    // panel stays where it was, a drop goes nowhere.
    instrument.setProperty ("CurrentMelody", 12, nullptr);
    // 12 is one past the last melody index, 11, so a bounds check that is off by one would show
    // here.
    EXPECT_EQ (shown (p), (Panels { p.melodySelectionPanel.get(), p.editPanel.get() }));
    EXPECT_EQ (p.editPanel->melody, melodyOf (instrument, 4));
    p.deviceInputDropped (dragOf (1, InputKind::movement, "input0"));
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE (p.melodySelectionPanel->getButton (i).selected);
}

TEST_F (NoteMatrixInspectorTest, EmptyMarksFollowTheMelodiesNotes)
{
    auto instrument = addNoteMatrix();
    addNotes (melodyOf (instrument, 7), { 70 });
    auto page = makeInspector (instrument);
    auto& buttons = *page->melodySelectionPanel;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (buttons.getButton (i).empty, i != 7) << i;

    // A first note in melody 3 (index 2), entered on the keyboard of the edit panel.
    instrument.setProperty ("CurrentMelody", 2, nullptr);
    // Nothing is pumped after the switch: the edit panel must already show melody 2 here, or the
    // note would go into melody 0.
    page->editPanel->keyboard.toggleNote (64);
    EXPECT_EQ (melodyOf (instrument, 2).getChildWithName ("NOTES").getNumChildren(), 1);
    EXPECT_FALSE (buttons.getButton (2).empty);

    // Queued before the click, because the question comes up while pump runs and has to find its
    // answer there.
    prompts.answerOkCancel (true);
    page->editPanel->clearButton.triggerClick();
    pump (20);
    EXPECT_TRUE (buttons.getButton (2).empty);
    EXPECT_FALSE (buttons.getButton (7).empty);

    // A melody list that lost its last melodies (a damaged file): those buttons are empty.
    melodyOf (instrument, 7).getChildWithName ("NOTES").appendChild (juce::ValueTree ("NOTE", { { "NoteNumber", 71 } }), nullptr);
    auto list = instrument.getChildWithName ("MELODYLIST");
    // Removing index 7 moves the later melodies down, so the same index is removed until seven are
    // left, 0 to 6. From twelve melodies that takes five rounds, and button 7 then has no melody
    // behind it, though melody 7 had two notes.
    while (list.getNumChildren() > 7)
        list.removeChild (7, nullptr);
    EXPECT_TRUE (buttons.getButton (7).empty);
}

TEST_F (NoteMatrixInspectorTest, DroppedInputsReachTheCurrentMelodysBoxWhichRefusesEvents)
{
    auto instrument = addNoteMatrix();
    // Input ids follow the order of this list: input0 is the event, input1 the qualifier and
    // input2 the movement.
    auto device = addFakeDevice ({ InputKind::event, InputKind::qualifier, InputKind::movement });
    auto page = makeInspector (instrument);

    instrument.setProperty ("CurrentMelody", 1, nullptr);
    page->deviceInputDropped (dragOf (device->getUniqueId(), InputKind::qualifier, "input1"));
    page->deviceInputDropped (dragOf (device->getUniqueId(), InputKind::movement, "input2"));
    EXPECT_EQ (numInputs (melodyOf (instrument, 1)), 2);
    EXPECT_EQ (numInputs (melodyOf (instrument, 0)), 0);

    // Starts the message count at zero, so the single message below belongs to the refused event.
    prompts.clear();
    page->deviceInputDropped (dragOf (device->getUniqueId(), InputKind::event, "input0"));
    pump (20);
    EXPECT_EQ (numInputs (melodyOf (instrument, 1)), 2);
    EXPECT_EQ (prompts.messages().size(), 1u);
}

TEST_F (NoteMatrixInspectorTest, AMovementInMelodyZerosBoxPlaysItsNotesAndLightsTheKey)
{
    auto instrument = addNoteMatrix();
    auto device = addFakeDevice (1);
    addNotes (melodyOf (instrument, 0), { 60, 64, 67 });
    auto page = makeInspector (instrument);
    ASSERT_NE (page->editPanel->noteMatrix.lock(), nullptr);
    page->deviceInputDropped (dragOf (device->getUniqueId(), InputKind::movement, "input0"));
    ASSERT_EQ (numInputs (melodyOf (instrument, 0)), 1);
    // Work set off by the drop must be finished before the record is cleared; otherwise its MIDI
    // output could arrive afterwards and be taken for a reaction to the input value.
    ASSERT_TRUE (waitForDeviceJobs());
    midi->clearRecorded();

    device->setInputValue (FakeDevice::inputId (0), 0.99f);
    ASSERT_TRUE (waitForDeviceJobs());
    // With notes 60, 64 and 67, an input close to 1 has to pick the highest note, and one close to
    // 0, further down, the lowest.
    ASSERT_TRUE (pumpUntil ([&] { return heardNoteOn (67); }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return page->editPanel->keyboard.highlightedNote == 67; }, 3000));

    device->setInputValue (FakeDevice::inputId (0), 0.01f);
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_TRUE (pumpUntil ([&] { return heardNoteOn (60) && page->editPanel->keyboard.highlightedNote == 60; }, 5000));
}

TEST_F (NoteMatrixInspectorTest, ParameterInputsLockTheEditPanelsControlsAcrossMelodies)
{
    auto instrument = addNoteMatrix();
    auto device = addFakeDevice (1);
    auto page = makeInspector (instrument);
    auto& editor = *page->editPanel;
    ASSERT_NE (editor.noteMatrix.lock(), nullptr);
    EXPECT_FALSE (editor.velocityLocked);
    EXPECT_FALSE (editor.noteLengthLocked);

    // An input in the "Velocity" parameter's box locks the dial green and detaches it.
    page->parameterSelector.setSelectedId (2, juce::sendNotificationSync);
    // The Velocity page is open, yet a drop on the page as a whole still goes to the current
    // melody. Only a drop on the parameter's own box, as made below, reaches the parameter.
    page->deviceInputDropped (dragOf (device->getUniqueId(), InputKind::movement, "input0"));
    auto velocityInputs = parameterCombination (instrument, "Velocity");
    ASSERT_EQ (velocityInputs.getNumChildren(), 0);   // a drop goes to the current melody's box
    EXPECT_EQ (numInputs (melodyOf (instrument, 0)), 1);
    page->InstrumentInspectorComponent::inputPanels["Velocity"]->getBox().itemDropped (
        { dragOf (device->getUniqueId(), InputKind::movement, "input0"), nullptr, {} });
    ASSERT_EQ (velocityInputs.getNumChildren(), 1);
    // Checked without pumping: the lock has to follow the change in the parameter's input tree at
    // once.
    EXPECT_TRUE (editor.velocityLocked);
    EXPECT_TRUE (editor.velocityDial.greenFill);
    EXPECT_FALSE (editor.noteLengthLocked);

    // Another melody: still locked, turning the dial writes nothing.
    instrument.setProperty ("CurrentMelody", 6, nullptr);
    // The lock belongs to the instrument's parameter, not to one melody, so switching melodies
    // must not release it.
    EXPECT_TRUE (editor.velocityLocked);
    editor.velocityDial.setValue (12.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) melodyOf (instrument, 6)["Velocity"], 100);

    // The live value reaches the dial through the model on the device-manager thread.
    ASSERT_TRUE (waitForDeviceJobs());
    device->setInputValue (FakeDevice::inputId (0), 1.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    // The dial was left at 12 by the edit above and the melody holds 100, so a value over 100 can
    // only be the live one.
    ASSERT_TRUE (pumpUntil ([&] { return editor.velocityDial.getValue() > 100.0; }, 3000));

    // Removing the last input re-binds the dial to the shown melody.
    velocityInputs.removeAllChildren (nullptr);
    EXPECT_FALSE (editor.velocityLocked);
    EXPECT_FALSE (editor.velocityDial.greenFill);
    // The dial drops the live value and returns to what the tree holds for melody 6, which the
    // locked edit to 12 never changed.
    EXPECT_EQ (editor.velocityDial.getValue(), 100.0);
    editor.velocityDial.setValue (80.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) melodyOf (instrument, 6)["Velocity"], 80);

    // Likewise the note length box and its parameter.
    auto lengthInputs = parameterCombination (instrument, "NoteLength");
    // Adds the input straight to the tree, without a drop: the lock must depend on the tree, not
    // on the way the input got there.
    InputCombination::addDeviceInput (lengthInputs, device->getUniqueId(), "input0", InputKind::movement);
    EXPECT_TRUE (editor.noteLengthLocked);
    EXPECT_EQ ((int) editor.noteLengthBox.value.getValue(), 1000);   // shown until the model reports
    editor.noteLengthBox.value = 77;
    // The box accepted 77, but the melody keeps its 1000 while the parameter has an input.
    EXPECT_EQ ((int) melodyOf (instrument, 6)["NoteLengthInMs"], 1000);
    lengthInputs.removeAllChildren (nullptr);
    EXPECT_FALSE (editor.noteLengthLocked);
    editor.noteLengthBox.value = 400;
    EXPECT_EQ ((int) melodyOf (instrument, 6)["NoteLengthInMs"], 400);
}

TEST_F (NoteMatrixInspectorTest, HeaderControlsEditTheInstrument)
{
    auto instrument = addNoteMatrix();
    auto page = makeInspector (instrument);
    auto& p = *page;

    EXPECT_EQ (p.titleBox.getText(), "Notes");
    p.titleBox.setText ("Arp", juce::sendNotificationSync);
    EXPECT_EQ (instrument["Name"].toString(), "Arp");
    EXPECT_EQ (p.titleBox.getTooltip(), "Click to change the name of this Note Matrix");

    p.midiChannelBox.setSelectedId (9, juce::sendNotificationSync);
    // The stored channel is the item id itself, counted from 1. The item text is read by index, so
    // index 15 is channel 16.
    EXPECT_EQ ((int) instrument["MidiChannel"], 9);
    EXPECT_EQ (p.midiChannelBox.getNumItems(), 16);
    EXPECT_EQ (p.midiChannelBox.getItemText (15), "MIDI Channel 16");

    // The starting value is read instead of assumed, so the check holds whichever default a new
    // instrument has.
    const bool endNotes = instrument["EndNotesUponSceneSwitch"];
    p.endNotesButton.triggerClick();
    pump (20);
    EXPECT_EQ ((bool) instrument["EndNotesUponSceneSwitch"], ! endNotes);

    EXPECT_EQ (p.retriggerButton.getButtonText(), "Re-trigger Notes");
    const bool retrigger = instrument["RetriggerNotesWithQualifiers"];
    EXPECT_EQ (p.retriggerButton.getToggleState(), retrigger);
    p.retriggerButton.triggerClick();
    pump (20);
    EXPECT_EQ ((bool) instrument["RetriggerNotesWithQualifiers"], ! retrigger);

    p.powerButton.triggerClick();
    p.soloButton.triggerClick();
    pump (20);
    // The power button is tied to Mute: one click on a new instrument sets the flag.
    EXPECT_TRUE ((bool) instrument["Mute"]);
    EXPECT_TRUE ((bool) instrument["Solo"]);

    // Header: the port box at the right edge, the label and the channel box left of it;
    // on the left the selector, then the square end-notes toggle and Re-trigger.
    const auto port = p.midiPortBox.getBounds(), label = p.toPortLabel.getBounds(), channel = p.midiChannelBox.getBounds();
    EXPECT_EQ (port.getWidth(), 110);
    // The right-hand group touches without gaps: 110 + 45 + 110 makes 265 pixels from the left
    // edge of the channel box to the right edge of the port box.
    EXPECT_EQ (label.getRight(), port.getX());
    EXPECT_EQ (label.getWidth(), 45);
    EXPECT_EQ (channel.getRight(), label.getX());
    EXPECT_EQ (channel.getWidth(), 110);
    const auto selector = p.parameterSelector.getBounds(), toggle = p.endNotesButton.getBounds();
    EXPECT_EQ (selector.getWidth(), 100);
    EXPECT_EQ (toggle.getX(), selector.getRight() + 10);
    EXPECT_EQ (toggle.getWidth(), toggle.getHeight());
    // The left-hand group has 10 pixel gaps. For a toggle 24 pixels high, and so 24 wide,
    // Re-trigger starts 100 + 10 + 24 + 10 = 144 pixels right of the selector's left edge.
    EXPECT_EQ (p.retriggerButton.getX(), toggle.getRight() + 10);
    EXPECT_EQ (p.retriggerButton.getWidth(), 100);
}

TEST_F (NoteMatrixInspectorTest, MelodyButtonsSitInTwoColumnsOfSix)
{
    auto instrument = addNoteMatrix();
    NoteMatrixMelodySelectionPanel panel (instrument);
    EXPECT_EQ (panel.getPreferredWidth(), 100);
    panel.setSize (100, 223);
    const auto body = panel.getBodyArea().reduced (10);
    // Six rows have five gaps of 10 between them, hence the 50. The division drops the remainder:
    // a body 173 pixels high gives (173 - 50) / 6 = 20 for each row.
    const int rowHeight = (body.getHeight() - 50) / 6;

    // Buttons run left to right, then down: index 4 is row 2 on the left, index 11 is row 5 on the
    // right. The left column is 35 wide, so with its gap of 10 the right one starts at 45 and
    // takes the remaining width.
    const std::tuple<int, int, int, int> cases[] {   // index, x, y, width
        { 0, body.getX(), body.getY(), 35 },
        { 1, body.getX() + 45, body.getY(), body.getWidth() - 45 },
        { 4, body.getX(), body.getY() + 2 * (rowHeight + 10), 35 },
        { 11, body.getX() + 45, body.getY() + 5 * (rowHeight + 10), body.getWidth() - 45 } };
    for (auto [index, x, y, w] : cases)
    {
        const auto b = panel.getButton (index).getBounds();
        EXPECT_EQ (b, juce::Rectangle<int> (x, y, w, rowHeight)) << index;
        EXPECT_EQ (panel.getButton (index).getButtonText(), juce::String (index + 1));
    }
}

TEST_F (NoteMatrixInspectorTest, SnapshotsOfTheWholeInspectorInBothThemes)
{
    auto instrument = addNoteMatrix ("Arpeggio");
    auto device = addFakeDevice ({ InputKind::qualifier, InputKind::movement });
    addNotes (melodyOf (instrument, 2), { 60, 63, 67, 70 });
    addNotes (melodyOf (instrument, 5), { 48 });
    // Set before the page is built, so this also covers a page that opens on a melody other than
    // the first.
    instrument.setProperty ("CurrentMelody", 2, nullptr);
    auto page = makeInspector (instrument);
    page->deviceInputDropped (dragOf (device->getUniqueId(), InputKind::movement, "input1"));
    auto noteLength = parameterCombination (instrument, "NoteLength");
    // Gives the Note Length parameter an input, so the snapshots show the length box in its locked
    // state.
    InputCombination::addDeviceInput (noteLength, device->getUniqueId(), "input1", InputKind::movement);
    pump (20);

    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (*page, 1400, 300, theme, 1.0f, getThemeColour (theme == 1 ? 30 : 31));
        saveSnapshot (image, theme == 1 ? "NoteMatrixInspector-light" : "NoteMatrixInspector");

        // The melody's notes are held keys.
        auto& editor = *page->editPanel;
        // Note 67 belongs to melody 2, the one shown. Its rectangle is converted to page
        // coordinates because the image covers the whole page.
        const auto key = page->getLocalArea (&editor.keyboard, editor.keyboard.getRectangleForKey (67).toNearestInt());
        EXPECT_EQ (image.getPixelAt (key.getCentreX(), key.getY() + (int) (key.getHeight() * 0.76f)), getThemeColour (42));

        // The current melody's button is outlined, the others are not.
        auto& buttons = *page->melodySelectionPanel;
        // Reads the leftmost pixel of a button at half its height, where the outline is drawn,
        // clear of the corners and the number.
        const auto outline = [&] (int i)
        {
            const auto b = page->getLocalArea (&buttons.getButton (i), buttons.getButton (i).getLocalBounds());
            return image.getPixelAt (b.getX(), b.getCentreY());
        };
        // Button 2 is the current melody and button 3 its neighbour in the next column position,
        // so both colours are checked in each theme.
        EXPECT_EQ (outline (2), getThemeColour (theme == 1 ? 41 : 20));
        EXPECT_EQ (outline (3), getThemeColour (theme == 1 ? 29 : 37));
    }
}
