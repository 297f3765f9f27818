/*
 * Drives the chord machine inspector by its own controls, by dropped inputs and by direct edits of
 * the instrument tree, then checks panels, tree, live machine and recorded MIDI. The tree carries
 * the state: a control writes a property there, and the page follows the properties it finds.
 * Event strengths take another path, through the shared chordEventLevels array, which the page's
 * timer callback empties into the current chord's graph. Tests that check those levels stop the
 * timer first and call the callback by hand, so no stray tick takes a level before the check.
 */
#include "InstrumentEditorTestSupport.h"

#include "ui/instruments/ChordMachineInspectorComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <thread>

using namespace vorlet::test;

namespace
{
    // Opens the page the same way for each test and wraps the drag payload and the selector, so a
    // test body reads as a list of user actions.
    class ChordMachineInspectorTest : public InstrumentEditorTest
    {
    protected:
        std::unique_ptr<ChordMachineInspectorComponent> makeInspector (const juce::ValueTree& instrument)
        {
            auto page = std::make_unique<ChordMachineInspectorComponent> (instrument);
            page->setSize (1400, 300);
            pump (30);   // the selector's first change notification
            // Lays the page out again once the pending selector notification has been handled, so
            // the tests start from a settled row of panels.
            page->resized();
            return page;
        }

        /** The visible panels, in row order. */
        static std::vector<InspectorPanelComponent*> shown (ChordMachineInspectorComponent& page)
        {
            // The pointers are borrowed from the page and must not outlive it. Comparing them
            // checks both which panels are visible and their order.
            std::vector<InspectorPanelComponent*> out;
            for (auto& p : page.panels)
                if (p->isVisible())
                    out.push_back (p.get());
            return out;
        }

        // Builds the array a device input carries while it is dragged: a tag, the device id, the
        // input kind, the input's name and a final -1. The order of the elements matters, since
        // they have no names.
        static juce::var dragOf (int device, int kind, const juce::String& input)
        {
            return juce::Array<juce::var> { "DeviceInput", device, kind, input, -1 };
        }

        // Item ids start at 1 while item indexes start at 0, so id 2 is the item at index 1,
        // "Velocity". The synchronous notification lets a test check the panels without pumping.
        static void choose (ChordMachineInspectorComponent& page, int itemId)
        {
            page.parameterSelector.setSelectedId (itemId, juce::sendNotificationSync);
        }
    };
}

