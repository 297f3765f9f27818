/*
 * Runs MIDI messages through the whole program chain, with an in-memory backend in place of real
 * ports. A message injected at "Keys" reaches the MIDI interface device, passes through the active
 * scene's input, cord and output, and is recorded at the virtual source "Vorlet". Each test first
 * calls map(), which builds the scene tree, makes the scene from it and activates it. Several
 * threads take part, so the tests wait for recorded messages, or for delivery and device jobs,
 * before they look at the result. The fixture sets process-wide factories and instances, and
 * TearDown() puts them back.
 */
#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/MidiAndSystemOutputs.h"
#include "devices/MidiInterface.h"
#include "devices/MidiOutputDevice.h"
#include "devices/OutputDeviceFactory.h"
#include "model/InputCombination.h"
#include "model/MappingInput.h"
#include "model/MappingOutput.h"
#include "model/SafeDeleter.h"
#include "model/Scene.h"
#include "platform/InMemoryMidiBackend.h"

#include <thread>

using namespace vorlet::test;
using Bytes = std::vector<juce::uint8>;

namespace
{
    /** MIDI in on the in-memory "Keys" source, a MIDI interface device following it, one
        active scene with a mapping (input -> cord -> output with a MIDI output child), and
        the program's own virtual source "Vorlet", all set up as start-up does. */
    class MidiEndToEndTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // The in-memory backend becomes current before any output or device is set up, so that
            // their ports are opened on it.
            vorlet::MidiBackend::setCurrent (midi);
            ASSERT_TRUE (setUpMidiAndSystemOutputs());
            for (auto& kind : { OutputDeviceIds::MIDIOUTPUT, OutputDeviceIds::SPEECHOUTPUT, OutputDeviceIds::SYSTEMCONTROLOUTPUT })
                ASSERT_TRUE (OutputDeviceFactory::isRegistered (kind)) << kind.toString();
            ASSERT_TRUE (DeviceFactory::isRegistered (DeviceTypes::midiInterface));

            Scene::setMappingInputFactory ([] (juce::ValueTree& t, Scene& s)
            {
                auto in = std::make_shared<MappingInput> (t, s.getActivity());
                // The raw pointer is taken before the move: arguments are evaluated in no fixed
                // order, and in is empty once it has been moved from.
                SceneNode* node = in.get();
                return SceneObject::make (std::move (in), t, node);
            });

            // The source has to exist before the device that names it is created, as the open port
            // is asserted right afterwards.
            midi->addInput ("Keys");
            juce::ValueTree deviceNode (DeviceIds::DEVICE);
            deviceNode.setProperty (DeviceIds::deviceType, DeviceTypes::midiInterface, nullptr);
            deviceNode.setProperty (MidiInterface::midiDeviceNameId, "Keys", nullptr);
            manager->createDevice (deviceNode);
            // The device just created is the last in the manager's list.
            device = std::dynamic_pointer_cast<MidiInterface> (manager->getDevices().getLast());
            ASSERT_NE (device, nullptr);
            ASSERT_NE (device->getOpenPortIdentifier(), "");
        }

        void TearDown() override
        {
            // The scene hands its objects to the deferred deletion.
            std::weak_ptr<MappingInput> input = scene != nullptr ? scene->getMappingInput (0) : nullptr;
            std::weak_ptr<MappingOutput> output = scene != nullptr ? scene->getMappingOutput (0) : nullptr;
            scene.reset();
            // Deferred deletion needs the message loop to run, so the loop is pumped for up to 5
            // seconds until both objects have expired.
            EXPECT_TRUE (pumpUntil ([&] { return input.expired() && output.expired(); }, 5000));

            // These registrations are static and would otherwise carry over into the next test.
            Scene::setMappingInputFactory ({});
            for (auto& kind : { OutputDeviceIds::MIDIOUTPUT, OutputDeviceIds::SPEECHOUTPUT, OutputDeviceIds::SYSTEMCONTROLOUTPUT })
                OutputDeviceFactory::registerKind (kind, nullptr);
            DeviceFactory::registerDeviceClass (DeviceTypes::midiInterface, nullptr);
            device.reset();
            // Device jobs stop before the output manager is deleted, so no late input can still be
            // on its way to an output. The deferred deleter goes after the base fixture, and the
            // in-memory backend stays current until everything else is down.
            EXPECT_TRUE (stopTakingDeviceJobs());
            MidiOutputManager::deleteInstance();
            DeviceThreadTest::TearDown();
            SafeDeleter::deleteInstance();
            vorlet::MidiBackend::setCurrent (nullptr);
        }

        /** An active scene mapping one device input to a MIDI output node. */
        void map (const juce::String& inputId, int inputKind, juce::ValueTree midiOutputNode)
        {
            juce::ValueTree sceneTree (SceneIds::SCENE);
            for (auto& list : { SceneIds::MAPPINGINPUTLIST, SceneIds::MAPPINGOUTPUTLIST, SceneIds::CONNECTEDNODELIST,
                                SceneIds::INSTRUMENTLIST, SceneIds::SIGNALPROCESSORLIST })
                sceneTree.appendChild (juce::ValueTree (list), nullptr);

            auto inputTree = Scene::addMappingInput (sceneTree, nullptr);
            // Both node ids are made here because the cord names its two ends by them.
            const auto inputNodeId = createUniqueId();
            inputTree.setProperty (MappingInputIds::uniqueId, inputNodeId, nullptr);
            juce::ValueTree combination (InputCombinationIds::INPUTCOMBINATION);
            inputTree.appendChild (combination, nullptr);
            InputCombination::addDeviceInput (combination, device->getUniqueId(), inputId, inputKind);

            auto outputTree = Scene::addMappingOutput (sceneTree, nullptr);
            const auto outputId = createUniqueId();
            outputTree.setProperty (MappingOutputIds::uniqueId, outputId, nullptr);
            outputTree.appendChild (midiOutputNode, nullptr);

            Scene::connectNodes (sceneTree, inputNodeId, outputId, 0, 0, nullptr);

            // The scene is built from the finished tree, so input, output and cord must be there
            // straight after construction. A cord with a wrong id would show up in the wired
            // count.
            scene = std::make_unique<Scene> (sceneTree);
            ASSERT_EQ (scene->getNumMappingInputs(), 1);
            ASSERT_EQ (scene->getNumMappingOutputs(), 1);
            ASSERT_EQ (scene->getNumWiredCords(), 1);
            // Proves that the child node was turned into a MIDI output and not skipped or made as
            // another kind.
            ASSERT_NE (std::dynamic_pointer_cast<MidiOutputDevice> (scene->getMappingOutput (0)->getOutputDevice (0)), nullptr);

            scene->setActive (true);
            ASSERT_TRUE (waitForDeviceJobs());   // the combination listens to the device input
        }

        // Describes an output that sends a controller message: channel 1 with number 20 comes out
        // as 0xB0, 20, value. Channels count from 1, so channel 16 gives the status byte 0xBF.
        static juce::ValueTree controllerOutput (int channel, int number)
        {
            juce::ValueTree n ("MIDIOUTPUT");
            n.setProperty ("MessageType", 3, nullptr);
            n.setProperty ("Channel", channel, nullptr);
            n.setProperty ("MIDINumber", number, nullptr);
            return n;
        }

        juce::ValueTree midiOutputNode() const
        {
            // A ValueTree is a handle to shared data, so a property set on the returned node
            // reaches the running output.
            return scene->getMappingOutput (0)->getValueTree().getChild (0);
        }

        std::vector<Bytes> atVorlet() const
        {
            std::vector<Bytes> out;
            for (auto& r : midi->getRecorded ("Vorlet"))
                out.push_back (r.bytes());
            return out;
        }

        static Bytes bytesOf (int a, int b, int c) { return { (juce::uint8) a, (juce::uint8) b, (juce::uint8) c }; }

        std::shared_ptr<vorlet::InMemoryMidiBackend> midi = std::make_shared<vorlet::InMemoryMidiBackend>();
        std::shared_ptr<MidiInterface> device;
        std::unique_ptr<Scene> scene;
    };
}

