/*
 * Drives MappingOutput through its ValueTree and checks what reaches the output devices that
 * belong to its child nodes. A typical test registers a RecordingOutputKind, builds a tree,
 * constructs a MappingOutput on it, then edits the tree or sends values and reads back what the
 * devices recorded. The kind has to be registered before the output is constructed, because a
 * child whose type has no kind gets an entry without a device. The solo count, global mute and
 * last MIDI channel are process-wide globals, so the fixture resets them after each test. Tests
 * that involve the device thread wait with pumpUntil or waitForDeviceJobs before reading results.
 */
#include "support/DeviceTestSupport.h"
#include "support/OutputTestSupport.h"
#include "support/ScriptedPrompts.h"

#include "devices/MidiOutputChoices.h"
#include "model/ApplicationHooks.h"
#include "model/EngineValues.h"
#include "model/MappingOutput.h"

#include <thread>

using namespace vorlet::test;

namespace
{
    // Child type for tests about gating and device lifetime, where MIDI properties would only get
    // in the way. It gets devices through a local RecordingOutputKind.
    const juce::Identifier testOutput { "TESTOUTPUT" };

    /** Answers the engine's settings from a tree while it exists. */
    struct SettingsScope
    {
        // The reader captures this, so the scope must stay at one address while it is installed. A
        // key that was never set reads as a void var.
        SettingsScope()  { ApplicationHooks::setSettingsReader ([this] (const juce::Identifier& k) { return values[k]; }); }
        // The destructor body runs before the members are destroyed, so the reader is gone before
        // the values it refers to.
        ~SettingsScope() { ApplicationHooks::setSettingsReader ({}); }
        // Looked up on each read, so a test can change a setting between two constructions without
        // installing a new reader.
        juce::NamedValueSet values;
    };

    /** Restores the engine-wide values a test changes. */
    struct EngineValuesScope
    {
        ~EngineValuesScope()
        {
            globalSoloCount = 0;
            globalMuteEnabled = false;
            lastUsedMidiChannel = 1;
        }
    };

    // Both flags are written even when false, so the gate starts from known values.
    juce::ValueTree child (const juce::Identifier& type, bool mute = false, bool solo = false)
    {
        juce::ValueTree c (type);
        c.setProperty ("Mute", mute, nullptr);
        c.setProperty ("Solo", solo, nullptr);
        return c;
    }

    class MappingOutputTest : public DeviceThreadTest
    {
    protected:
        // Runs even when an ASSERT has ended the test body early, so changed globals don't leak
        // into the next test.
        void TearDown() override
        {
            globalSoloCount = 0;
            globalMuteEnabled = false;
            lastUsedMidiChannel = 1;
            DeviceThreadTest::TearDown();
        }
    };
}

// Starts from a node holding one unregistered and one registered property. The expected list lacks
// Foreign, keeps OutputValue in front with its 64, and has the missing properties appended after
// it.
TEST_F (MappingOutputTest, ANewNodeGetsTheRegisteredPropertiesInOrder)
{
    juce::ValueTree tree ("MAPPINGOUTPUT");
    tree.setProperty ("Foreign", 3, nullptr);
    tree.setProperty ("OutputValue", 64, nullptr);

    // ValueTree is a handle to shared data, so later writes through tree also reach this object.
    auto first = std::make_shared<MappingOutput> (tree);
    // An empty node shows the default, an output value of 1, and gives a second id to compare
    // with.
    auto second = std::make_shared<MappingOutput> (juce::ValueTree ("MAPPINGOUTPUT"));

    const auto& node = first->getValueTree();
    juce::StringArray names;
    for (int i = 0; i < node.getNumProperties(); ++i)
        names.add (node.getPropertyName (i).toString());

    EXPECT_EQ (names.joinIntoString (","),
               "OutputValue,UniqueId,LabelColour,Mute,Solo,Name,Initialiser,ExitMessage,ViewIsExpanded");
    EXPECT_EQ (first->getOutputValue(), 64.0);
    EXPECT_EQ (second->getOutputValue(), 1.0);
    EXPECT_NE (first->getUniqueId(), second->getUniqueId());
    EXPECT_EQ (first->getUniqueId(), (juce::int64) node["UniqueId"]);
    EXPECT_EQ (node["LabelColour"].toString().length(), 8);
    EXPECT_EQ (first->getNumReceivePorts(), 1);
    EXPECT_EQ (first->getNumSendPorts(), 0);
    EXPECT_FALSE (first->isInitialiser());

    // Set after construction: the getters must follow the live tree, not a copy taken when the
    // object was built.
    tree.setProperty ("Initialiser", true, nullptr);
    tree.setProperty ("ExitMessage", true, nullptr);
    EXPECT_TRUE (first->isInitialiser());
    EXPECT_TRUE (first->isExitMessage());
}