TEST_F (ChordMachineInspectorTest, ShowsTheCurrentChordsInputsAndThresholdOrOneParametersPanels)
{
    auto instrument = addChordMachine();
    // The position in this list gives the input's name in the drags below: input0 is the event,
    // input1 the qualifier and input2 the movement.
    auto device = addFakeDevice ({ InputKind::event, InputKind::qualifier, InputKind::movement });
    auto page = makeInspector (instrument);
    auto& p = *page;

    // The selector: the main page and the machine's two parameters.
    ASSERT_EQ (p.parameterSelector.getNumItems(), 3);
    EXPECT_EQ (p.parameterSelector.getItemText (0), "Main Panel");
    EXPECT_EQ (p.parameterSelector.getItemText (1), "Velocity");
    EXPECT_EQ (p.parameterSelector.getItemText (2), "Note Spread");
    EXPECT_EQ (p.shownPanelName, "Main Panel");

    // No inputs yet: input box 0, no graph, the grid and the editor.
    using Panels = std::vector<InspectorPanelComponent*>;
    EXPECT_EQ (shown (p), (Panels { p.inputPanels[0].get(), p.chordSelectionPanel.get(), p.chordEditingPanel.get() }));

    // Only a qualifier: still no graph; a dropped event input shows it at once.
    p.deviceInputDropped (dragOf (device->getUniqueId(), InputKind::qualifier, "input1"));
    // The qualifier is stored even though it brings up no graph, so the unchanged row below is not
    // the result of a refused drop.
    EXPECT_EQ (chordOf (instrument, 0).getChildWithName ("INPUTCOMBINATION").getNumChildren(), 1);
    EXPECT_EQ (shown (p), (Panels { p.inputPanels[0].get(), p.chordSelectionPanel.get(), p.chordEditingPanel.get() }));
    p.deviceInputDropped (dragOf (device->getUniqueId(), InputKind::event, "input0"));
    EXPECT_EQ (shown (p), (Panels { p.inputPanels[0].get(), p.thresholdPanels[0].get(), p.chordSelectionPanel.get(), p.chordEditingPanel.get() }));

    // Another chord: its own box (a movement is refused by a chord's box).
    p.chordSelectionPanel->getCell (5).triggerClick();
    // triggerClick posts its click to the message queue, so the chord changes only once messages
    // are pumped.
    pump (20);
    EXPECT_EQ (p.currentChordIndex, 5);
    EXPECT_EQ (shown (p), (Panels { p.inputPanels[5].get(), p.chordSelectionPanel.get(), p.chordEditingPanel.get() }));
    // Cleared so that the count of one below can only come from the refused movement.
    prompts.clear();
    p.deviceInputDropped (dragOf (device->getUniqueId(), InputKind::movement, "input2"));
    pump (20);
    EXPECT_EQ (chordOf (instrument, 5).getChildWithName ("INPUTCOMBINATION").getNumChildren(), 0);
    EXPECT_EQ (prompts.messages().size(), 1u);

    // A parameter page: exactly its two panels, side by side; back to the main page.
    choose (p, 3);
    EXPECT_EQ (p.shownPanelName, "Note Spread");
    // The base class is named because the chord machine's page has its own inputPanels, indexed by
    // chord, which hides the base's, keyed by parameter id. The key is the id "NoteSpread", not
    // the displayed "Note Spread".
    EXPECT_EQ (shown (p), (Panels { p.InstrumentInspectorComponent::inputPanels["NoteSpread"].get(), p.movementPanels["NoteSpread"].get() }));
    EXPECT_EQ (p.InstrumentInspectorComponent::inputPanels["NoteSpread"]->title, "Inputs (Note Spread)");
    choose (p, 2);
    EXPECT_EQ (shown (p), (Panels { p.InstrumentInspectorComponent::inputPanels["Velocity"].get(), p.movementPanels["Velocity"].get() }));
    choose (p, 1);
    // Chord 5 is still the current one, so visiting parameter pages does not reset the chord.
    EXPECT_EQ (shown (p), (Panels { p.inputPanels[5].get(), p.chordSelectionPanel.get(), p.chordEditingPanel.get() }));

    // A parameter's box takes movements, not events.
    choose (p, 2);
    p.InstrumentInspectorComponent::inputPanels["Velocity"]->getBox().itemDropped ({ dragOf (device->getUniqueId(), InputKind::movement, "input2"), nullptr, {} });
    // Only the parameter that received the drop reports inputs. An id the instrument does not
    // have, such as "Other", gives false.
    EXPECT_TRUE (InstrumentInspectorComponent::parameterHasInputs (instrument, "Velocity"));
    EXPECT_FALSE (InstrumentInspectorComponent::parameterHasInputs (instrument, "NoteSpread"));
    EXPECT_FALSE (InstrumentInspectorComponent::parameterHasInputs (instrument, "Other"));
}

TEST_F (ChordMachineInspectorTest, AnInstrumentWithoutParametersOffersOnlyTheMainPanel)
{
    // A tree with no live machine and no parameter list: built and shown all the same.
    juce::ValueTree instrument ("INSTRUMENT", { { "Type", "CHORDMACHINE" }, { "CurrentChord", 0 } });
    juce::ValueTree list ("CHORDLIST");
    // Twelve chords, each with an empty note list and an empty input combination, are all the
    // structure this tree gets.
    for (int i = 0; i < 12; ++i)
        list.appendChild (juce::ValueTree ("CHORD", {}, { juce::ValueTree ("NOTELIST"), juce::ValueTree ("INPUTCOMBINATION") }), nullptr);
    instrument.appendChild (list, nullptr);

    auto page = makeInspector (instrument);
    EXPECT_EQ (page->parameterSelector.getNumItems(), 1);
    EXPECT_EQ (page->parameterSelector.getItemText (0), "Main Panel");
    EXPECT_EQ (shown (*page).size(), 3u);

    // Parameters of one name, or named like the main page, are still told apart by id.
    juce::ValueTree parameters ("INSTRUMENTPARAMETERS");
    for (auto [id, name] : { std::pair<const char*, const char*> { "A", "Main Panel" }, { "B", "Twin" }, { "C", "Twin" } })
        parameters.appendChild (juce::ValueTree ("INSTRUMENTPARAMETER", { { "parameterId", id }, { "name", name } },
                                                 { juce::ValueTree ("INPUTCOMBINATION") }), nullptr);
    instrument.appendChild (parameters, nullptr);
    // The new page is built before the assignment destroys the old one, so for a moment two
    // inspectors share the same tree.
    page = makeInspector (instrument);
    EXPECT_EQ (shown (*page).size(), 3u);   // "Main Panel" shows the machine's panels only
    // Id 1 is the main page, so A, B and C get 2, 3 and 4. Choosing 4 must show C's panels
    // although B has the same name.
    choose (*page, 4);
    using Panels = std::vector<InspectorPanelComponent*>;
    EXPECT_EQ (shown (*page), (Panels { page->InstrumentInspectorComponent::inputPanels["C"].get(), page->movementPanels["C"].get() }));
}

