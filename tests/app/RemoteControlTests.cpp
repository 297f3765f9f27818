// Remote control: MIDI through the in-memory MIDI system, OSC through real datagrams
// from oscsend (and JUCE's sender for bundles and raw bytes) on 127.0.0.1.

#include "support/DeviceTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ScriptedPrompts.h"

#include "app/ApplicationSettings.h"
#include "app/VorletMidiControl.h"
#include "app/VorletOscControl.h"
#include "model/ArrangementManager.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"
#include "platform/InMemoryMidiBackend.h"

#include <juce_osc/juce_osc.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Carries the flags the remote commands read or change, so that a test can tell a flag set to
    // false from one never written.
    juce::ValueTree scene (const juce::String& title, bool startUp = false)
    {
        return juce::ValueTree ("SCENE", { { "Title", title }, { "IsStartUpScene", startUp },
                                           { "IsGlobal", false }, { "IgnoreGlobalScenes", false } });
    }

    // The current scene is stored as a zero-based index, and -1 stands for none. A ValueTree node
    // can have only one parent, so every scene passed in has to be a new one.
    juce::ValueTree arrangement (const juce::String& name, std::initializer_list<juce::ValueTree> scenes, int current)
    {
        juce::ValueTree a ("ARRANGEMENT", { { "Name", name }, { "CurrentScene", current } });
        for (auto& s : scenes)
            a.appendChild (s, nullptr);
        return a;
    }

    /** Two arrangements: "A" with three scenes (the first current), "B" with two scenes,
        its second stored as current and its first the start-up scene. */
    class RemoteControlTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            // The base fixture is set up first and, in TearDown, taken down after everything here
            // that was built on it.
            DeviceThreadTest::SetUp();
            backend = std::make_shared<InMemoryMidiBackend>();
            // The backend must be in place before a test calls startMidi, whose control then finds
            // its ports in memory.
            MidiBackend::setCurrent (backend);
            settings = std::make_unique<ApplicationSettings>();

            root.appendChild (arrangement ("A", { scene ("A1"), scene ("A2"), scene ("A3") }, 0), nullptr);
            root.appendChild (arrangement ("B", { scene ("B1", true), scene ("B2") }, 1), nullptr);
            // OSC control is given the project and the arrangement manager only this child.
            // ValueTree handles share their data, so both work on the same nodes, and the global
            // mute sits on the project, outside the arrangements.
            project.appendChild (root, nullptr);
            arrangements = ArrangementManager::getInstance();
            arrangements->setValueTree (root);
        }

        void TearDown() override
        {
            // The controls go first, while the settings and the model they use still exist.
            midi.reset();
            osc.reset();
            // Lets requests that were already posted run before the model is deleted below.
            pump (20);
            ArrangementManager::deleteInstance();
            SoloManager::deleteInstance();
            setCurrentSceneActivity (nullptr);
            settings.reset();
            MidiBackend::setCurrent ({});
            DeviceThreadTest::TearDown();
            SafeDeleter::deleteInstance();
        }

        int currentScene()                 { return arrangements->getCurrentArrangement().getCurrentActiveScene(); }
        juce::String currentArrangement()  { return arrangements->getCurrentArrangement().getValueTree()["Name"].toString(); }

        // The model switches scenes a message-loop turn later, so this waits until the switch is
        // visible. A failed ASSERT in here leaves only this helper, and the calling test carries
        // on.
        void selectScene (int index)
        {
            arrangements->getCurrentArrangement().setCurrentActiveScene (index);
            ASSERT_TRUE (pumpUntil ([&] { return currentScene() == index; }));
        }

        //==============================================================================
        void startMidi()
        {
            // The settings are passed by reference and can be changed afterwards: a test that sets
            // new channels while the control is running sees them take effect.
            midi = std::make_unique<VorletMidiControl> (*settings);
        }

        /** Injects into an endpoint and lets everything it posts run. */
        void inject (const juce::String& endpoint, const juce::MidiMessage& m)
        {
            // Delivery and handling are two steps: the backend first hands the message over, then
            // the message loop has to run what was posted. Tests expecting no change depend on
            // both, since without them they would pass before the message was looked at.
            ASSERT_TRUE (backend->inject (endpoint, m));
            ASSERT_TRUE (backend->waitUntilDelivered());
            pump (40);   // the posted request, then the model's own posted switch
        }

        // Sends to the program's own control endpoint, not to an opened device. Channels count
        // from 1, and velocity 0 may be passed to send what MIDI treats as a note-off.
        void note (int channel, int number, int velocity = 100)
        {
            inject (VorletMidiControl::controlInputName, juce::MidiMessage::noteOn (channel, number, (juce::uint8) velocity));
        }

        // A missing property reads as an empty string, so an arrangement that never had a trigger
        // looks the same as one whose trigger was taken away.
        juce::String assignmentOf (int arrangementIndex)
        {
            return root.getChild (arrangementIndex)["MidiAssignment"].toString();
        }

        //==============================================================================
        void startOsc()
        {
            // The port is picked anew for each test, so no fixed number has to be free on the
            // machine.
            port = freeUdpPort();
            osc = std::make_unique<VorletOscControl> (port, "127.0.0.1");
            ASSERT_TRUE (osc->isListening());
            // Messages act on these trees, so they are set before anything is sent.
            osc->setTrees (project, {});
        }

        // The arguments follow the order of oscsend's command line: address, type tags, then one
        // value per tag. For example "/scene", "i", "2" sends a single int32.
        void oscsend (std::vector<std::string> addressAndArguments)
        {
            std::vector<std::string> args { "oscsend", "127.0.0.1", std::to_string (port) };
            args.insert (args.end(), addressAndArguments.begin(), addressAndArguments.end());
            ChildProcess::run (args);
        }

        /** Everything sent before has been handled once the mute toggle after it is seen
            (one receiver thread, in order). */
        void sync()
        {
            // The opposite of the present value is sent, because only a real change can be waited
            // for. The mute therefore ends up flipped, and a test that checks the mute itself
            // cannot use this as its marker.
            const bool next = ! (bool) project["GlobalMute"];
            oscsend ({ "/global/mute", "i", next ? "1" : "0" });
            ASSERT_TRUE (pumpUntil ([&] { return (bool) project["GlobalMute"] == next; }));
            pump (20);   // switches are handled one message-loop turn later
        }

        std::shared_ptr<InMemoryMidiBackend> backend;
        std::unique_ptr<ApplicationSettings> settings;
        std::unique_ptr<VorletMidiControl> midi;
        std::unique_ptr<VorletOscControl> osc;
        // Not owned here: the instance is deleted through its class in TearDown, and the pointer
        // is not used after that.
        ArrangementManager* arrangements = nullptr;
        juce::ValueTree root { "ARRANGEMENTMANAGER" };
        int port = 0;
        ScriptedPrompts prompts;
    };
}