TEST_F (MappingOutputTest, GateFollowsMuteSoloAndGlobalMute)
{
    RecordingOutputKind kind (testOutput);

    // Flags: mapping output mute/solo, A's mute/solo, B's solo, solo count, global mute;
    // B ignores the global mute (as a global-mute output does).
    struct Case { bool outMute, outSolo, aMute, aSolo, bSolo; int soloCount; bool globalMute; bool aSends, bSends; };
    // A device sends when four conditions hold: the output is unmuted, the device is unmuted, the
    // solo count is 0 or the output or device is soloed, and global mute is off or ignored by the
    // device. In the last row A passes the solo condition but is stopped by global mute, while B
    // ignores global mute but has no solo while the count is 1, so neither sends.
    const Case cases[] = {
        // no solo anywhere: every unmuted device
        { false, false, false, false, false, 0, false, true,  true  },
        { true,  false, false, false, false, 0, false, false, false },   // output muted
        { true,  true,  false, true,  true,  1, false, false, false },   // muted beats every solo
        { false, false, true,  false, false, 0, false, false, true  },   // A muted
        { false, false, false, true,  false, 0, false, true,  true  },   // a device's solo alone starts no solo
        // solo active elsewhere
        { false, false, false, false, false, 1, false, false, false },   // nothing soloed here
        { false, false, false, true,  false, 1, false, true,  false },   // only the soloed device
        { false, false, false, false, true,  2, false, false, true  },
        { false, true,  false, false, false, 1, false, true,  true  },   // soloed output: all unmuted
        { false, true,  true,  false, false, 1, false, false, true  },
        { false, false, true,  true,  false, 1, false, false, false },   // soloed but muted
        // global mute: only devices that ignore it
        { false, false, false, false, false, 0, true,  false, true  },
        { false, true,  false, false, false, 1, true,  false, true  },
        { false, false, false, true,  false, 1, true,  false, false },   // B not soloed under solo
    };

    juce::ValueTree tree ("MAPPINGOUTPUT");
    tree.appendChild (child (testOutput), nullptr);
    tree.appendChild (child (testOutput), nullptr);
    auto output = std::make_shared<MappingOutput> (tree);

    auto devices = kind.built();
    // Stops the test before the indexing below. The devices are taken to be in child order, A
    // first.
    ASSERT_EQ (devices.size(), 2u);
    devices[1]->ignoreGlobalMute = true;

    int row = 0;
    for (auto& c : cases)
    {
        // One output serves all rows. Each row rewrites every flag in the table, so nothing
        // carries over from the row before; B's own mute stays false throughout.
        tree.setProperty ("Mute", c.outMute, nullptr);
        tree.setProperty ("Solo", c.outSolo, nullptr);
        tree.getChild (0).setProperty ("Mute", c.aMute, nullptr);
        tree.getChild (0).setProperty ("Solo", c.aSolo, nullptr);
        tree.getChild (1).setProperty ("Solo", c.bSolo, nullptr);
        // Set by hand, independently of the Solo properties, which lets a row combine a soloed
        // device with a count of 0.
        globalSoloCount = c.soloCount;
        globalMuteEnabled = c.globalMute;

        // Cleared after the flags change, so the counts below cover only this row's send.
        devices[0]->clear();
        devices[1]->clear();
        // Called directly on the test thread, so the recorded values can be read as soon as it
        // returns.
        output->handleReceivedValue (0.25f);

        EXPECT_EQ (devices[0]->getNumValues(), c.aSends ? 1 : 0) << "row " << row;
        EXPECT_EQ (devices[1]->getNumValues(), c.bSends ? 1 : 0) << "row " << row;
        ++row;
    }
}

