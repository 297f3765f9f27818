/*
 * Exercises a device's contract: binding to its tree, queuing input values, telling listeners and
 * drawing unique ids. Input values go into a per-device queue from the calling thread and reach
 * the input listeners only once the device is listed with the manager and the device thread has
 * had its turn. Many tests therefore fill an unlisted device first, then list it and wait for the
 * device jobs before looking at the recorded entries. Input listeners are locals of the tests, so
 * they are taken off the inputs on the device thread before they go out of scope. Status messages,
 * in contrast, are checked directly after sending, with no waiting.
 */
#include "support/DeviceTestSupport.h"

#include <thread>

using namespace vorlet::test;

namespace
{
    class DeviceTest : public DeviceThreadTest {};

    /** Builds a FakeDevice that is not listed yet, so nothing drains its queue. */
    std::shared_ptr<FakeDevice> makeUnlistedDevice (int numInputs, int kind = InputKind::movement)
    {
        // Only the type is set on the node; the other properties are left for the device to fill
        // in when it binds.
        juce::ValueTree node (DeviceIds::DEVICE);
        node.setProperty (DeviceIds::deviceType, FakeDevice::typeName, nullptr);
        return std::make_shared<FakeDevice> (node, numInputs, kind);
    }

    // Keeps the status calls in order of arrival and can take itself off the device from inside
    // the callback, which changes the listener list while it is being walked.
    struct StatusRecorder : Device::StatusListener
    {
        void deviceStatusChanged (int id, const juce::Identifier& status, const juce::var& value) override
        {
            calls.push_back ({ id, status, value });
            // The call is stored before the removal, so the one that triggers it still counts.
            if (removeSelfFrom != nullptr)
                removeSelfFrom->removeStatusListener (this);
        }

        struct Call { int id; juce::Identifier status; juce::var value; };
        std::vector<Call> calls;
        Device* removeSelfFrom = nullptr;
    };
}

TEST_F (DeviceTest, BindingRegistersTheFourPropertiesAndReadsIdAndMute)
{
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceUniqueId, 12345, nullptr);
    node.setProperty (DeviceIds::mute, true, nullptr);
    node.setProperty ("Foreign", 1, nullptr);

    FakeDevice d (node, 2);

    EXPECT_EQ (d.getUniqueId(), 12345);
    EXPECT_TRUE (d.isMuted());
    // Three properties went in: the foreign one is removed, the id and the mute flag stay, and
    // type and name are added with their defaults, which makes 3 - 1 + 2 = 4.
    ASSERT_EQ (node.getNumProperties(), 4);
    EXPECT_EQ (node.getPropertyName (0), DeviceIds::deviceUniqueId);   // kept values stay where they were
    EXPECT_EQ (node[DeviceIds::deviceType].toString(), "FakeDevice");
    EXPECT_EQ (node[DeviceIds::userDeviceName].toString(), "Fake Device");
    EXPECT_FALSE (node.hasProperty ("Foreign"));
}

TEST_F (DeviceTest, AnUnboundDeviceHasIdMinusOne)
{
    // The smallest concrete device: it supplies the required overrides and is never given a tree.
    struct NeverBound : Device
    {
        NeverBound() : Device ("X", "Y") {}
        juce::String getIconName() override { return {}; }
        DeviceComponent* createDeviceComponent() override { return nullptr; }
        void outputValueReceived (juce::Identifier&, juce::var, float) override {}
        void deviceCreated() override {}
        void refreshFromTree() override {}
    };

    NeverBound d;
    EXPECT_EQ (d.getUniqueId(), -1);
    // The registered default already holds an id from the valid range, yet getUniqueId() keeps
    // answering -1 as long as no tree is bound.
    const int id = (int) d.getRegisteredProperties()[DeviceIds::deviceUniqueId];
    EXPECT_GE (id, 10000);
    EXPECT_LE (id, 65534);
}

