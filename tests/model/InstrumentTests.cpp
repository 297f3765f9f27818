/*
 * Checks the three kinds of instrument from the property tree down to the MIDI bytes they send. A
 * test builds an INSTRUMENT node, gives it to createInstrument, a constructor or a Scene, then
 * edits properties or feeds values and looks at the tree, the object or the recorded "Vorlet"
 * port. Directly built instruments share the fixture's SceneActivity, which decides whether they
 * may play. When a fake device is the source, a value goes from device to combination to
 * instrument through queued jobs, so waitForDeviceJobs has to come between an action and its
 * check. Solo count, global mute, current scene and signal monitor are global, so teardown puts
 * them back.
 */
#include "support/MidiTestSupport.h"

#include "model/ArrangementManager.h"
#include "model/ChordMachine.h"
#include "model/EngineValues.h"
#include "model/Instrument.h"
#include "model/NoteMatrix.h"
#include "model/NoteMatrixLegacy.h"
#include "model/SafeDeleter.h"
#include "model/Scene.h"
#include "model/SignalMonitor.h"
#include "model/SoloManager.h"

#include <cmath>
#include <limits>

using namespace vorlet::test;

namespace
{
    // Only the type is set, so whatever else a test finds on the node was added while the
    // instrument was built.
    juce::ValueTree instrumentNode (const juce::String& type)
    {
        return juce::ValueTree ("INSTRUMENT", { { "Type", type } });
    }

    // The five lists exist from the start, so a test can fetch one by name and fill it before a
    // Scene is built on the node.
    juce::ValueTree sceneNode()
    {
        juce::ValueTree scene ("SCENE");
        for (auto* list : { "MAPPINGINPUTLIST", "MAPPINGOUTPUTLIST", "CONNECTEDNODELIST", "INSTRUMENTLIST", "SIGNALPROCESSORLIST" })
            scene.appendChild (juce::ValueTree (list), nullptr);
        return scene;
    }

    class InstrumentTest : public MidiThreadTest
    {
    protected:
        void SetUp() override
        {
            MidiThreadTest::SetUp();
            // Starts active because an instrument in an inactive, non-global scene does not play.
            sceneFlags->active = true;
            SignalMonitor::getInstance().reset();
        }

        void TearDown() override
        {
            // The managers are deleted before the globals are reset, so whatever their deletion
            // does to the solo count or the current scene is overwritten and cannot leak into the
            // next test.
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            setCurrentSceneActivity (nullptr);
            globalSoloCount = 0;
            globalMuteEnabled = false;
            SignalMonitor::getInstance().reset();
            MidiThreadTest::TearDown();
            // Comes after the base teardown, so objects handed over for late deletion in the steps
            // above still find their deleter.
            SafeDeleter::deleteInstance();
        }

        // Shared with the instruments, so a test can change the scene's state after construction
        // and the instrument sees it on its next check.
        std::shared_ptr<SceneActivity> sceneFlags = std::make_shared<SceneActivity>();
    };
}