TEST_F (MappingOutputTest, GlobalMuteLetsOnlyTheGlobalMuteOutputSwitchItOff)
{
    RecordingOutputKind midi (OutputDeviceIds::MIDIOUTPUT, midiOutputDefaults());
    // The lambda holds its own handle to the same project data, so a change made through the
    // provider shows up in project below.
    ApplicationHooks::setProjectTreeProvider ([p = project] { return p; });
    project.setProperty ("GlobalMute", true, nullptr);
    // Both are needed: the gate works from the global flag, while the wait below watches the
    // project property.
    globalMuteEnabled = true;

    juce::ValueTree tree ("MAPPINGOUTPUT");
    tree.appendChild (juce::ValueTree (OutputDeviceIds::MIDIOUTPUT), nullptr);
    tree.appendChild (juce::ValueTree (OutputDeviceIds::GLOBALMUTEOUTPUT), nullptr);
    auto output = std::make_shared<MappingOutput> (tree);

    // Through the receive port, on the device-manager thread.
    ASSERT_TRUE (runOnDeviceThread ([&] { output->getReceivePort (0)->deliver (0.0f); }));
    // The property may change only after deliver has returned, so the message loop is run for up
    // to 2000 ms.
    EXPECT_TRUE (pumpUntil ([&] { return ! (bool) project["GlobalMute"]; }, 2000));
    // The MIDI child stands first and still gets nothing, so the value 0 passed only to the output
    // that switches global mute off.
    EXPECT_EQ (midi.latest()->getNumValues(), 0);

    ApplicationHooks::setProjectTreeProvider ({});
}

TEST_F (MappingOutputTest, SettingMuteOnOneOutputStopsItAtOnceWhileItsSiblingsSend)
{
    RecordingOutputKind kind (testOutput);
    juce::ValueTree tree ("MAPPINGOUTPUT");
    for (int i = 0; i < 3; ++i)
        tree.appendChild (child (testOutput), nullptr);
    auto output = std::make_shared<MappingOutput> (tree);
    auto devices = kind.built();

    output->handleReceivedValue (1.0f);
    // No pumping between the edit and the next send: the new mute must already hold for the call
    // that follows. Device 1 therefore keeps only 1.0, while its siblings record both values.
    tree.getChild (1).setProperty ("Mute", true, nullptr);
    output->handleReceivedValue (2.0f);

    EXPECT_EQ (devices[0]->getValues(), (std::vector<float> { 1.0f, 2.0f }));
    EXPECT_EQ (devices[1]->getValues(), (std::vector<float> { 1.0f }));
    EXPECT_EQ (devices[2]->getValues(), (std::vector<float> { 1.0f, 2.0f }));
}