//==============================================================================
TEST_F (RemoteControlTest, ControlNotesOnTheSceneChannelSelectPreviousNextAndIndexedScenes)
{
    startMidi();
    ASSERT_TRUE (midi->hasControlInput());
    // The control's virtual destination is listed as an output, because that is how other programs
    // find a port to send to.
    EXPECT_EQ (backend->getAvailableOutputs()[0].name, "Vorlet Control");

    // Notes below 126 are zero-based scene indices, so note 7 has no scene among three. Note 126
    // steps back and 127 steps forward, with wrapping.
    struct Case { int from; int note; int velocity; int expected; const char* what; };
    const Case cases[] {
        { 0, 2,   100, 2, "note 2 selects the third scene" },
        { 1, 2,   0,   1, "velocity 0 is no note-on" },
        { 2, 127, 100, 0, "next wraps from the last to the first" },
        { 0, 126, 100, 2, "previous wraps from the first to the last" },
        { 1, 126, 100, 0, "previous" },
        { 1, 7,   100, 1, "a scene that does not exist changes nothing" },
    };

    for (auto& c : cases)
    {
        // Every case sets its own starting scene, so the rows do not depend on each other or on
        // their order.
        selectScene (c.from);
        note (1, c.note, c.velocity);
        EXPECT_EQ (currentScene(), c.expected) << c.what;
    }

    // Another channel than the two does nothing.
    selectScene (1);
    // Note 0 on the scene channel would select the first scene, so staying at 1 shows that the
    // channel was checked.
    note (9, 0);
    EXPECT_EQ (currentScene(), 1);
}

