/*
 * Checks how output devices bind to a tree node, how a global-mute output passes its value to the
 * message thread, which kinds the factory builds, and in which order MIDI controller numbers are
 * offered. The device tests make a node, bind it with setValueTree and then read the outcome from
 * the node, the device or the project tree. Copies of a ValueTree share their data, so an edit
 * through the test's own handle is one the device can see. The project tree provider belongs to
 * the whole process, so tests that install one clear it again.
 */
#include "support/DeviceTestSupport.h"
#include "support/OutputTestSupport.h"

#include "devices/MidiOutputChoices.h"
#include "devices/OutputDevice.h"
#include "devices/OutputDeviceFactory.h"
#include "model/ApplicationHooks.h"

#include <cmath>
#include <limits>

using namespace vorlet::test;

namespace
{
    /** Installs a project tree for the global-mute output while it exists. */
    struct ProjectTreeScope
    {
        // The lambda holds its own handle to the tree, which refers to the same data as the
        // member. Members are initialised before the constructor body runs, so the tree exists by
        // then although it is declared further down.
        ProjectTreeScope()  { ApplicationHooks::setProjectTreeProvider ([t = project] { return t; }); }
        ~ProjectTreeScope() { ApplicationHooks::setProjectTreeProvider ({}); }

        juce::ValueTree project { "VORLET" };
    };
}

TEST (OutputDeviceTest, BindingLeavesExactlyTheRegisteredPropertiesWithMuteAndSoloFirst)
{
    juce::ValueTree node ("MIDIOUTPUT");
    node.setProperty ("Channel", 7, nullptr);
    node.setProperty ("Foreign", "x", nullptr);

    auto device = std::make_shared<RecordingOutputDevice> (juce::Identifier ("MIDIOUTPUT"), midiOutputDefaults());
    // Binding edits the caller's node in place: the unregistered property goes, missing ones are
    // added with their defaults, and a stored value such as channel 7 is kept.
    device->setValueTree (node);

    juce::StringArray names;
    for (int i = 0; i < node.getNumProperties(); ++i)
        names.add (node.getPropertyName (i).toString());

    // The stored "Channel" stays where it was; the missing ones follow in registration order.
    EXPECT_EQ (names.joinIntoString (","), "Channel,Mute,Solo,MidiOutputPort,MessageType,MIDINumber,NoteLength");
    EXPECT_EQ ((int) node["Channel"], 7);
    EXPECT_FALSE ((bool) node["Mute"]);
    EXPECT_FALSE ((bool) node["Solo"]);
    EXPECT_FALSE (node.hasProperty ("Foreign"));
}

TEST (OutputDeviceTest, MuteAndSoloFollowTheNodeAtOnce)
{
    juce::ValueTree node ("TESTOUTPUT");
    node.setProperty ("Mute", true, nullptr);

    auto device = std::make_shared<RecordingOutputDevice> (juce::Identifier ("TESTOUTPUT"));
    device->setValueTree (node);
    // The mute was stored before the device was bound, so this shows that binding reads the
    // present values and does not wait for a change.
    EXPECT_TRUE (device->isMuted());
    EXPECT_FALSE (device->isSoloed());

    node.setProperty ("Mute", false, nullptr);
    node.setProperty ("Solo", true, nullptr);
    EXPECT_FALSE (device->isMuted());
    EXPECT_TRUE (device->isSoloed());

    // Other properties of the node never reach the flags.
    node.setProperty ("Mute", false, nullptr);
    node.setProperty ("Other", true, nullptr);
    EXPECT_FALSE (device->isMuted());

    // Destroyed while the node lives on: later edits reach nobody.
    device.reset();
    node.setProperty ("Mute", true, nullptr);
}