TEST_F (MappingOutputTest, DevicesAreMatchedToTheirChildNodesAcrossRemovalUndoAndReorder)
{
    RecordingOutputKind kind (testOutput);
    juce::UndoManager undo;

    // A child of a type nobody builds stands in front (it keeps an empty entry).
    juce::ValueTree tree ("MAPPINGOUTPUT");
    tree.appendChild (juce::ValueTree ("UNKNOWNOUTPUT"), nullptr);
    tree.appendChild (child (testOutput), nullptr);
    tree.appendChild (child (testOutput), nullptr);
    auto output = std::make_shared<MappingOutput> (tree);

    auto first = output->getOutputDeviceForNode (tree.getChild (1));
    auto second = output->getOutputDeviceForNode (tree.getChild (2));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Entries run parallel to the children, so the unknown type still takes index 0, with a null
    // device.
    EXPECT_EQ (output->getNumOutputEntries(), 3);
    EXPECT_EQ (output->getOutputDevice (0), nullptr);

    // Removing the unknown child removes no device.
    tree.removeChild (0, &undo);
    // The children have moved from indices 1 and 2 to 0 and 1, and the lookup by node must still
    // find the same devices.
    EXPECT_EQ (output->getOutputDeviceForNode (tree.getChild (0)), first);
    EXPECT_EQ (output->getOutputDeviceForNode (tree.getChild (1)), second);

    // Remove the first real child, undo, remove again: each time its own device goes.
    undo.beginNewTransaction();
    auto firstNode = tree.getChild (0);
    tree.removeChild (0, &undo);
    EXPECT_EQ (output->getNumOutputEntries(), 1);
    EXPECT_EQ (output->getOutputDevice (0), second);

    undo.undo();
    // Undo puts back the same node, not a copy, so a new device has to be matched to a node that
    // was seen before.
    ASSERT_EQ (tree.getChild (0), firstNode);
    EXPECT_EQ (output->getNumOutputEntries(), 2);
    auto rebuilt = output->getOutputDevice (0);
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_NE (rebuilt, first);                 // a new device for the restored node
    EXPECT_EQ (output->getOutputDevice (1), second);

    undo.beginNewTransaction();
    tree.removeChild (0, &undo);
    EXPECT_EQ (output->getNumOutputEntries(), 1);
    EXPECT_EQ (output->getOutputDevice (0), second);

    // A moved child keeps its device, and sends follow the child order.
    undo.undo();
    auto restored = output->getOutputDevice (0);
    // Turns the order restored, second into second, restored. Passing no undo manager keeps the
    // move out of the history.
    tree.moveChild (1, 0, nullptr);
    EXPECT_EQ (output->getOutputDevice (0), second);
    EXPECT_EQ (output->getOutputDevice (1), restored);
    // Removing index 0 must now take away second. Entries left in their old order would lose the
    // restored device instead.
    tree.removeChild (0, nullptr);
    EXPECT_EQ (output->getOutputDevice (0), restored);
}

TEST_F (MappingOutputTest, ARemovedOutputIsPreparedOnTheDeviceThreadAndReleasedOnTheMessageThread)
{
    RecordingOutputKind kind (testOutput);
    juce::ValueTree tree ("MAPPINGOUTPUT");
    tree.appendChild (child (testOutput), nullptr);
    auto output = std::make_shared<MappingOutput> (tree);

    // A weak pointer, so the test itself doesn't keep the device alive and can see when it is
    // released.
    std::weak_ptr<RecordingOutputDevice> weak = kind.latest();
    // The counter is shared by all recording devices, so only the difference from this point means
    // anything.
    const int destroyedBefore = RecordingOutputDevice::numDestroyed.load();

    tree.removeChild (0, nullptr);
    // The release comes after the removal call and needs the message loop to run, hence pumping
    // instead of a direct check.
    EXPECT_TRUE (pumpUntil ([&] { return weak.expired(); }, 2000));
    EXPECT_EQ (RecordingOutputDevice::numDestroyed.load(), destroyedBefore + 1);
}