TEST_F (DeviceTest, InputQueueHolds16383RecordsInOrderAndDropsThe16384th)
{
    // The device must stay unlisted while the loop runs; otherwise the device thread would empty
    // the queue and the limit would never be reached.
    auto d = makeUnlistedDevice (2);
    RecordingInputListener listener;
    d->addInputListener (0, &listener);
    d->addInputListener (1, &listener);

    // Even numbers go to input 0 and odd ones to input 1. The last value, 16383, is the one that
    // finds the queue full, and being odd it belongs to input 1.
    for (int i = 0; i < 16384; ++i)
        d->setInputValue (FakeDevice::inputId (i % 2), (float) i);

    EXPECT_EQ (d->getNumQueuedInputChanges(), 16383);
    EXPECT_EQ (d->getInput (1)->value.load(), 16383.0f);   // the value is stored even when the record is dropped

    manager->addCreatedDevice (d);   // queued values reach listeners on the first turn after listing
    ASSERT_TRUE (waitForDeviceJobs());

    // What arrives are the values 0 to 16382: the newest record is dropped, not the oldest.
    auto entries = listener.getEntries();
    ASSERT_EQ (entries.size(), 16383u);
    for (int i = 0; i < 16383; ++i)
    {
        EXPECT_EQ (entries[(size_t) i].record.value, (float) i);
        EXPECT_EQ (entries[(size_t) i].record.inputIndex, i % 2);
        EXPECT_EQ (entries[(size_t) i].record.kind, InputKind::movement);
        EXPECT_EQ (entries[(size_t) i].inputName, i % 2 == 0 ? "input0" : "input1");
        EXPECT_EQ (entries[(size_t) i].deviceId, d->getUniqueId());
        // One broken record usually puts the rest out of step, so the loop stops after the first
        // failure instead of printing thousands.
        if (HasFailure()) break;
    }

    // The manager still holds the device when this local listener is destroyed, so the input must
    // not keep a pointer to it.
    runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&listener); });
}

TEST_F (DeviceTest, SettingInputsTable)
{
    // Each case: input kind, how the value is set, what is queued.
    struct Case { const char* what; int kind; bool useInt; float value; int intValue; float expected; };
    const Case cases[] = {
        { "float movement",           InputKind::movement,     false, 0.25f, 0, 0.25f },
        { "int on a qualifier",       InputKind::qualifier,    true,  0.0f,  1, 1.0f },
        { "int on a qualifier set",   InputKind::qualifierSet, true,  0.0f,  2, 2.0f },
        { "int keeps the input kind", InputKind::movement,     true,  0.0f,  2, 2.0f },
        { "float on an event",        InputKind::event,        false, 1.0f,  0, 1.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case gets its own device, with the listener in place before the value is set, so
        // exactly one entry is expected.
        auto d = makeUnlistedDevice (1, c.kind);
        RecordingInputListener listener;
        d->addInputListener (0, &listener);

        if (c.useInt)
            d->setInputValue (FakeDevice::inputId (0), c.intValue);
        else
            d->setInputValue (FakeDevice::inputId (0), c.value);

        manager->addCreatedDevice (d);
        ASSERT_TRUE (waitForDeviceJobs());

        auto entries = listener.getEntries();
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (entries[0].record.value, c.expected);
        // The record carries the kind the input was declared with, whichever overload set the
        // value: an int on a movement input is still a movement.
        EXPECT_EQ (entries[0].record.kind, c.kind);
        EXPECT_EQ (d->getInput (0)->value.load(), c.expected);

        runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&listener); });
        // Taken off the list so that the next case starts without a device left over from this
        // one.
        manager->destroyDevice (d->getUniqueId());
    }
}

TEST_F (DeviceTest, UnknownIdentifierAndMutedDeviceQueueNothing)
{
    auto d = makeUnlistedDevice (1);

    d->setInputValue ("nope", 1.0f);
    EXPECT_EQ (d->getNumQueuedInputChanges(), 0);

    // Mute is switched through the tree, and the device may take it up later than the call, so the
    // test runs the message loop until isMuted() agrees before it sends a value.
    auto node = d->getValueTree();
    node.setProperty (DeviceIds::mute, true, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return d->isMuted(); }));

    d->setInputValue (FakeDevice::inputId (0), 0.75f);
    EXPECT_EQ (d->getNumQueuedInputChanges(), 0);
    EXPECT_EQ (d->getInput (0)->value.load(), 0.0f);   // a muted device does not even store the value

    node.setProperty (DeviceIds::mute, false, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return ! d->isMuted(); }));

    d->setInputValue (FakeDevice::inputId (0), 0.5f);   // unmuting takes effect for the next value
    EXPECT_EQ (d->getNumQueuedInputChanges(), 1);
    EXPECT_EQ (d->getInput (0)->value.load(), 0.5f);
}