//==============================================================================
TEST_F (InstrumentTest, NewNodesGetTheCommonPropertiesThenTheirKindsAndTheirParameters)
{
    nextDefaultLabelColour();   // the cursor has started
    // Read before the machine exists, because building it takes a colour and may move the cursor
    // on.
    const int palette = getLabelColourCursor();

    juce::ValueTree tree ("INSTRUMENT");
    auto machine = std::make_shared<ChordMachine> (tree, sceneFlags);

    // The order is part of the check: the common properties come first, and the chord machine's
    // own start at CurrentChord.
    const char* expected[] = { "LabelColour", "Mute", "Solo", "Name", "Type", "MidiOutputPort", "MidiChannel",
                               "CurrentChord", "Mode", "EndChordsUponSceneSwitch" };
    // Has to stop the test on a mismatch, since the loop below indexes the expected array by
    // property number and would run past its end.
    ASSERT_EQ (tree.getNumProperties(), (int) std::size (expected));
    for (int i = 0; i < tree.getNumProperties(); ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), expected[i]);

    EXPECT_EQ (tree["Name"].toString(), "Chord Machine");
    EXPECT_EQ (tree["Type"].toString(), "CHORDMACHINE");
    EXPECT_EQ (tree["MidiOutputPort"].toString(), "Vorlet");
    EXPECT_EQ ((int) tree["MidiChannel"], 1);
    EXPECT_FALSE ((bool) tree["Mute"]);
    EXPECT_FALSE ((bool) tree["Solo"]);

    const auto colour = tree["LabelColour"].toString();
    // juce::Colour::toString writes ARGB as hex without leading zeros, so eight digits also mean
    // that the alpha is at least 0x10.
    EXPECT_EQ (colour.length(), 8);
    EXPECT_TRUE (colour.containsOnly ("0123456789abcdef")) << colour;
    EXPECT_EQ (colour, getPaletteBaseColour (palette).toString());

    auto parameters = tree.getChildWithName ("INSTRUMENTPARAMETERS");
    ASSERT_EQ (parameters.getNumChildren(), 2);
    struct Expected { const char* id; const char* name; double outMax; };
    const Expected params[] = { { "Velocity", "Velocity", 127.0 }, { "NoteSpread", "Note Spread", 300.0 } };
    for (int i = 0; i < 2; ++i)
    {
        auto p = parameters.getChild (i);
        EXPECT_EQ (p["parameterId"].toString(), params[i].id);
        EXPECT_EQ (p["name"].toString(), params[i].name);
        EXPECT_EQ ((double) p["InputMin"], 0.0);
        EXPECT_EQ ((double) p["InputMax"], 1.0);
        EXPECT_EQ ((double) p["OutputMin"], 0.0);
        EXPECT_EQ ((double) p["OutputMax"], params[i].outMax);
        EXPECT_EQ ((double) p["WarpFactor"], 0.0);
        EXPECT_TRUE (p.getChildWithName ("INPUTCOMBINATION").isValid());
    }

    // The other kinds, and a foreign parameter node that stays in the tree, ignored.
    auto matrixTree = instrumentNode ("NOTEMATRIX");
    // A ValueTree is a handle to shared data. This one goes on showing the node's contents after
    // the instrument is built, provided the instrument appends to the existing list instead of
    // replacing it.
    juce::ValueTree list ("INSTRUMENTPARAMETERS");
    list.appendChild (juce::ValueTree ("INSTRUMENTPARAMETER", { { "parameterId", "Foreign" } }), nullptr);
    matrixTree.appendChild (list, nullptr);
    auto matrix = createInstrument (matrixTree, sceneFlags);
    ASSERT_NE (std::dynamic_pointer_cast<NoteMatrix> (matrix), nullptr);
    EXPECT_EQ (matrixTree["Name"].toString(), "Note Matrix");
    ASSERT_EQ (list.getNumChildren(), 3);
    EXPECT_EQ (list.getChild (0)["parameterId"].toString(), "Foreign");
    EXPECT_EQ (list.getChild (1)["parameterId"].toString(), "Velocity");
    EXPECT_EQ (list.getChild (2)["parameterId"].toString(), "NoteLength");
    EXPECT_EQ ((double) list.getChild (2)["OutputMin"], 50.0);
    EXPECT_EQ ((double) list.getChild (2)["OutputMax"], 3000.0);
    // The tree holds three parameter nodes but the instrument holds two, so positions in the two
    // lists do not correspond.
    EXPECT_EQ (matrix->getParameters().size(), 2u);

    auto legacyTree = instrumentNode ("NOTEMATRIXLEGACY");
    auto legacy = createInstrument (legacyTree, sceneFlags);
    ASSERT_NE (std::dynamic_pointer_cast<NoteMatrixLegacy> (legacy), nullptr);
    EXPECT_EQ (legacyTree["Name"].toString(), "Note Matrix (Legacy)");
    EXPECT_TRUE (legacy->getParameters().empty());

    // Types are matched exactly, including case, and a type without a match gives null, not a
    // default kind.
    for (auto* type : { "", "chordmachine", "PIANO" })
    {
        auto other = instrumentNode (type);
        EXPECT_EQ (createInstrument (other, sceneFlags), nullptr) << type;
    }
}