TEST_F (MappingOutputTest, RemovingAnOutputWhileValuesFlowEndsItsSendsCleanly)
{
    RecordingOutputKind kind (testOutput);
    juce::ValueTree tree ("MAPPINGOUTPUT");
    tree.appendChild (child (testOutput), nullptr);
    tree.appendChild (child (testOutput), nullptr);
    auto output = std::make_shared<MappingOutput> (tree);
    auto devices = kind.built();
    std::weak_ptr<RecordingOutputDevice> removedWeak = devices[0];
    // Drops the test's strong references; otherwise removedWeak could not expire.
    devices.clear();

    // The device-manager thread keeps sending while the message thread edits.
    std::atomic<bool> stop { false };
    std::atomic<int> sent { 0 };
    // Each run sends one value and queues itself again until stop is set, so sends keep
    // overlapping the edits below. It captures locals by reference, so the last run must end
    // before this test returns.
    std::function<void()> pumpValues = [&]
    {
        output->handleReceivedValue ((float) sent.fetch_add (1));
        if (! stop.load())
            manager->callOnDeviceThread (pumpValues);
    };
    manager->callOnDeviceThread (pumpValues);
    // Makes sure the sending is well under way before the first edit.
    EXPECT_TRUE (pumpUntil ([&] { return sent.load() > 50; }, 3000));

    // Mixes flag changes with adding and removing a last child, so children 0 and 1 keep their
    // places. The final turn, i = 19, leaves both flags false, since 19 % 2 and 19 % 3 are both 1.
    for (int i = 0; i < 20; ++i)
    {
        tree.getChild (0).setProperty ("Mute", (i % 2) == 0, nullptr);
        tree.setProperty ("Solo", (i % 3) == 0, nullptr);
        tree.appendChild (child (testOutput), nullptr);
        tree.removeChild (tree.getNumChildren() - 1, nullptr);
        pump (1);
    }

    tree.removeChild (0, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return removedWeak.expired(); }, 3000));

    // After the removal the survivor still receives values.
    auto survivor = kind.built();
    ASSERT_FALSE (survivor.empty());
    // Counted after the removal, so the ten further values can't be ones sent before it.
    const int before = survivor[0]->getNumValues();
    EXPECT_TRUE (pumpUntil ([&] { return survivor[0]->getNumValues() > before + 10; }, 3000));

    stop = true;
    // Two waits, because a run that read stop just before it was set queues one more run behind
    // the first wait's job. The second wait covers that one.
    waitForDeviceJobs();
    waitForDeviceJobs();
}

TEST_F (MappingOutputTest, SendMessageButtonSendsTheOutputValueOnTheDeviceThreadUnlessMuted)
{
    RecordingOutputKind kind (testOutput);
    juce::ValueTree tree ("MAPPINGOUTPUT");
    tree.setProperty ("OutputValue", 42, nullptr);
    tree.appendChild (child (testOutput), nullptr);
    auto output = std::make_shared<MappingOutput> (tree);
    auto device = kind.latest();

    // Notifies the tree's listeners without storing a property, so the name acts as a button press
    // and hasProperty stays false.
    tree.sendPropertyChangeMessage ("SendMessageButtonPressed");
    ASSERT_TRUE (waitForDeviceJobs());
    ASSERT_EQ (device->getNumValues(), 1);
    EXPECT_EQ (device->getSent()[0].value, 42.0f);
    // Shows that the send was handed over to another thread and not made inside the notification.
    EXPECT_NE (device->getSent()[0].thread, std::this_thread::get_id());
    EXPECT_FALSE (tree.hasProperty ("SendMessageButtonPressed"));

    tree.setProperty ("Mute", true, nullptr);
    tree.sendPropertyChangeMessage ("SendMessageButtonPressed");
    ASSERT_TRUE (waitForDeviceJobs());
    // Still the one value from the first press: the muted press adds nothing.
    EXPECT_EQ (device->getNumValues(), 1);

    // A job queued for an output that is gone does nothing. The thread is held while the
    // job is queued and the output goes, since it would otherwise run the job at once.
    tree.setProperty ("Mute", false, nullptr);
    {
        DeviceThreadGate gate (*manager);
        tree.sendPropertyChangeMessage ("SendMessageButtonPressed");
        // Gives up the test's reference while the job is still waiting. The device is held
        // separately, so its count can be read afterwards.
        output.reset();
        pump (20);
    }
    // The gate's scope has ended, so the held thread can now run the queued job; the count must
    // not move.
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (device->getNumValues(), 1);
}

TEST_F (MappingOutputTest, PrepareForRemovalReachesEveryDeviceInOrder)
{
    RecordingOutputKind kind (testOutput);
    juce::ValueTree tree ("MAPPINGOUTPUT");
    tree.appendChild (child (testOutput), nullptr);
    tree.appendChild (child (testOutput), nullptr);
    auto output = std::make_shared<MappingOutput> (tree);
    // Keeps the devices alive past their output, so their counters can still be read.
    auto devices = kind.built();

    std::weak_ptr<MappingOutput> weak = output;
    // Hands over the test's only strong reference, so weak expires once the deleter lets go.
    SafeDeleter::getInstance()->scheduleForDeletion (std::move (output));

    // Exactly one call per device is expected; a second call would make the comparison with 1
    // fail.
    EXPECT_TRUE (pumpUntil ([&] { return devices[0]->prepareCount.load() == 1 && devices[1]->prepareCount.load() == 1; }, 3000));
    EXPECT_TRUE (pumpUntil ([&] { return weak.expired(); }, 3000));
}