TEST_F (RemoteControlTest, NextFromNoCurrentSceneSelectsTheFirst)
{
    startMidi();
    // Written straight into the tree, as a stored project might have it, instead of going through
    // the model's switch.
    root.getChild (0).setProperty ("CurrentScene", -1, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return currentScene() == -1; }));

    note (1, 127);
    EXPECT_EQ (currentScene(), 0);
}

TEST_F (RemoteControlTest, ControlNotesOnTheArrangementChannelSwitchArrangementsAndEqualChannelsSwitchScenesOnly)
{
    startMidi();

    note (2, 1);
    ASSERT_TRUE (pumpUntil ([&] { return currentArrangement() == "B"; }));
    // B's stored scene is 1, so arriving at 0 shows that a switch by MIDI prefers the start-up
    // scene. OSC keeps the stored one.
    EXPECT_EQ (currentScene(), 0) << "the start-up scene of B";

    // With two arrangements, next from B wraps round to A, and previous from A below wraps back to
    // B.
    note (2, 127);
    ASSERT_TRUE (pumpUntil ([&] { return currentArrangement() == "A"; }));

    note (2, 126);
    ASSERT_TRUE (pumpUntil ([&] { return currentArrangement() == "B"; }));

    // With both channels set to 2 a note could mean either kind of switch, and the scene meaning
    // wins.
    settings->setValue (SettingsKeys::SceneSwitchMidiChannel, 2);
    settings->setValue (SettingsKeys::ArrangementSwitchMidiChannel, 2);
    note (2, 1);
    EXPECT_EQ (currentArrangement(), "B");
    // B was at scene 0 before the note, so index 1 comes from the note being read as a scene
    // number.
    EXPECT_EQ (currentScene(), 1);
}

TEST_F (RemoteControlTest, OpenedInputsFireArrangementTriggersOnlyFromTheirOwnDevice)
{
    backend->addInput ("Keys");
    backend->addInput ("Pads");
    backend->addInput ("Vorlet");   // the program's own source is never opened
    startMidi();
    // Called directly so that the test need not wait for the periodic search.
    midi->openNewInputs();
    EXPECT_EQ (midi->getOpenedInputNames(), juce::StringArray ({ "Keys", "Pads" }));
    EXPECT_EQ (backend->getNumOpenInputs ("Vorlet"), 0);

    // The assignment is the device name, message type, channel and number joined by semicolons.
    // The tests here show type 1 for a note, 2 for a controller and 3 for a program change.
    root.getChild (1).setProperty ("MidiAssignment", "Keys;2;1;20", nullptr);   // CC 20 on channel 1

    // Three near misses, each differing from the assignment in one respect, so a match that
    // skipped one of the checks would switch to B.
    inject ("Pads", juce::MidiMessage::controllerEvent (1, 20, 127));
    inject ("Keys", juce::MidiMessage::controllerEvent (1, 20, 0));
    inject ("Keys", juce::MidiMessage::controllerEvent (2, 20, 127));
    EXPECT_EQ (currentArrangement(), "A") << "another device, value 0, another channel";

    inject ("Keys", juce::MidiMessage::controllerEvent (1, 20, 127));
    EXPECT_TRUE (pumpUntil ([&] { return currentArrangement() == "B"; }));
}

TEST_F (RemoteControlTest, AnInputThatCannotBeOpenedIsTriedAgainAtTheNextSearch)
{
    backend->addInput ("Keys");
    backend->setOpenRefused ("Keys", true);
    startMidi();
    midi->openNewInputs();
    EXPECT_TRUE (midi->getOpenedInputNames().isEmpty());

    backend->setOpenRefused ("Keys", false);
    // The refusal must not be remembered. The wait of up to five seconds leaves room for several
    // searches on a slow machine.
    EXPECT_TRUE (pumpUntil ([&] { return midi->getOpenedInputNames().contains ("Keys"); }, 5000))
        << "the one-second search opens it";
}

