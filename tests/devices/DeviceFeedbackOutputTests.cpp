/*
 * Checks an output that passes values on to a device chosen by id in the output's own ValueTree
 * node. The tests edit that node or add and remove devices, then look at the "Valid" property the
 * output writes back, the calls the fake device recorded and the device's listener list. Edits and
 * validity belong to the message thread, while values may be sent from another thread, so the last
 * test runs both at once.
 */
#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceFeedbackOutputDevice.h"
#include "devices/OutputDeviceFactory.h"

#include <atomic>
#include <thread>

using namespace vorlet::test;

namespace
{
    class DeviceFeedbackOutputTest : public DeviceThreadTest
    {
    protected:
        // The output goes first, while the device it listens to still exists and can drop it from
        // its listeners. The empty functions then clear both factory entries, so that later tests
        // do not inherit these builders.
        void TearDown() override
        {
            output.reset();
            DeviceFactory::registerDeviceClass (DeviceTypes::tremba, {});
            OutputDeviceFactory::registerKind (OutputDeviceIds::DEVICEFEEDBACKOUTPUT, {});
            DeviceThreadTest::TearDown();
        }

        // The output and the test share one node, so what the output writes can be read through
        // it. Binding again releases the previous output before the new one gets its node.
        std::shared_ptr<DeviceFeedbackOutputDevice> bind (juce::ValueTree n)
        {
            node = n;
            output = std::make_shared<DeviceFeedbackOutputDevice>();
            output->setValueTree (node);
            return output;
        }

        bool valid() const { return (bool) node[DeviceFeedbackIds::valid]; }

        /** A device built by the factory from a node that already carries its id. */
        std::shared_ptr<Device> addDeviceWithId (int id)
        {
            // The builder has to be in place before createDevice looks the type up. An id already
            // stored in the node is kept, which lets a device return under its old id.
            registerFakeDeviceType (DeviceTypes::tremba, 1);
            juce::ValueTree n (DeviceIds::DEVICE, { { DeviceIds::deviceType, DeviceTypes::tremba }, { DeviceIds::deviceUniqueId, id } });
            manager->createDevice (n);
            return manager->getDeviceWithId (id);
        }

        // Taking the node out of the list is what makes the manager let go of the device. That
        // happens later, through the message loop, so the helper waits until the id is no longer
        // found.
        void removeDeviceNode (int id)
        {
            auto list = manager->getDeviceListTree();
            list.removeChild (DeviceManager::findDeviceTree (list, id), nullptr);
            EXPECT_TRUE (pumpUntil ([&] { return manager->getDeviceWithId (id) == nullptr; }));
        }

        juce::ValueTree node;
        std::shared_ptr<DeviceFeedbackOutputDevice> output;
    };
}

TEST_F (DeviceFeedbackOutputTest, ANewOutputChoosesNothingIsValidAndSendsNothing)
{
    DeviceFeedbackOutputDevice::registerKind();
    auto device = addFakeDevice (1);
    juce::ValueTree child ("DEVICEFEEDBACKOUTPUT");
    auto built = OutputDeviceFactory::build (child);
    ASSERT_NE (dynamic_cast<DeviceFeedbackOutputDevice*> (built.get()), nullptr);
    built->setValueTree (child);

    // Binding an empty node writes the defaults into it. An id of -1 means that nothing is chosen,
    // which counts as valid because no device is missing.
    EXPECT_EQ ((int) child["DeviceUniqueId"], -1);
    EXPECT_EQ (child["OutputIdentifier"].toString(), "NULL");
    EXPECT_EQ ((int) child["OutputValue"], -1);
    EXPECT_TRUE ((bool) child["Valid"]);

    // A device is present in the project, yet nothing may reach it as long as it has not been
    // chosen.
    built->sendValueToOutput (0.5f);
    EXPECT_TRUE (device->getOutputCalls().empty());
}

TEST_F (DeviceFeedbackOutputTest, ValuesReachTheChosenDeviceWithItsOutputAndChosenValue)
{
    auto device = addFakeDevice (1);
    bind (juce::ValueTree ("DEVICEFEEDBACKOUTPUT"));

    // The output hears property changes as they are made, so "Valid" can be checked right after
    // the edits without pumping the message loop.
    node.setProperty ("DeviceUniqueId", device->getUniqueId(), nullptr);
    node.setProperty ("OutputIdentifier", "LEDColour", nullptr);
    node.setProperty ("OutputValue", "ff00ff00", nullptr);
    EXPECT_TRUE (valid());

    // Sends run on the device-manager thread.
    ASSERT_TRUE (runOnDeviceThread ([&] { output->sendValueToOutput (0.25f); output->sendValueToOutput (1.0f); }));

    auto calls = device->getOutputCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].output.toString(), "LEDColour");
    EXPECT_EQ (calls[0].value.toString(), "ff00ff00");
    EXPECT_FLOAT_EQ (calls[0].mapped, 0.25f);
    EXPECT_FLOAT_EQ (calls[1].mapped, 1.0f);
}