TEST_F (DeviceTest, InputsSetsAndOutputs)
{
    auto d = makeUnlistedDevice (0);
    // Input 0 is "a" in set 2, input 1 is "b" with the default kind and no set (-1), and input 2
    // is "a" again in set 5.
    d->addInput ("a", "A", InputKind::event, 2);
    d->addInput ("b", "B");
    d->addInput ("a", "A again", InputKind::movement, 5);   // the name now maps to the later input

    EXPECT_EQ (d->getNumInputs(), 3);
    EXPECT_EQ (d->getInput (1)->kind, InputKind::qualifierSet);
    EXPECT_EQ (d->getInput (1)->inputSetIndex, -1);
    EXPECT_EQ (d->getInputSetIndex ("a"), 2);   // the first input with that id
    EXPECT_EQ (d->getInputSetIndex ("zzz"), -1);
    // This 2 is a position, that of the later "a", while the 2 from getInputSetIndex() is the set
    // number of the first "a". The two lookups deliberately land on different inputs.
    EXPECT_EQ (d->getInputIndex ("a"), 2);
    EXPECT_EQ (d->findFirstInputIndex ("a"), 0);

    // Setting by name follows the name map, so the value goes to the later "a" and the first keeps
    // 0.
    d->setInputValue ("a", 3.0f);
    EXPECT_EQ (d->getInput (2)->value.load(), 3.0f);
    EXPECT_EQ (d->getInput (0)->value.load(), 0.0f);

    auto* out0 = d->addOutput ("led", "LED", juce::var ("red"));
    auto* out1 = d->addOutput ("vib", "Vibration", juce::var (1));
    EXPECT_EQ (out0->index, 0);
    EXPECT_EQ (out1->index, 1);
    EXPECT_EQ (out1->defaultValue, juce::var (1));
    EXPECT_EQ (out1->editor, nullptr);
}

TEST_F (DeviceTest, AddInputListenerIgnoresBadIndicesNullAndDuplicates)
{
    auto d = makeUnlistedDevice (2);
    RecordingInputListener a;

    // With two inputs the valid indices are 0 and 1, so -1 and 2 lie just outside on either side.
    d->addInputListener (-1, &a);
    d->addInputListener (2, &a);
    d->addInputListener (0, nullptr);
    EXPECT_TRUE (d->getInput (0)->listeners.isEmpty());
    EXPECT_TRUE (d->getInput (1)->listeners.isEmpty());

    d->addInputListener (0, &a);
    d->addInputListener (0, &a);
    EXPECT_EQ (d->getInput (0)->listeners.size(), 1);

    d->removeListenerFromAllInputs (&a);
    EXPECT_TRUE (d->getInput (0)->listeners.isEmpty());
}

TEST_F (DeviceTest, StatusListenersAreCalledInOrderAndMayRemoveThemselves)
{
    auto d = makeUnlistedDevice (0);
    d->sendStatus (DeviceIds::batteryPercentage, 50.0f);   // nobody listens: nothing happens

    StatusRecorder first, second;
    first.removeSelfFrom = d.get();
    d->addStatusListener (&first);
    d->addStatusListener (&second);
    // Adding the same listener twice must not double its calls: three statuses give second exactly
    // three, and the null entry is ignored.
    d->addStatusListener (&second);
    d->addStatusListener (nullptr);

    d->sendStatus (DeviceIds::batteryPercentage, 42.5f);
    d->sendStatus (DeviceIds::batteryIsCharging, 1);
    d->sendLEDColourStatus ("ff00ff");

    ASSERT_EQ (first.calls.size(), 1u);   // removed itself during the first call
    ASSERT_EQ (second.calls.size(), 3u);
    EXPECT_EQ (second.calls[0].id, d->getUniqueId());
    // The type of the value survives: a float arrives as a double and an int as an int. 42.5 has
    // an exact binary form, so comparing with == is sound.
    EXPECT_TRUE (second.calls[0].value.isDouble());
    EXPECT_EQ ((double) second.calls[0].value, 42.5);
    EXPECT_TRUE (second.calls[1].value.isInt());
    EXPECT_EQ (second.calls[2].status, DeviceIds::ledColour);
    EXPECT_EQ (second.calls[2].value.toString(), "ff00ff");
}