TEST_F (MappingOutputTest, CanBeInitialiserOrExitMessageRefusesSceneSwitches)
{
    ScriptedPrompts prompts;

    juce::ValueTree plain ("MAPPINGOUTPUT");
    plain.appendChild (juce::ValueTree ("MIDIOUTPUT"), nullptr);
    // Works on the bare tree, with no MappingOutput built, and an allowed node must raise no
    // prompt.
    EXPECT_TRUE (MappingOutput::canBeInitialiserOrExitMessage (plain));
    EXPECT_EQ (prompts.numShown(), 0u);

    juce::ValueTree withSwitch ("MAPPINGOUTPUT");
    withSwitch.appendChild (juce::ValueTree ("MIDIOUTPUT"), nullptr);
    // The switch stands second, so a check of the first child alone would miss it.
    withSwitch.appendChild (juce::ValueTree ("SCENESWITCHOUTPUT"), nullptr);
    EXPECT_FALSE (MappingOutput::canBeInitialiserOrExitMessage (withSwitch));

    auto shown = prompts.messages();
    ASSERT_EQ (shown.size(), 1u);
    // Title and text are compared word for word, so rewording the prompt means changing them here
    // too.
    EXPECT_EQ (shown[0].title, "Scene Switches can't be Initialisers or Exit Messages");
    EXPECT_EQ (shown[0].text, "One of the items in your mapping output is a scene switch - these can't be made "
                              "initialisers or exit messages. Please remove the scene switch and try again");
}

//==============================================================================
namespace
{
    /** ARRANGEMENT > SCENE x2 > MAPPINGOUTPUTLIST. */
    struct ArrangementFixture
    {
        // Two scenes, so a test can put used controllers in one scene and the new output in
        // another.
        ArrangementFixture()
        {
            for (int i = 0; i < 2; ++i)
            {
                juce::ValueTree scene ("SCENE");
                scene.appendChild (juce::ValueTree ("MAPPINGOUTPUTLIST"), nullptr);
                arrangement.appendChild (scene, nullptr);
            }
        }

        // Returns a handle to the shared list, so appending through it changes the arrangement
        // itself.
        juce::ValueTree list (int scene) { return arrangement.getChild (scene).getChildWithName ("MAPPINGOUTPUTLIST"); }

        /** A mapping output node with one MIDI child of the given settings. */
        void addMidi (int scene, int messageType, int channel, int number)
        {
            // Creates nodes only, with no MappingOutput on them: they act as stored content for
            // the controller search.
            juce::ValueTree midi ("MIDIOUTPUT");
            midi.setProperty ("MessageType", messageType, nullptr);
            midi.setProperty ("Channel", channel, nullptr);
            midi.setProperty ("MIDINumber", number, nullptr);
            juce::ValueTree out ("MAPPINGOUTPUT");
            out.appendChild (midi, nullptr);
            list (scene).appendChild (out, nullptr);
        }

        /** Builds a new empty mapping output in scene 1 the way the scene does (node in its
            list, then the object) and returns its MIDI child. */
        juce::ValueTree addFreshOutput()
        {
            juce::ValueTree node ("MAPPINGOUTPUT");
            // The node must be in the arrangement before the object is built, because the free
            // controller is looked up during construction and a loose node would find none in use.
            list (1).appendChild (node, nullptr);
            outputs.push_back (std::make_shared<MappingOutput> (node));
            // Invalid when construction added no MIDI child, which depends on the initial content
            // setting.
            return node.getChildWithName ("MIDIOUTPUT");
        }

        juce::ValueTree arrangement { "ARRANGEMENT" };
        // Keeps the built outputs alive as long as the fixture, so a test can look at their
        // devices.
        std::vector<std::shared_ptr<MappingOutput>> outputs;
    };
}