TEST_F (DeviceFeedbackOutputTest, ValidFollowsTheChosenIdAndTheDeviceGoingAndComingBack)
{
    auto device = addFakeDevice (1);
    const int id = device->getUniqueId();
    bind (juce::ValueTree ("DEVICEFEEDBACKOUTPUT"));

    // No device has the id 777, so only that choice is invalid. The steps go in and out of it
    // twice to show that "Valid" is worked out anew on each change, in both directions.
    struct Step { int chosen; bool valid; };
    for (auto s : { Step { id, true }, Step { 777, false }, Step { -1, true }, Step { 777, false }, Step { id, true } })
    {
        node.setProperty ("DeviceUniqueId", s.chosen, nullptr);
        EXPECT_EQ (valid(), s.valid) << s.chosen;
        EXPECT_EQ (output->isMissing(), ! s.valid);
    }

    // The device leaves the project: on the message thread "Valid" turns false, and
    // later values are dropped.
    device.reset();
    // The test's own reference was dropped just before, so that it does not keep the removed
    // device alive.
    removeDeviceNode (id);
    EXPECT_FALSE (valid());
    output->sendValueToOutput (1.0f);

    // A device with that id comes (back) into the project.
    auto again = addDeviceWithId (id);
    ASSERT_NE (again, nullptr);
    // The node was not edited in between: the output noticed by itself that a device with the
    // chosen id had appeared.
    EXPECT_TRUE (valid());
    output->sendValueToOutput (0.5f);
    // Exactly one call, the 0.5: the value sent while the device was away is not kept for its
    // return.
    EXPECT_EQ (std::dynamic_pointer_cast<FakeDevice> (again)->getOutputCalls().size(), 1u);
}

TEST_F (DeviceFeedbackOutputTest, AnOutputLoadedWithItsDeviceNoticesTheDeviceGoing)
{
    auto device = addFakeDevice (1);
    const int id = device->getUniqueId();
    // The stored "Valid" is out of date on purpose. Binding checks the device again and does not
    // rely on what was saved.
    bind (juce::ValueTree ("DEVICEFEEDBACKOUTPUT", { { "DeviceUniqueId", id }, { "Valid", false } }));
    EXPECT_TRUE (valid());

    bind (juce::ValueTree ("DEVICEFEEDBACKOUTPUT", { { "DeviceUniqueId", 4242 } }));
    EXPECT_FALSE (valid());

    // The id is already in the node when it is bound, so no property change follows. Unless
    // binding itself starts listening to the device, its removal would go unnoticed.
    bind (juce::ValueTree ("DEVICEFEEDBACKOUTPUT", { { "DeviceUniqueId", id } }));
    device.reset();
    removeDeviceNode (id);
    EXPECT_FALSE (valid());
}

TEST_F (DeviceFeedbackOutputTest, RemovalFromTheDeviceThreadStopsListeningOnTheMessageThread)
{
    auto device = addFakeDevice (1);
    bind (juce::ValueTree ("DEVICEFEEDBACKOUTPUT"));
    node.setProperty ("DeviceUniqueId", device->getUniqueId(), nullptr);
    ASSERT_TRUE (device->deviceListeners.contains (output.get()));

    // Called away from the message thread, so the listener is taken out by a later message and the
    // next line has to wait for it.
    ASSERT_TRUE (runOnDeviceThread ([&] { output->prepareForRemoval(); }));
    EXPECT_TRUE (pumpUntil ([&] { return ! device->deviceListeners.contains (output.get()); }));

    // Choosing another device moves the registration along.
    auto other = addFakeDevice (1);
    node.setProperty ("DeviceUniqueId", other->getUniqueId(), nullptr);
    node.setProperty ("DeviceUniqueId", device->getUniqueId(), nullptr);
    // The registration moved at once with each choice, so the device chosen in between must not
    // still hold the output.
    EXPECT_FALSE (other->deviceListeners.contains (output.get()));
    EXPECT_TRUE (device->deviceListeners.contains (output.get()));

    output.reset();   // released on the message thread: leaves no pointer behind
    EXPECT_TRUE (device->deviceListeners.isEmpty());
}

TEST_F (DeviceFeedbackOutputTest, SendsNeverSeeHalfAnEditOfTheChosenOutputOrValue)
{
    auto device = addFakeDevice (1);
    bind (juce::ValueTree ("DEVICEFEEDBACKOUTPUT"));
    node.setProperty ("DeviceUniqueId", device->getUniqueId(), nullptr);

    // The two texts differ in both length and letter, so a mixture of them would equal neither.
    // The binary block below adds a value of another type to switch to.
    const juce::String valueA = juce::String::repeatedString ("a", 300);
    const juce::String valueB = juce::String::repeatedString ("b", 500);
    juce::MemoryBlock blob (64, true);

    std::atomic<bool> stop { false };
    std::thread sender ([&]
    {
        for (int i = 0; i < 20000 && ! stop; ++i)
            output->sendValueToOutput ((float) i);
    });

    // The value changes in steps of three and the output in steps of two, so six rounds go through
    // all the pairs. Round 4, for example, sets valueB with "Vibration", and round 5 the block
    // with "LEDColour".
    for (int i = 0; i < 2000; ++i)
    {
        node.setProperty ("OutputValue", i % 3 == 0 ? juce::var (valueA) : i % 3 == 1 ? juce::var (valueB) : juce::var (blob), nullptr);
        node.setProperty ("OutputIdentifier", i % 2 == 0 ? "Vibration" : "LEDColour", nullptr);
    }

    stop = true;
    // The thread uses locals of this test by reference and must have ended before they go and
    // before its recorded calls are checked.
    sender.join();

    for (auto& call : device->getOutputCalls())
    {
        // "NULL" and -1 are allowed because the sender may run before the first edit. Output and
        // value are checked separately: they are set by two calls, so a send in between may
        // rightly see a new value with the old output.
        const auto id = call.output.toString();
        ASSERT_TRUE (id == "Vibration" || id == "LEDColour" || id == "NULL") << id;

        if (call.value.isString())
            ASSERT_TRUE (call.value.toString() == valueA || call.value.toString() == valueB);
        else if (call.value.isBinaryData())
            ASSERT_EQ (call.value.getBinaryData()->getSize(), 64u);
        else
            ASSERT_EQ ((int) call.value, -1);
    }
}