TEST_F (DeviceTest, UniqueIdsStayInRangeAndAvoidListedIds)
{
    // Seeded: every call starts from the same draw, so only the check against the
    // device list can make two ids differ.
    Device::setUniqueIdSeedForTesting (4242);

    // Repeats the device's own draw: seed, discard one number, skip negative ones, then map the
    // rest. v % 55535 lies in 0 to 55534, so the ids run from 10000 to 65534.
    juce::Random mirror (1);
    mirror.setSeed (4242);
    mirror.nextInt();
    std::vector<int> draws;
    while (draws.size() < 3)
        if (auto v = mirror.nextInt(); v >= 0)
            draws.push_back (10000 + v % 55535);

    auto list = manager->getDeviceListTree();
    auto a = addFakeDevice (1);
    auto b = addFakeDevice (1);
    auto c = addFakeDevice (1);

    // The first device takes the first draw. The second starts again from the same seed, finds
    // that id listed and moves on to the second draw; the third has to pass over two.
    EXPECT_EQ (a->getUniqueId(), draws[0]);
    EXPECT_EQ (b->getUniqueId(), draws[1]);
    EXPECT_EQ (c->getUniqueId(), draws[2]);
    EXPECT_EQ (list.getNumChildren(), 3);

    Device::setUniqueIdSeedForTesting (0);
    for (int i = 0; i < 2000; ++i)
    {
        auto id = Device::generateUniqueDeviceId();
        ASSERT_GE (id, 10000);
        ASSERT_LE (id, 65534);
    }
}

TEST_F (DeviceTest, ProducerThreadsFeedSeveralDevicesWhileTheListChanges)
{
    // Each device has a single producer, which gives its values a definite order. With 8000 values
    // per device the 16383-record queue cannot overflow, however late the device thread runs, so a
    // missing value means a real loss.
    constexpr int numDevices = 4, perDevice = 8000;
    std::vector<std::shared_ptr<FakeDevice>> devices;
    std::vector<std::unique_ptr<RecordingInputListener>> listeners;

    for (int i = 0; i < numDevices; ++i)
    {
        devices.push_back (addFakeDevice (3));
        listeners.push_back (std::make_unique<RecordingInputListener>());
        // One listener sits on all three inputs, so it sees the values merged in the order they
        // were queued.
        for (int input = 0; input < 3; ++input)
            manager->addDeviceInputListener (devices.back()->getUniqueId(), FakeDevice::inputId (input), listeners.back().get());
    }
    // The listeners must be attached before the first value is sent, or the early ones would reach
    // nobody.
    ASSERT_TRUE (waitForDeviceJobs());

    std::vector<std::thread> producers;
    // The lambda holds its own shared pointer, so the device outlives the thread's use of it.
    for (int i = 0; i < numDevices; ++i)
        producers.emplace_back ([d = devices[(size_t) i]]
        {
            for (int v = 0; v < perDevice; ++v)
            {
                d->setInputValue (FakeDevice::inputId (v % 3), (float) v);
                if (v % 1000 == 0)
                    std::this_thread::yield();
            }
        });

    // Meanwhile the message thread adds and removes other devices.
    for (int i = 0; i < 20; ++i)
    {
        auto other = addFakeDevice (1);
        pump (1);
        manager->destroyDevice (other->getUniqueId());
    }

    // Joining first ensures that every value has been queued; only then does waiting for the
    // device jobs mean that the queues are drained.
    for (auto& t : producers)
        t.join();
    ASSERT_TRUE (waitForDeviceJobs());

    for (int i = 0; i < numDevices; ++i)
    {
        auto values = listeners[(size_t) i]->getValues();
        ASSERT_EQ (values.size(), (size_t) perDevice) << "device " << i;
        for (int v = 0; v < perDevice; ++v)
            ASSERT_EQ (values[(size_t) v], (float) v);
    }

    // The listeners are destroyed at the end of this test while the manager still lists the
    // devices, so they are detached first, on the thread that calls them.
    ASSERT_TRUE (runOnDeviceThread ([&]
    {
        for (int i = 0; i < numDevices; ++i)
            devices[(size_t) i]->removeListenerFromAllInputs (listeners[(size_t) i].get());
    }));
}