TEST (OutputDeviceTest, GlobalMuteOutputSetsTheProjectsGlobalMuteOnTheMessageThread)
{
    ProjectTreeScope scope;
    auto device = std::make_shared<GlobalMuteOutputDevice>();
    juce::ValueTree node ("GLOBALMUTEOUTPUT");
    node.setProperty ("Extra", 1, nullptr);
    device->setValueTree (node);

    EXPECT_EQ (node.getNumProperties(), 2);   // "Mute" and "Solo" only
    EXPECT_TRUE (device->ignoresGlobalMute());

    // Only values above zero turn the mute on: 0.001 does, while 0 and -1 do not. NaN counts as
    // off, as any ordering comparison with NaN is false.
    struct Case { float value; bool expected; };
    const Case cases[] = {
        { 1.0f, true }, { 0.0f, false }, { 0.001f, true }, { -1.0f, false },
        { 127.0f, true }, { std::numeric_limits<float>::quiet_NaN(), false },
    };

    for (auto& c : cases)
    {
        // Each case starts from the opposite state. Otherwise a call that did nothing would pass
        // whenever the tree already held the expected value.
        scope.project.setProperty ("GlobalMute", ! c.expected, nullptr);
        device->sendValueToOutput (c.value);

        // Nothing happens before the message loop runs the posted call.
        EXPECT_EQ ((bool) scope.project["GlobalMute"], ! c.expected) << c.value;
        pump (20);
        EXPECT_EQ ((bool) scope.project["GlobalMute"], c.expected) << c.value;
    }
}

TEST (OutputDeviceTest, GlobalMuteOutputNeverBindsItsOwnMuteAndSolo)
{
    auto device = std::make_shared<GlobalMuteOutputDevice>();
    juce::ValueTree node ("GLOBALMUTEOUTPUT");
    node.setProperty ("Mute", true, nullptr);
    node.setProperty ("Solo", true, nullptr);
    device->setValueTree (node);

    // Both properties are true on the node, so false here means that this kind does not take them
    // over, either at binding or later in the test.
    EXPECT_FALSE (device->isMuted());
    EXPECT_FALSE (device->isSoloed());
}

TEST (OutputDeviceTest, GlobalMuteOutputWithoutProjectChangesNothing)
{
    ApplicationHooks::setProjectTreeProvider ({});
    auto device = std::make_shared<GlobalMuteOutputDevice>();
    device->setValueTree (juce::ValueTree ("GLOBALMUTEOUTPUT"));

    device->sendValueToOutput (1.0f);
    pump (20);   // the posted call finds no project and returns

    // A provider that returns an invalid tree is a separate case from no provider at all, and the
    // posted call has to cope with both.
    juce::ValueTree invalid;
    ApplicationHooks::setProjectTreeProvider ([invalid] { return invalid; });
    device->sendValueToOutput (1.0f);
    pump (20);
    ApplicationHooks::setProjectTreeProvider ({});
    SUCCEED();
}

TEST (OutputDeviceTest, GlobalMuteFromTheDeviceThreadReachesTheTreeOnlyOnTheMessageThread)
{
    ProjectTreeScope scope;
    auto device = std::make_shared<GlobalMuteOutputDevice>();
    device->setValueTree (juce::ValueTree ("GLOBALMUTEOUTPUT"));

    std::atomic<bool> changedOffMessageThread { false };
    // ValueTree calls its listeners synchronously on the thread that makes the change, so the
    // thread seen in this callback is the one that wrote the property. The flag is atomic because
    // that could be the device thread.
    struct Watcher : juce::ValueTree::Listener
    {
        std::atomic<bool>* flag;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            if (! juce::MessageManager::existsAndIsCurrentThread())
                flag->store (true);
        }
    } watcher;
    watcher.flag = &changedOffMessageThread;
    juce::ValueTree watched (scope.project);   // after the watcher: lets go of it on every way out
    watched.addListener (&watcher);

    DeviceManager::getInstance();
    ASSERT_TRUE (runOnDeviceThread ([&] { device->sendValueToOutput (1.0f); }));
    // The write is posted to the message thread, which is the thread running this test, so it can
    // only arrive while the test pumps.
    EXPECT_TRUE (pumpUntil ([&] { return (bool) scope.project["GlobalMute"]; }, 2000));
    EXPECT_FALSE (changedOffMessageThread.load());

    DeviceManager::deleteInstance();
}