TEST_F (RemoteControlTest, LearningMovesAMessageUsedByAnotherArrangementAndSaysSo)
{
    backend->addInput ("Keys");
    startMidi();
    midi->openNewInputs();

    // The first arrangement already owns note 60 on channel 1, the message the second is about to
    // learn.
    root.getChild (0).setProperty ("MidiAssignment", "Keys;1;1;60", nullptr);
    arrangements->midiLearnArrangement = root.getChild (1);

    // Neither a pitch bend nor a note-off, nor anything on "Vorlet Control", ends learning.
    inject ("Keys", juce::MidiMessage::pitchWheel (1, 9000));
    inject ("Keys", juce::MidiMessage::noteOff (1, 60));
    note (5, 60);
    EXPECT_TRUE (arrangements->midiLearnArrangement.isValid());

    inject ("Keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    EXPECT_FALSE (arrangements->midiLearnArrangement.isValid());
    // A message may belong to one arrangement only, so the earlier owner loses its assignment and
    // the user is told.
    EXPECT_EQ (assignmentOf (0), "");
    EXPECT_EQ (assignmentOf (1), "Keys;1;1;60");
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, "Midi Message Used Twice");

    // Learning the same message again for the same arrangement shows nothing.
    arrangements->midiLearnArrangement = root.getChild (1);
    // The only holder of this message is the arrangement that is learning it, so nothing is taken
    // from anyone and the message count stays at one.
    inject ("Keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    EXPECT_EQ (assignmentOf (1), "Keys;1;1;60");
    EXPECT_EQ (prompts.messages().size(), 1u);

    // The learned trigger fires.
    inject ("Keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    EXPECT_TRUE (pumpUntil ([&] { return currentArrangement() == "B"; }));
}

TEST_F (RemoteControlTest, ADeviceNameWithASemicolonIsLearnedButNeverFires)
{
    backend->addInput ("Bad;Name");
    startMidi();
    midi->openNewInputs();

    arrangements->midiLearnArrangement = root.getChild (1);
    inject ("Bad;Name", juce::MidiMessage::programChange (3, 7));
    // Split at its semicolons this gives five parts where an ordinary assignment has four, so the
    // name can no longer be told from the fields after it.
    EXPECT_EQ (assignmentOf (1), "Bad;Name;3;3;7");

    inject ("Bad;Name", juce::MidiMessage::programChange (3, 7));
    // Waits longer than inject does, so that a late switch would still be caught by the check.
    pump (50);
    EXPECT_EQ (currentArrangement(), "A");
}

TEST_F (RemoteControlTest, WithoutAVirtualDestinationTriggersStillWork)
{
    // Refused before the control is made, since it sets up its own destination on construction.
    backend->setVirtualPortsRefused (true);
    backend->addInput ("Keys");
    startMidi();
    EXPECT_FALSE (midi->hasControlInput());

    midi->openNewInputs();
    // Type 3 with channel 1 and number 4, matching the program change sent below.
    root.getChild (1).setProperty ("MidiAssignment", "Keys;3;1;4", nullptr);
    inject ("Keys", juce::MidiMessage::programChange (1, 4));
    EXPECT_TRUE (pumpUntil ([&] { return currentArrangement() == "B"; }));
}

//==============================================================================
TEST_F (RemoteControlTest, OscSceneNumbersAreOneBasedAndBadArgumentsAreIgnored)
{
    startOsc();

    struct Case { std::vector<std::string> message; int expected; const char* what; };
    // These rows run as one sequence, each starting from the scene the last one left, so their
    // order matters. The numbers sent count from 1 and the expected ones from 0: 2.9 is cut to 2
    // and gives index 1, and "3" gives index 2, from which next wraps to 0.
    const std::vector<Case> cases {
        { { "/scene", "i", "1" },        0, "the first scene" },
        { { "/scene", "f", "2.9" },      1, "a float is truncated" },
        { { "/scene", "i", "0" },        1, "0 is no scene" },
        { { "/scene", "i", "4" },        1, "beyond the last scene" },
        { { "/scene", "s", "two" },      1, "a string" },
        { { "/scene" },                  1, "no argument" },
        { { "/scene", "ii", "3", "1" },  2, "more arguments are ignored" },
        { { "/scene/next" },             0, "next wraps from the last" },
        { { "/scene/previous" },         2, "previous wraps from the first" },
        { { "/scene/previous" },         1, "previous" },
        { { "/Scene", "i", "1" },        1, "addresses are matched exactly" },
        { { "/sce*", "i", "1" },         1, "patterns match nothing" },
    };

    for (auto& c : cases)
    {
        oscsend (c.message);
        // Most of these messages should do nothing, which can only be checked once it is certain
        // that they were handled.
        sync();
        EXPECT_EQ (currentScene(), c.expected) << c.what;
    }
}

TEST_F (RemoteControlTest, OscSetsAlwaysActiveAndExclusiveScenes)
{
    startOsc();
    auto scene2 = root.getChild (0).getChild (1);

    oscsend ({ "/scene/exclusive", "ii", "2", "1" });
    sync();
    EXPECT_TRUE ((bool) scene2["IgnoreGlobalScenes"]);

    oscsend ({ "/scene/alwaysactive", "ii", "2", "1" });
    sync();
    // Making the scene always active also cleared its exclusive flag, which the message before had
    // set: a scene is never left with both.
    EXPECT_EQ ((int) scene2["IsGlobal"], 1);
    EXPECT_FALSE ((bool) scene2["IgnoreGlobalScenes"]);

    oscsend ({ "/scene/alwaysactive", "ii", "2", "0" });
    // Without its second argument the message has no on or off value and must be ignored. Scene 9
    // in the next one does not exist.
    oscsend ({ "/scene/exclusive", "i", "2" });
    oscsend ({ "/scene/alwaysactive", "ii", "9", "1" });
    sync();
    EXPECT_EQ ((int) scene2["IsGlobal"], 0);
    EXPECT_FALSE ((bool) scene2["IgnoreGlobalScenes"]);
    for (auto s : root.getChild (0))
        EXPECT_NE ((int) s["IsGlobal"], 1);
}

// A scene or arrangement number is checked before anything is computed from it: the ends
// of the int32 range, each in a datagram of its own, change nothing (and the undefined-
// behaviour sanitizer of the address-sanitizer build stays silent).
TEST_F (RemoteControlTest, OscNumbersAtTheEndsOfTheInt32RangeChangeNothing)
{
    startOsc();
    oscsend ({ "/scene", "i", "2" });
    sync();
    ASSERT_EQ (currentScene(), 1);
    const auto before = root.createCopy();

    // The scene number counts from 1, so turning the lowest int32 into an index by subtracting 1
    // would leave the int range.
    for (const char* value : { "-2147483648", "2147483647" })
    {
        for (const char* address : { "/scene", "/arrangement" })
            oscsend ({ address, "i", value });
        for (const char* address : { "/scene/alwaysactive", "/scene/exclusive" })
            oscsend ({ address, "ii", value, "1" });
    }
    // This changes only the project's mute, which lies outside the arrangement root, so the
    // comparison with the copy below is not disturbed.
    sync();

    EXPECT_EQ (currentScene(), 1);
    EXPECT_EQ (currentArrangement(), "A");
    EXPECT_TRUE (root.isEquivalentTo (before)) << root.toXmlString();
}

TEST_F (RemoteControlTest, OscSwitchesArrangementsKeepingTheirStoredScene)
{
    startOsc();

    oscsend ({ "/arrangement", "i", "2" });
    ASSERT_TRUE (pumpUntil ([&] { return currentArrangement() == "B"; }));
    EXPECT_EQ (currentScene(), 1) << "the scene B had last, not its start-up scene";

    // Next from the second of two arrangements wraps to the first, and previous then wraps the
    // other way.
    oscsend ({ "/arrangement/next" });
    ASSERT_TRUE (pumpUntil ([&] { return currentArrangement() == "A"; }));

    oscsend ({ "/arrangement/previous" });
    ASSERT_TRUE (pumpUntil ([&] { return currentArrangement() == "B"; }));

    oscsend ({ "/arrangement", "i", "3" });
    sync();
    EXPECT_EQ (currentArrangement(), "B");
}

TEST_F (RemoteControlTest, OscGlobalMuteTakesExactlyOneInt)
{
    startOsc();

    oscsend ({ "/global/mute", "f", "1.0" });
    oscsend ({ "/global/mute", "ii", "1", "1" });
    oscsend ({ "/global/mute", "i", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return (bool) project["GlobalMute"]; }));

    // Only the int arrived: the float and the pair before it did nothing. A bundle is
    // ignored, and so are bytes that are no OSC at all.
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", port));
    juce::OSCBundle bundle;
    // Carries 0 while the mute is on, so acting on the bundle would show as the mute going off.
    bundle.addElement (juce::OSCMessage ("/global/mute", (juce::int32) 0));
    ASSERT_TRUE (sender.send (bundle));

    juce::DatagramSocket raw;
    // An array, not a pointer, so that sizeof counts the bytes after the leading zero, where a
    // string length would stop at once.
    const char junk[] = "\x00\xff garbage";
    raw.write ("127.0.0.1", port, junk, sizeof (junk));

    // A scene switch marks the end here, because sync() would change the very mute being checked.
    // Messages are handled in order, so once the scene has changed the bundle and the stray bytes
    // have been dealt with.
    oscsend ({ "/scene", "i", "2" });
    ASSERT_TRUE (pumpUntil ([&] { return currentScene() == 1; }));
    EXPECT_TRUE ((bool) project["GlobalMute"]);
}

TEST_F (RemoteControlTest, OscSendsTheCurrentScenesInitialisers)
{
    startOsc();
    std::vector<juce::Identifier> changes;

    struct Recorder : juce::ValueTree::Listener
    {
        // A reference to the test's own vector, which is declared first and so outlives the
        // recorder.
        std::vector<juce::Identifier>& seen;
        explicit Recorder (std::vector<juce::Identifier>& s) : seen (s) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { seen.push_back (p); }
    } recorder (changes);

    auto a = root.getChild (0);
    // Added to the arrangement, the listener also hears its scenes, but not the project above it,
    // so the mute sent by sync() is not recorded.
    a.addListener (&recorder);
    oscsend ({ "/scene/send/initialisers" });
    oscsend ({ "/scene/send/exitmessages" });
    sync();
    // Removed only after sync(), when both requests have been handled. The recorder is a local and
    // must not stay registered.
    a.removeListener (&recorder);

    EXPECT_NE (std::find (changes.begin(), changes.end(), juce::Identifier ("SendInitialisers")), changes.end());
    EXPECT_NE (std::find (changes.begin(), changes.end(), juce::Identifier ("SendExitMessages")), changes.end());
}

TEST_F (RemoteControlTest, APortThatIsTakenLeavesOscControlOffAndSaysSoOnce)
{
    // Held without SO_REUSEADDR, as another program would hold it.
    const int holder = ::socket (AF_INET, SOCK_DGRAM, 0);
    // The port is left at 0, so the system picks a free one when the socket is bound. getsockname
    // then tells which, in network byte order.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (holder, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::getsockname (holder, reinterpret_cast<sockaddr*> (&address), &length), 0);
    const int taken = ntohs (address.sin_port);

    testing::internal::CaptureStdout();
    // Made while the other socket still holds the port. A local control is used because startOsc
    // would insist on a port that can be opened.
    VorletOscControl control (taken, "127.0.0.1");
    // The output is collected straight after construction, so the notice has to be printed by the
    // constructor itself.
    const auto printed = testing::internal::GetCapturedStdout();

    ::close (holder);

    EXPECT_FALSE (control.isListening());
    EXPECT_NE (printed.find ("cannot listen on UDP port " + std::to_string (taken)), std::string::npos) << printed;
}