TEST_F (InstrumentTest, ScenesBuildInstrumentsByTypeAndMatchThemToTheirNodes)
{
    ArrangementManager::getInstance();   // registers the makers

    auto tree = sceneNode();
    auto list = tree.getChildWithName ("INSTRUMENTLIST");
    for (auto* type : { "CHORDMACHINE", "UNKNOWN", "NOTEMATRIX" })
        list.appendChild (instrumentNode (type), nullptr);

    Scene scene (tree);
    // Three nodes give two instruments, so from here on the indices differ: the note matrix is
    // node 2 but instrument 1.
    ASSERT_EQ (scene.getNumInstruments(), 2);
    EXPECT_NE (std::dynamic_pointer_cast<ChordMachine> (scene.getInstrument (0)), nullptr);
    EXPECT_NE (std::dynamic_pointer_cast<NoteMatrix> (scene.getInstrument (1)), nullptr);

    // An added unknown node builds nothing; a legacy matrix is built in its place.
    list.addChild (instrumentNode ("OTHER"), 1, nullptr);
    EXPECT_EQ (scene.getNumInstruments(), 2);
    // The nodes are now legacy, CHORDMACHINE, OTHER, UNKNOWN, NOTEMATRIX. Instruments 0, 1 and 2
    // belong to nodes 0, 1 and 4.
    list.addChild (instrumentNode ("NOTEMATRIXLEGACY"), 0, nullptr);
    ASSERT_EQ (scene.getNumInstruments(), 3);
    EXPECT_NE (std::dynamic_pointer_cast<NoteMatrixLegacy> (scene.getInstrument (0)), nullptr);

    // Removing the unknown nodes removes no instrument; removing the note matrix removes it.
    std::weak_ptr<Instrument> matrix = scene.getInstrument (2);
    // OTHER is node 2 while the note matrix is instrument 2. Code that used the node's index to
    // choose the instrument would drop the matrix here, and again for UNKNOWN, which then moves up
    // to node 2.
    list.removeChild (list.getChildWithProperty ("Type", "OTHER"), nullptr);
    list.removeChild (list.getChildWithProperty ("Type", "UNKNOWN"), nullptr);
    EXPECT_EQ (scene.getNumInstruments(), 3);
    list.removeChild (list.getChildWithProperty ("Type", "NOTEMATRIX"), nullptr);
    ASSERT_EQ (scene.getNumInstruments(), 2);
    EXPECT_NE (std::dynamic_pointer_cast<NoteMatrixLegacy> (scene.getInstrument (0)), nullptr);
    EXPECT_NE (std::dynamic_pointer_cast<ChordMachine> (scene.getInstrument (1)), nullptr);
    // The scene lets go of the instrument at once but its destruction comes later, so messages are
    // pumped until the last reference is gone.
    EXPECT_TRUE (pumpUntil ([&] { return matrix.expired(); }, 5000));
}