TEST (OutputDeviceFactoryTest, OnlyTheGlobalMuteOutputIsBuiltUntilOtherKindsRegister)
{
    for (auto& type : OutputDeviceFactory::getOutputTypes())
    {
        auto device = OutputDeviceFactory::build (juce::ValueTree (type));
        if (type == OutputDeviceIds::GLOBALMUTEOUTPUT)
            EXPECT_NE (dynamic_cast<GlobalMuteOutputDevice*> (device.get()), nullptr);
        else
            EXPECT_EQ (device, nullptr) << type.toString();
    }

    // The list of types is fixed and does not depend on registration: it names seven kinds, though
    // build() returns null for those that nobody has registered.
    EXPECT_EQ (OutputDeviceFactory::getOutputTypes().size(), 7);
    EXPECT_EQ (OutputDeviceFactory::build (juce::ValueTree ("SOMETHINGELSE")), nullptr);
}

TEST (OutputDeviceFactoryTest, AKindRegistersItsRowAndCanBeRemovedAgain)
{
    {
        // The registration lasts as long as this object, which is why it sits in its own block:
        // the checks after the brace need it destroyed.
        RecordingOutputKind kind (OutputDeviceIds::OSCOUTPUT);
        EXPECT_TRUE (OutputDeviceFactory::isRegistered (OutputDeviceIds::OSCOUTPUT));

        auto device = OutputDeviceFactory::build (juce::ValueTree (OutputDeviceIds::OSCOUTPUT));
        ASSERT_NE (device, nullptr);
        EXPECT_FALSE (device->getValueTree().isValid());   // built, not bound
        EXPECT_EQ (kind.getNumBuilt(), 1);
    }

    EXPECT_FALSE (OutputDeviceFactory::isRegistered (OutputDeviceIds::OSCOUTPUT));
    EXPECT_EQ (OutputDeviceFactory::build (juce::ValueTree (OutputDeviceIds::OSCOUTPUT)), nullptr);
}

TEST (MidiOutputChoicesTest, ControllerChoicesFollowTheOrderOfPreference)
{
    const auto& c = controllerChoices();
    ASSERT_EQ (c.size(), 126u);   // 2 to 127, each once

    const std::vector<int> head { 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 85, 86, 87, 89, 90,
                                  102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
                                  115, 116, 117, 118, 119, 3, 9, 14, 15,
                                  2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 16, 17, 18, 19, 32, 33 };
    // The order is not numeric. It runs from 20 to 31, jumps to 85, and reaches low numbers such
    // as 2 and 7 only after 119, 3, 9, 14 and 15.
    EXPECT_EQ (std::vector<int> (c.begin(), c.begin() + (long) head.size()), head);
    EXPECT_EQ (std::find (c.begin(), c.end(), 0), c.end());
    EXPECT_EQ (std::find (c.begin(), c.end(), 1), c.end());
    EXPECT_EQ (c.back(), 127);

    EXPECT_EQ (lastUsedMidiChannel.load(), 1);
}

TEST (MidiOutputChoicesTest, FirstFreeControllerSkipsUsedOnesAndFallsBackToTheFirst)
{
    EXPECT_EQ (firstFreeController ({}), 20);
    EXPECT_EQ (firstFreeController ({ 20 }), 21);
    EXPECT_EQ (firstFreeController ({ 20, 22 }), 21);

    std::vector<int> used;
    for (int n = 20; n <= 31; ++n)
        used.push_back (n);
    // With 20 to 31 taken the answer is 85, the next in order of preference, and not 32, the next
    // number up.
    EXPECT_EQ (firstFreeController (used), 85);

    // When every choice is taken the first one comes back although it is in use, so a caller
    // cannot take the result as proof that the number is free.
    EXPECT_EQ (firstFreeController (controllerChoices()), 20);
}