// A note played on a keyboard comes out of the program's own source as a controller.
TEST_F (MidiEndToEndTest, NoteInBecomesAControllerOnTheVirtualSource)
{
    map ("CHANNEL_1_NOTE_60", InputKind::qualifier, controllerOutput (1, 20));

    ASSERT_TRUE (midi->inject ("Keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 1));
    // The note acts as an on/off input, so the controller gets the full 127 and not the velocity
    // of 100.
    EXPECT_EQ (atVorlet(), (std::vector<Bytes> { bytesOf (0xB0, 20, 127) }));

    // Other notes and channels are not mapped.
    midi->clearRecorded();
    ASSERT_TRUE (midi->inject ("Keys", juce::MidiMessage::noteOff (1, 60)));
    ASSERT_TRUE (midi->inject ("Keys", juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100)));
    ASSERT_TRUE (midi->inject ("Keys", juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100)));
    // To show that nothing comes out, each stage gets time to finish: first delivery by the
    // backend, then the device thread's jobs, then 30 ms for the output's own thread.
    ASSERT_TRUE (midi->waitUntilDelivered());
    ASSERT_TRUE (waitForDeviceJobs());
    pump (30);
    EXPECT_TRUE (atVorlet().empty());

    // Muting the MIDI output stops it at once.
    midiOutputNode().setProperty ("Mute", true, nullptr);
    pump (150);   // past the combination's 100 ms latch
    ASSERT_TRUE (midi->inject ("Keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    ASSERT_TRUE (midi->waitUntilDelivered());
    ASSERT_TRUE (waitForDeviceJobs());
    pump (30);
    EXPECT_TRUE (atVorlet().empty());

    // And unmuting lets the next note through again.
    midiOutputNode().setProperty ("Mute", false, nullptr);
    // The note is still held from the muted round, so it is released first to make the next
    // note-on a new press. The pause that follows again lets the latch run out.
    ASSERT_TRUE (midi->inject ("Keys", juce::MidiMessage::noteOff (1, 60)));
    pump (150);
    ASSERT_TRUE (midi->inject ("Keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 1));
    // The record was cleared earlier and nothing passed while muted, so this is the only message
    // in it.
    EXPECT_EQ (atVorlet(), (std::vector<Bytes> { bytesOf (0xB0, 20, 127) }));
}

// A stream of controller values keeps its values and order through the whole chain, on
// the MIDI layer's thread, the device-manager thread and the output's own thread.
TEST_F (MidiEndToEndTest, ControllerStreamArrivesWholeAndInOrder)
{
    map ("CHANNEL_2_CC_7", InputKind::movement, controllerOutput (16, 21));

    // Injects from a separate thread, as a MIDI driver would, so the stream does not start on the
    // message thread.
    std::thread player ([this]
    {
        for (int v = 1; v <= 127; ++v)
            midi->inject ("Keys", juce::MidiMessage::controllerEvent (2, 7, v));
    });
    player.join();

    // Joining the player only means that the messages were handed in; they still have to cross the
    // other threads, for which up to 10 seconds are allowed.
    ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 127, 10000));
    auto got = atVorlet();
    ASSERT_EQ (got.size(), 127u);

    for (int v = 1; v <= 127; ++v)
        EXPECT_EQ (got[(size_t) v - 1], bytesOf (0xBF, 21, v)) << v;
}