TEST_F (InstrumentTest, ParametersMapTheirOwnMovementWithThreeTimesTheWarp)
{
    auto tree = instrumentNode ("CHORDMACHINE");
    auto machine = createInstrument (tree, sceneFlags);
    auto velocity = machine->getParameter ("Velocity");
    ASSERT_NE (velocity, nullptr);

    auto node = tree.getChildWithName ("INSTRUMENTPARAMETERS").getChildWithProperty ("parameterId", "Velocity");
    node.setProperty ("WarpFactor", 1.0, nullptr);
    // The node keeps the value as set, 1.0, while the mapper works with three times that.
    EXPECT_FLOAT_EQ (velocity->getRange().WarpFactor.load(), 3.0f);
    node.setProperty ("InputMin", 0.2, nullptr);
    node.setProperty ("InputMax", 0.8, nullptr);
    EXPECT_NEAR (velocity->getRange().inputRange.load(), 0.6f, 1.0e-6f);

    std::vector<float> changes;
    velocity->onValueChanged = [&] (float v) { changes.push_back (v); };

    // A separate mapper with the same ranges supplies the expected numbers. Its warp is set
    // directly, so it must be given the tripled value.
    RangeMapper expected;
    expected.setRanges (0.2f, 0.8f, 0.0f, 127.0f);
    expected.WarpFactor = 3.0f;

    velocity->movementInputReceived (velocity->getCombination(), 0.5f);
    EXPECT_FLOAT_EQ (velocity->getCurrentValue(), expected.map (0.5f));

    // Another combination's value and a value that is not a number change nothing.
    auto spread = machine->getParameter ("NoteSpread");
    velocity->movementInputReceived (spread->getCombination(), 0.8f);
    velocity->movementInputReceived (velocity->getCombination(), std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (velocity->getCurrentValue(), expected.map (0.5f));
    // A single entry shows that the two ignored calls did not reach the callback either.
    EXPECT_EQ (changes, (std::vector<float> { expected.map (0.5f) }));
    EXPECT_FALSE (velocity->isDriven());

    // The selected parameter feeds the signal display.
    node.sendPropertyChangeMessage ("SelectedAsCurrentMovementSignalSource");
    // 0.8 is the top of the input range, so the output is exactly 127 whatever the warp. The
    // monitor's input side gets the raw 0.8.
    velocity->movementInputReceived (velocity->getCombination(), 0.8f);
    EXPECT_FLOAT_EQ (SignalMonitor::getInstance().latestMovementInput.load(), 0.8f);
    // The output history is filled later than the input value, so this waits. The index was reset
    // to 0 in SetUp, and 1 means one stored output.
    EXPECT_TRUE (pumpUntil ([] { return SignalMonitor::getInstance().getWriteIndex() == 1; }, 2000));
    EXPECT_FLOAT_EQ (SignalMonitor::getInstance().getOutputHistory().back(), 127.0f);
    // The vector was declared after the machine and is destroyed before it, so the callback must
    // not keep its reference to it.
    velocity->onValueChanged = nullptr;
}

TEST_F (InstrumentTest, TheGateFollowsMuteSoloAndGlobalMuteAndTheSceneRuleFollowsTheScene)
{
    auto tree = instrumentNode ("NOTEMATRIXLEGACY");
    auto instrument = createInstrument (tree, sceneFlags);

    // The cases describe one rule: the gate is open when the instrument is not muted, global mute
    // is off, and either nothing is soloed or this instrument is. A mute therefore beats the
    // instrument's own solo.
    struct Case { bool mute, solo, globalMute; int soloCount; bool open; };
    const Case cases[] = {
        { false, false, false, 0, true },
        { true,  false, false, 0, false },
        { false, false, false, 1, false },
        { false, true,  false, 1, true },
        { true,  true,  false, 1, false },
        { false, true,  true,  0, false },
        { false, false, true,  0, false },
    };

    for (auto& c : cases)
    {
        tree.setProperty ("Mute", c.mute, nullptr);
        tree.setProperty ("Solo", c.solo, nullptr);
        globalMuteEnabled = c.globalMute;
        // Written after the Solo property, so the case's number replaces anything that the
        // property change did to the count.
        globalSoloCount = c.soloCount;
        EXPECT_EQ (instrument->gateIsOpen(), c.open) << c.mute << c.solo << c.globalMute << c.soloCount;
    }

    globalMuteEnabled = false;
    globalSoloCount = 0;

    // An inactive global scene plays unless the current scene ignores global scenes.
    auto current = std::make_shared<SceneActivity>();
    current->active = true;
    setCurrentSceneActivity (current);
    sceneFlags->active = false;
    EXPECT_FALSE (instrument->isScenePlaying());
    sceneFlags->isGlobal = true;
    EXPECT_TRUE (instrument->isScenePlaying());
    current->ignoresGlobalScenes = true;
    EXPECT_FALSE (instrument->isScenePlaying());

    auto orphanTree = instrumentNode ("NOTEMATRIX");
    // An instrument without a scene counts as not playing.
    EXPECT_FALSE (createInstrument (orphanTree, nullptr)->isScenePlaying());
}

TEST_F (InstrumentTest, ChannelsAreLimitedBeforeTheyBecomeStatusBytes)
{
    // Stored channels run from 1 to 16 and may be of any var type. Limiting has to come before
    // narrowing to int: the low 32 bits of 1 << 40 are all zero, so a narrowed value would end up
    // as channel 1 instead of 16.
    struct Case { juce::var stored; int channel; };
    const Case cases[] = {
        { 0, 1 }, { 1, 1 }, { 16, 16 }, { 20, 16 }, { -5, 1 },
        { std::numeric_limits<int>::min(), 1 }, { (juce::int64) 1 << 40, 16 },
        { std::numeric_limits<double>::quiet_NaN(), 1 }, { "7", 7 }, { juce::var(), 1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (Instrument::channelFromVar (c.stored), c.channel) << c.stored.toString();
}

//==============================================================================
TEST_F (InstrumentTest, AfterRemovalNoCombinationOfAnyKindCallsBack)
{
    auto device = addFakeDevice (1, InputKind::event);

    for (auto* type : { "CHORDMACHINE", "NOTEMATRIX", "NOTEMATRIXLEGACY" })
    {
        // Every combination of the instrument (chords, melodies, parameters, rows ...)
        // listens to the same event input.
        auto tree = instrumentNode (type);
        auto instrument = createInstrument (tree, sceneFlags);
        juce::Array<juce::ValueTree> combinations;
        // A std::function, because the lambda has to call itself by name to reach combinations at
        // any depth.
        std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& t)
        {
            for (auto child : t)
            {
                if (child.hasType ("INPUTCOMBINATION"))
                    combinations.addIfNotAlreadyThere (child);
                collect (child);
            }
        };
        collect (tree);

        // Fixed counts make sure the walk really found the combinations; with an empty list the
        // silence checked below would prove nothing.
        const int expected = juce::String (type) == "CHORDMACHINE" ? 14 : juce::String (type) == "NOTEMATRIX" ? 14 : 3;
        ASSERT_EQ (combinations.size(), expected) << type;

        for (auto c : combinations)
            InputCombination::addDeviceInput (c, device->getUniqueId(), "input0", InputKind::event);
        ASSERT_TRUE (waitForDeviceJobs());

        std::weak_ptr<Instrument> weak = instrument;
        // The test gives up its own strong reference here and keeps only the weak one, so it does
        // not hold the instrument alive.
        SafeDeleter::getInstance()->scheduleForDeletion (std::move (instrument));
        ASSERT_TRUE (waitForDeviceJobs());

        // Drops whatever the removal itself sent, so the port can only contain what the next input
        // value causes.
        midi->clearRecorded();
        device->setInputValue (FakeDevice::inputId (0), 1.0f);
        ASSERT_TRUE (waitForDeviceJobs());
        pump (50);
        EXPECT_TRUE (bytesAt ("Vorlet").empty()) << type;
        EXPECT_TRUE (pumpUntil ([&] { return weak.expired(); }, 5000)) << type;
        // Back to 0, so the 1.0 sent for the next kind is again a change.
        device->setInputValue (FakeDevice::inputId (0), 0.0f);
        ASSERT_TRUE (waitForDeviceJobs());
    }
}

TEST_F (InstrumentTest, ADeviceMovementPlaysAMelodyInTheActiveSceneAndLeavingItEndsTheNotes)
{
    auto device = addFakeDevice (1);

    // Two scenes; the first holds a note matrix whose first melody follows the device.
    auto first = sceneNode();
    first.setProperty ("Title", "Play", nullptr);
    auto matrixTree = instrumentNode ("NOTEMATRIX");
    // Channel 3 appears in the low four bits of the status byte as 2, hence 0x92, 0x82 and 0xb2
    // below.
    matrixTree.setProperty ("MidiChannel", 3, nullptr);
    first.getChildWithName ("INSTRUMENTLIST").appendChild (matrixTree, nullptr);

    juce::ValueTree arrangement ("ARRANGEMENT", { { "Name", "A" }, { "CurrentScene", 0 } });
    arrangement.appendChild (first, nullptr);
    // The empty second scene is there only to be switched to.
    arrangement.appendChild (sceneNode(), nullptr);
    juce::ValueTree root ("ARRANGEMENTMANAGER");
    root.appendChild (arrangement, nullptr);
    project.appendChild (root, nullptr);

    auto* arrangements = ArrangementManager::getInstance();
    arrangements->setValueTree (root);
    auto* scene = arrangements->getCurrentArrangement().getScene (0);
    ASSERT_NE (scene, nullptr);
    ASSERT_TRUE (scene->isActive());
    auto matrix = std::dynamic_pointer_cast<NoteMatrix> (scene->getInstrument (0));
    ASSERT_NE (matrix, nullptr);

    auto melody = matrixTree.getChildWithName ("MELODYLIST").getChild (0);
    // The notes are added as 67, 60, 64 but are expected as 60, 64, 67 for a rising movement, so
    // this order goes by pitch and not by entry.
    melody.setProperty ("NoteOrder", 3, nullptr);
    melody.setProperty ("NoteLengthInMs", 20, nullptr);
    for (int n : { 67, 60, 64 })
        melody.getChildWithName ("NOTES").appendChild (juce::ValueTree ("NOTE", { { "NoteNumber", n } }), nullptr);
    auto combination = melody.getChildWithName ("INPUTCOMBINATION");
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_EQ (matrix->getMelody (0).getCombination()->getNumIdentifiers(), 1);

    // The auditions of the three added notes.
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 6));
    // Six messages are three note-ons and three note-offs. They are dropped so that the next wait
    // for six counts only the notes played by the movement.
    midi->clearRecorded();

    // Four values for three notes: 0.0 and 0.1 lie in the first third and yield 60 only once, 0.5
    // yields 64 and 0.9 yields 67.
    for (float v : { 0.0f, 0.1f, 0.5f, 0.9f })
    {
        device->setInputValue (FakeDevice::inputId (0), v);
        ASSERT_TRUE (waitForDeviceJobs());
    }

    // Each note once, on channel 3, each with its note-off.
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 6));
    // Leaves time for a surplus seventh message to arrive and fail the comparison.
    pump (50);
    std::vector<MidiBytes> ons, offs;
    // Ons and offs are compared separately because a note's end may fall before or after the next
    // note's start, depending on timing. Anything other than 0x92 lands among the offs, so a stray
    // message is noticed too.
    for (auto& b : bytesAt ("Vorlet"))
        (b[0] == 0x92 ? ons : offs).push_back (b);
    EXPECT_EQ (ons, (std::vector<MidiBytes> { midiBytes ({ 0x92, 60, 100 }), midiBytes ({ 0x92, 64, 100 }),
                                              midiBytes ({ 0x92, 67, 100 }) }));
    EXPECT_EQ (offs, (std::vector<MidiBytes> { midiBytes ({ 0x82, 60, 0 }), midiBytes ({ 0x82, 64, 0 }),
                                               midiBytes ({ 0x82, 67, 0 }) }));

    // Switching to the second scene ends the matrix's notes, once.
    midi->clearRecorded();
    arrangements->getCurrentArrangement().setCurrentActiveScene (1);
    ASSERT_TRUE (pumpUntil ([&] { return ! scene->isActive(); }, 2000));
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 1));
    // Controller 123 is MIDI's All Notes Off, here on channel 3.
    EXPECT_EQ (bytesAt ("Vorlet"), (std::vector<MidiBytes> { midiBytes ({ 0xb2, 123, 0 }) }));

    // Now the scene is not playing: movements play nothing.
    midi->clearRecorded();
    // The last value was 0.9, so 0.1 would select a different note and be heard if the scene were
    // still playing.
    device->setInputValue (FakeDevice::inputId (0), 0.1f);
    ASSERT_TRUE (waitForDeviceJobs());
    pump (50);
    EXPECT_TRUE (bytesAt ("Vorlet").empty());
}