TEST_F (ChordMachineInspectorTest, HeaderControlsEditTheMachine)
{
    auto instrument = addChordMachine (ChordMachine::triggerMode);
    auto page = makeInspector (instrument);
    auto& p = *page;
    auto machine = liveMachine (instrument);
    ASSERT_NE (machine, nullptr);

    EXPECT_EQ (p.modeButton.getButtonText(), "Trigger");
    p.modeButton.triggerClick();
    pump (20);
    // Mode 0 reads "Trigger" and 1 reads "Gate". The click has to reach the tree, the button's
    // text and the live machine alike.
    EXPECT_EQ ((int) instrument["Mode"], 1);
    EXPECT_EQ (p.modeButton.getButtonText(), "Gate");
    EXPECT_EQ (machine->getMode(), 1);
    p.modeButton.triggerClick();
    pump (20);
    EXPECT_EQ ((int) instrument["Mode"], 0);
    EXPECT_EQ (p.modeButton.getButtonText(), "Trigger");

    p.midiChannelBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ ((int) instrument["MidiChannel"], 5);
    // Index 15 is the sixteenth item, whose id would be 16, while the id chosen above is stored in
    // the tree as it is.
    EXPECT_EQ (p.midiChannelBox.getItemText (15), "MIDI Channel 16");

    // The starting value is read rather than assumed, so the test checks only that a click flips
    // it.
    const bool endChords = instrument["EndChordsUponSceneSwitch"];
    p.endChordsButton.triggerClick();
    pump (20);
    EXPECT_EQ ((bool) instrument["EndChordsUponSceneSwitch"], ! endChords);

    p.titleBox.setText ("Pads", juce::sendNotificationSync);
    EXPECT_EQ (instrument["Name"].toString(), "Pads");

    // Stop all chords: note-offs right away, nothing written.
    setNotes (chordOf (instrument, 0), { 60, 64 });
    p.chordEditingPanel->testButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] { return heardNoteOn (64); }));
    // A deep copy, taken after the chord has sounded, so the comparison at the end covers the stop
    // button alone.
    const auto treeBefore = instrument.createCopy();
    p.stopButton.triggerClick();
    ASSERT_TRUE (waitFor ([&] {
        // A note-off counts as immediate when it is due at most 1 ms after it was recorded:
        // recorded at 500, due at 501 passes and due at 600 does not.
        for (auto& r : recordedAt ("Vorlet"))
            if (r.message.isNoteOff() && r.message.getNoteNumber() == 64 && r.dueMs <= r.timeMs + 1.0)
                return true;
        return false;
    }));
    EXPECT_TRUE (instrument.isEquivalentTo (treeBefore));
}

TEST_F (ChordMachineInspectorTest, TheTimerFeedsTheCurrentChordsGraphAndIgnoresAChordOutsideTheTwelve)
{
    auto instrument = addChordMachine();
    auto page = makeInspector (instrument);
    page->stopTimer();
    instrument.setProperty ("CurrentChord", 3, nullptr);

    auto& graph = page->thresholdPanels[3]->graph;
    // writeIndex is the slot the next tick fills, so it has to be read before the callback moves
    // it on.
    const int before = graph.writeIndex;
    chordEventLevels[3] = 0.6f;
    // Chord 7 is not the current one: its level must be cleared by the tick too, yet must not
    // appear in chord 3's graph.
    chordEventLevels[7] = 0.9f;
    page->timerCallback();
    EXPECT_FLOAT_EQ (graph.values[(size_t) before], 0.6f);
    for (auto& level : chordEventLevels)
        EXPECT_EQ (level.load(), 0.0f);

    page->timerCallback();
    // A tick without a new event writes a zero into the next slot instead of repeating 0.6. The
    // remainder wraps the index at the end of the buffer.
    EXPECT_FLOAT_EQ (graph.values[(size_t) (before + 1) % InputEventGraph::numValues], 0.0f);

    // A chord index no chord has: nothing breaks, nothing is cleared.
    instrument.setProperty ("CurrentChord", 12, nullptr);
    chordEventLevels[2] = 0.5f;
    page->timerCallback();
    page->resized();
    EXPECT_FLOAT_EQ (chordEventLevels[2].load(), 0.5f);
    EXPECT_EQ (shown (*page).size(), 2u);   // the grid and the editor
    page->deviceInputDropped (dragOf (1, InputKind::event, "input0"));
    page->chordEditingPanel->testButton.triggerClick();
}