TEST_F (MappingOutputTest, AFreshMidiOutputTakesTheLastChannelAndTheNextFreeController)
{
    SettingsScope settings;
    // The value 1 makes an empty output start with a MIDI child.
    settings.values.set ("MappingOutputInitialContent", 1);
    RecordingOutputKind midi (OutputDeviceIds::MIDIOUTPUT, midiOutputDefaults());
    ArrangementFixture f;

    // Controller numbers in use elsewhere in the arrangement: only control changes on the
    // same channel count.
    f.addMidi (0, 3, 1, 20);
    f.addMidi (0, 0, 1, 21);     // a note: does not count
    f.addMidi (0, 3, 2, 21);     // another channel
    f.addMidi (1, 3, 1, 22);

    // On channel 1 the numbers 20 and 22 are taken and 21 is not, so 21 is the first free one.
    auto a = f.addFreshOutput();
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ ((int) a["Channel"], 1);
    EXPECT_EQ ((int) a["MIDINumber"], 21);
    EXPECT_EQ ((int) a["MessageType"], 3);          // bound with the kind's defaults
    EXPECT_NE (f.outputs.back()->getOutputDevice (0), nullptr);

    // Each new output counts as used for the next search: with 21 now taken and 22 already in use,
    // 23 and then 24 follow.
    EXPECT_EQ ((int) f.addFreshOutput()["MIDINumber"], 23);
    EXPECT_EQ ((int) f.addFreshOutput()["MIDINumber"], 24);

    // Another channel starts from the top of the list again.
    lastUsedMidiChannel = 2;
    auto b = f.addFreshOutput();
    EXPECT_EQ ((int) b["Channel"], 2);
    // On channel 2 only 21 is in use, so the search stops at its first number, 20.
    EXPECT_EQ ((int) b["MIDINumber"], 20);
}

TEST_F (MappingOutputTest, TheFreshControllerRunsThroughTheListAndStartsAgainWhenAllAreUsed)
{
    ArrangementFixture f;
    // Takes 20 to 31 on channel 1, so the search has to move on to the next part of the list.
    for (int n = 20; n <= 31; ++n)
        f.addMidi (0, 3, 1, n);

    juce::ValueTree probe ("MIDIOUTPUT");
    juce::ValueTree out ("MAPPINGOUTPUT");
    out.appendChild (probe, nullptr);
    f.list (1).appendChild (out, nullptr);

    // After 31 the list goes on with 85. On channel 3 nothing is in use, so the same probe gets
    // 20.
    EXPECT_EQ (MappingOutput::chooseFreshMidiController (probe, 1), 85);
    EXPECT_EQ (MappingOutput::chooseFreshMidiController (probe, 3), 20);

    // Every offered number in use on channel 1: back to the first.
    for (int n : controllerChoices())
        if (n > 31)
            f.addMidi (0, 3, 1, n);
    // Added separately because the loop above takes only numbers over 31.
    for (int n : { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 })
        f.addMidi (1, 3, 1, n);
    // With no free number left, the result is one already in use, so callers can't rely on it
    // being unique.
    EXPECT_EQ (MappingOutput::chooseFreshMidiController (probe, 1), 20);

    // A MIDI output outside any arrangement collects nothing.
    juce::ValueTree loose ("MIDIOUTPUT");
    juce::ValueTree looseOut ("MAPPINGOUTPUT");
    looseOut.appendChild (loose, nullptr);
    EXPECT_EQ (MappingOutput::chooseFreshMidiController (loose, 1), 20);
}