TEST_F (ChordMachineInspectorTest, LocksFollowTheParametersInputsAndAChordChange)
{
    auto instrument = addChordMachine();
    auto device = addFakeDevice (1);
    auto page = makeInspector (instrument);
    auto& editor = *page->chordEditingPanel;
    EXPECT_FALSE (editor.velocityLocked);

    auto combination = parameterCombination (instrument, "Velocity");
    // The input is added straight to the tree, past the page, so the lock has to come from the
    // editor following the tree. It is checked without pumping, so it must be set within this
    // call.
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
    EXPECT_TRUE (editor.velocityLocked);
    EXPECT_TRUE (editor.velocityDial.greenFill);
    EXPECT_FALSE (editor.noteSpreadLocked);

    // Another chord binds the dials to it, and the lock is put back at once.
    instrument.setProperty ("CurrentChord", 6, nullptr);
    EXPECT_TRUE (editor.velocityLocked);
    editor.velocityDial.setValue (12.0, juce::sendNotificationSync);
    // Turning a locked dial moves the dial only. The chord keeps its 100 instead of taking the 12.
    EXPECT_EQ ((int) chordOf (instrument, 6)["Velocity"], 100);

    // The live parameter value reaches the green dial through the machine.
    ASSERT_TRUE (waitForDeviceJobs());
    device->setInputValue (FakeDevice::inputId (0), 1.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    // The dial was left at 12 above, so a larger value can only have come from the device input.
    ASSERT_TRUE (pumpUntil ([&] { return editor.velocityDial.getValue() > 12.0; }, 3000));

    combination.removeAllChildren (nullptr);
    EXPECT_FALSE (editor.velocityLocked);
    editor.velocityDial.setValue (80.0, juce::sendNotificationSync);
    // With the last input gone the dial writes to the current chord again, and that is chord 6.
    EXPECT_EQ ((int) chordOf (instrument, 6)["Velocity"], 80);

    auto spread = parameterCombination (instrument, "NoteSpread");
    InputCombination::addDeviceInput (spread, device->getUniqueId(), "input0", InputKind::movement);
    EXPECT_TRUE (editor.noteSpreadLocked);
    EXPECT_TRUE (editor.noteSpreadDial.greenFill);
}

TEST_F (ChordMachineInspectorTest, ADeviceEventFiresItsChordLightsItsCellAndFeedsItsGraph)
{
    auto instrument = addChordMachine (ChordMachine::triggerMode);
    auto events = addFakeDevice (1, InputKind::event);
    setNotes (chordOf (instrument, 4), { 62, 66, 69 });
    auto page = makeInspector (instrument);
    // The level has to stay in the shared array until the manual tick at the end, or the timer
    // could move it into the graph before the slot is noted.
    page->stopTimer();
    instrument.setProperty ("CurrentChord", 4, nullptr);
    page->deviceInputDropped (dragOf (events->getUniqueId(), InputKind::event, "input0"));
    ASSERT_TRUE (waitForDeviceJobs());
    // Drops whatever was recorded during the setup, so the note found below was caused by the
    // event.
    midi->clearRecorded();

    events->setInputValue (FakeDevice::inputId (0), 0.8f);
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_TRUE (pumpUntil ([&] { return page->chordSelectionPanel->getCell (4).getToggleState(); }, 3000));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (page->chordSelectionPanel->getCell (i).getToggleState(), i == 4) << i;
    EXPECT_TRUE (pumpUntil ([&] { return heardNoteOn (66); }));   // the notes may reach the port after the cell lights

    auto& graph = page->thresholdPanels[4]->graph;
    const int at = graph.writeIndex;
    page->timerCallback();
    EXPECT_FLOAT_EQ (graph.values[(size_t) at], 0.8f);
}

// Run under TSan: the device-manager thread writes the levels while the timer takes them.
TEST_F (ChordMachineInspectorTest, LevelsWrittenWhileTheTimerRunsAreTakenOnceAndNeverLost)
{
    auto instrument = addChordMachine();
    auto page = makeInspector (instrument);
    page->stopTimer();

    // Set by the writer when it has finished, and by the test when its deadline passes. The second
    // case frees a writer that is still waiting, so join cannot hang.
    std::atomic<bool> done { false };
    std::atomic<int> written { 0 };
    std::thread writer ([&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            // Each write waits until the last one was taken, so every one must arrive.
            while (chordEventLevels[0].load() != 0.0f && ! done.load())
                std::this_thread::yield();
            // If the deadline ended the waiting, the remaining writes go through untaken. The
            // written count then exceeds the taken one and the test fails instead of blocking.
            chordEventLevels[0].store (1.0f);
            written.fetch_add (1);
        }
        done = true;
    });

    int taken = 0;
    auto& graph = page->thresholdPanels[0]->graph;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    // Finishing the writer is not enough to stop, because its last level may still be waiting. The
    // level is read only after done was seen as true, so that last write is visible here.
    while ((! done.load() || chordEventLevels[0].load() != 0.0f) && juce::Time::getMillisecondCounter() < deadline)
    {
        const int at = graph.writeIndex;
        page->timerCallback();
        // Ticks that find no new level write zero, so only real deliveries are counted. A lost
        // level makes the count too small, one taken twice makes it too large.
        if (graph.values[(size_t) at] == 1.0f)
            ++taken;
    }
    done = true;
    writer.join();
    EXPECT_EQ (taken, written.load());
}