TEST_F (MappingOutputTest, InitialContentFollowsTheSetting)
{
    SettingsScope settings;
    RecordingOutputKind midi (OutputDeviceIds::MIDIOUTPUT, midiOutputDefaults());

    struct Case { juce::var setting; juce::String expectedChild; };
    // Only 1 and 2 add a child. Zero, an unknown number and a missing setting add nothing, and the
    // text "2" counts as the number 2.
    const Case cases[] = { { 1, "MIDIOUTPUT" }, { 2, "OSCOUTPUT" }, { 0, "" }, { 7, "" }, { juce::var(), "" }, { "2", "OSCOUTPUT" } };

    for (auto& c : cases)
    {
        // Must be set before the construction below, which is when the setting is read.
        settings.values.set ("MappingOutputInitialContent", c.setting);
        auto output = std::make_shared<MappingOutput> (juce::ValueTree ("MAPPINGOUTPUT"));
        const auto& node = output->getValueTree();

        if (c.expectedChild.isEmpty())
            EXPECT_EQ (node.getNumChildren(), 0) << c.setting.toString();
        else
        {
            ASSERT_EQ (node.getNumChildren(), 1) << c.setting.toString();
            EXPECT_EQ (node.getChild (0).getType().toString(), c.expectedChild);
            // Counts entries, not devices: this test registers no kind for OSCOUTPUT, yet that
            // child has an entry too.
            EXPECT_EQ (output->getNumOutputEntries(), 1);
        }
    }

    // A node that already has content (here: one property) gets nothing added, and
    // without settings nothing is added either.
    settings.values.set ("MappingOutputInitialContent", 1);
    juce::ValueTree stored ("MAPPINGOUTPUT");
    stored.setProperty ("Name", "kept", nullptr);
    // The setting would add a MIDI child to an empty node; the single Name property is enough to
    // prevent that.
    auto keeps = std::make_shared<MappingOutput> (stored);
    EXPECT_EQ (stored.getNumChildren(), 0);

    ApplicationHooks::setSettingsReader ({});
    auto plain = std::make_shared<MappingOutput> (juce::ValueTree ("MAPPINGOUTPUT"));
    EXPECT_EQ (plain->getValueTree().getNumChildren(), 0);
}

TEST_F (MappingOutputTest, AMidiOutputLoadedWithAChannelKeepsItAndGetsTheDefaultNumber)
{
    RecordingOutputKind midi (OutputDeviceIds::MIDIOUTPUT, midiOutputDefaults());
    // Differs from the expected channels, so a channel wrongly taken from the last used one would
    // show up as 9.
    lastUsedMidiChannel = 9;

    juce::ValueTree tree ("MAPPINGOUTPUT");
    juce::ValueTree withChannel ("MIDIOUTPUT");
    withChannel.setProperty ("Channel", 4, nullptr);
    juce::ValueTree withNumber ("MIDIOUTPUT");
    withNumber.setProperty ("MIDINumber", 33, nullptr);
    tree.appendChild (withChannel, nullptr);
    tree.appendChild (withNumber, nullptr);

    auto output = std::make_shared<MappingOutput> (tree);
    EXPECT_EQ ((int) withChannel["Channel"], 4);
    // A child that already has a channel or a number is not treated as fresh: the missing property
    // gets a fixed default, 60 or channel 1, with no controller search and no last used channel.
    EXPECT_EQ ((int) withChannel["MIDINumber"], 60);
    EXPECT_EQ ((int) withNumber["Channel"], 1);
    EXPECT_EQ ((int) withNumber["MIDINumber"], 33);
}

TEST_F (MappingOutputTest, AFreshMidiChildGetsItsChannelAndControllerEvenBeforeTheMidiKindExists)
{
    ArrangementFixture f;
    // Makes 20 taken on channel 1, so the expected 21 shows that the arrangement was searched.
    f.addMidi (0, 3, 1, 20);

    juce::ValueTree node ("MAPPINGOUTPUT");
    f.list (1).appendChild (node, nullptr);
    // With no settings reader installed by this test, the output starts without children and the
    // MIDI child below is the first.
    auto output = std::make_shared<MappingOutput> (node);

    juce::ValueTree midi ("MIDIOUTPUT");
    // The output already exists here, so it must fill in both properties in response to the child
    // being added, before appendChild returns.
    node.appendChild (midi, nullptr);
    EXPECT_EQ ((int) midi["Channel"], 1);
    EXPECT_EQ ((int) midi["MIDINumber"], 21);
    EXPECT_EQ (output->getNumOutputEntries(), 1);
    EXPECT_EQ (output->getOutputDevice (0), nullptr);   // no MIDI kind registered yet
}