TEST_F (ChordMachineInspectorTest, SnapshotsOfTheWholeInspectorInBothThemes)
{
    auto instrument = addChordMachine();
    auto device = addFakeDevice ({ InputKind::event, InputKind::movement });
    setNotes (chordOf (instrument, 2), { 60, 64, 67, 71 });
    setNotes (chordOf (instrument, 5), { 62, 65, 69 });
    instrument.setProperty ("CurrentChord", 2, nullptr);
    auto page = makeInspector (instrument);
    page->stopTimer();
    page->deviceInputDropped (dragOf (device->getUniqueId(), InputKind::event, "input0"));
    auto velocityInputs = parameterCombination (instrument, "Velocity");
    InputCombination::addDeviceInput (velocityInputs, device->getUniqueId(), "input1", InputKind::movement);
    instrument.setProperty ("ChordPlayed", 5, nullptr);
    // Called directly with 90, so the green dial has a value without a device having to send one.
    page->chordEditingPanel->parameterValueChanged ("Velocity", 90.0f);
    pump (20);
    // One tick per level, so the graph in the picture shows five separate values rather than the
    // last one alone.
    for (float v : { 0.1f, 0.4f, 0.9f, 0.7f, 0.3f })
    {
        chordEventLevels[2] = v;
        page->timerCallback();
    }

    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (*page, 1200, 260, theme, 1.0f, getThemeColour (theme == 1 ? 30 : 31));
        saveSnapshot (image, theme == 1 ? "ChordMachineInspector-light" : "ChordMachineInspector");

        auto& editor = *page->chordEditingPanel;
        // Note 64 belongs to the current chord 2, so its key must be highlighted. The rectangle is
        // converted to page coordinates, because the image shows the whole page.
        const auto key = page->getLocalArea (&editor.keyboard, editor.keyboard.getRectangleForKey (64).toNearestInt());
        EXPECT_EQ (image.getPixelAt (key.getCentreX(), key.getY() + (int) (key.getHeight() * 0.76f)), getThemeColour (42));

        auto& grid = *page->chordSelectionPanel;
        const auto lit = page->getLocalArea (&grid.getCell (5), grid.getCell (5).getLocalBounds());
        // Sampled three pixels in from the corner, away from the cell's edge, where an outline
        // would be drawn.
        EXPECT_EQ (image.getPixelAt (lit.getX() + 3, lit.getY() + 3),
                   theme == 1 ? getPaletteColour (16, 400) : juce::Colour (0xfffbbb3c));

        // The velocity dial, driven by its parameter, is green.
        auto& dial = editor.velocityDial;
        const auto dialArea = page->getLocalArea (&dial, dial.getLocalBounds());
        // Only exact matches of the theme colour count, so blended edge pixels add nothing. More
        // than 20 of them rules out a few chance hits.
        int green = 0;
        for (int y = dialArea.getY(); y < dialArea.getBottom(); ++y)
            for (int x = dialArea.getX(); x < dialArea.getRight(); ++x)
                green += image.getPixelAt (x, y) == getThemeColour (44) ? 1 : 0;
        EXPECT_GT (green, 20);
    }
    EXPECT_EQ (page->chordEditingPanel->title, "Chord Name: C Major 7");
}
