/*
 * Follows an input value from setInputValue on a device, through the queue of a receiver's client,
 * to a callback on the message thread. Listening takes effect in a job on the device thread, so
 * the tests wait for the device jobs before they set values. A replay timer then empties the queue
 * while the test pumps the message loop. The other tests cover the ends of that path: a timer that
 * never runs, a full queue, a reset, and a receiver destroyed with values, a notice or a
 * subscription still open.
 */
#include "support/DeviceTestSupport.h"

#include "devices/DeviceInputMessageThreadReceiver.h"

using namespace vorlet::test;

namespace
{
    class ReceiverTest : public DeviceThreadTest {};

    struct Call
    {
        std::string what;
        juce::String input;
        float value;
        // Exact comparison works because the values are passed on unchanged or cut to whole
        // numbers. A NaN would equal nothing, but the one used below arrives as 0.
        bool operator== (const Call& o) const { return what == o.what && input == o.input && value == o.value; }
    };

    std::ostream& operator<< (std::ostream& os, const Call& c)
    {
        return os << c.what << "(" << c.input << ", " << c.value << ")";
    }

    /** Shared with the test so it outlives the receiver. */
    struct Log
    {
        std::vector<Call> calls;
        int resets = 0;
        std::function<void()> onReset;
    };

    class TestReceiver : public DeviceInputMessageThreadReceiver
    {
    public:
        // An interval of 0 leaves the replay timer stopped, so values stay in the queue.
        TestReceiver (Device& d, std::shared_ptr<Log> l, int intervalMs = 41)
            : DeviceInputMessageThreadReceiver (d), log (std::move (l))
        {
            if (intervalMs > 0)
                startReplayTimer (intervalMs);
        }

        // Whole-number callbacks are stored as floats so that one Call type fits all four kinds.
        // The cutting has been done before this point.
        void movementValueReceived (const juce::Identifier& id, float v) override  { log->calls.push_back ({ "movement", id.toString(), v }); }
        void eventReceived (const juce::Identifier& id, float v) override          { log->calls.push_back ({ "event", id.toString(), v }); }
        void qualifierUpdate (const juce::Identifier& id, int v) override          { log->calls.push_back ({ "qualifier", id.toString(), (float) v }); }
        void qualifierSetValueReceived (const juce::Identifier& id, int v) override { log->calls.push_back ({ "set", id.toString(), (float) v }); }
        void listenersWereReset() override
        {
            ++log->resets;
            if (log->onReset)
                log->onReset();
        }

        // The caller gets a share in the client and keeps it alive for as long as it holds on,
        // which matters wherever a test expects the client to be gone.
        std::shared_ptr<DeviceInputClient> getClient() const { return client; }
        // Uses find rather than the index operator, so that asking for a name does not add an
        // entry.
        juce::Identifier nameAt (int index) const
        {
            auto it = inputNames.find (index);
            return it != inputNames.end() ? it->second : juce::Identifier();
        }

        std::shared_ptr<Log> log;
    };

    void listenToAll (TestReceiver& r, Device& d)
    {
        for (int i = 0; i < d.getNumInputs(); ++i)
            r.listenToInput (FakeDevice::inputId (i));
    }
}

TEST_F (ReceiverTest, ValuesArriveOnTheMessageThreadByKindWithTruncation)
{
    auto d = addFakeDevice ({ InputKind::movement, InputKind::event, InputKind::qualifier,
                              InputKind::qualifierSet, InputKind::qualifier, 7 });
    auto log = std::make_shared<Log>();
    TestReceiver r (*d, log);
    listenToAll (r, *d);
    // A value set before the subscription job has run would find no listener and be lost.
    ASSERT_TRUE (waitForDeviceJobs());

    // Both qualifier kinds cut towards zero: 0.999 becomes 0 and -1.5 becomes -1. Casting a NaN to
    // int is undefined in C++, so it has to be handled apart and arrives as 0.
    d->setInputValue (FakeDevice::inputId (0), 0.25f);
    d->setInputValue (FakeDevice::inputId (1), 1.0f);
    d->setInputValue (FakeDevice::inputId (2), 0.999f);
    d->setInputValue (FakeDevice::inputId (3), -1.5f);
    d->setInputValue (FakeDevice::inputId (4), std::numeric_limits<float>::quiet_NaN());
    d->setInputValue (FakeDevice::inputId (5), 3.0f);   // kind 7 is no kind: dropped

    ASSERT_TRUE (pumpUntil ([&] { return log->calls.size() >= 5; }));
    // Five calls are enough to go on, but a sixth from the unknown kind might still follow. 100 ms
    // spans two intervals of the 41 ms timer and gives it time to show up.
    pump (100);

    const std::vector<Call> expected {
        { "movement", "input0", 0.25f },
        { "event", "input1", 1.0f },
        { "qualifier", "input2", 0.0f },
        { "set", "input3", -1.0f },
        { "qualifier", "input4", 0.0f },
    };
    EXPECT_EQ (log->calls, expected);
}

TEST_F (ReceiverTest, TwoReceiversOnOneInputEachGetEveryValue)
{
    auto d = addFakeDevice (1);
    // Each receiver has its own client and queue, so emptying one takes nothing from the other.
    auto logA = std::make_shared<Log>(), logB = std::make_shared<Log>();
    TestReceiver a (*d, logA), b (*d, logB);
    a.listenToInput (FakeDevice::inputId (0));
    b.listenToInput (FakeDevice::inputId (0));
    ASSERT_TRUE (waitForDeviceJobs());

    for (int i = 0; i < 50; ++i)
        d->setInputValue (FakeDevice::inputId (0), (float) i);

    ASSERT_TRUE (pumpUntil ([&] { return logA->calls.size() == 50 && logB->calls.size() == 50; }));
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ (logA->calls[(size_t) i].value, (float) i);
        EXPECT_EQ (logB->calls[(size_t) i].value, (float) i);
    }
}

TEST_F (ReceiverTest, AReceiverWhoseTimerNeverStartedGetsNothingAndItsQueueFillsUp)
{
    auto d = addFakeDevice (1);
    auto log = std::make_shared<Log>();
    TestReceiver r (*d, log, 0);
    r.listenToInput (FakeDevice::inputId (0));
    ASSERT_TRUE (waitForDeviceJobs());

    // Nothing empties the queue here. Of the 17000 values sent in the two rounds 16383 fit and 617
    // do not, and the overflow must neither block the sender nor replace the count.
    for (int i = 0; i < 16000; ++i)
        d->setInputValue (FakeDevice::inputId (0), (float) i);
    ASSERT_TRUE (waitForDeviceJobs());
    for (int i = 0; i < 1000; ++i)
        d->setInputValue (FakeDevice::inputId (0), (float) i);
    ASSERT_TRUE (waitForDeviceJobs());

    pump (100);
    EXPECT_TRUE (log->calls.empty());
    EXPECT_EQ (r.getClient()->getNumQueued(), 16383);
}

TEST_F (ReceiverTest, ADestroyedReceiverGetsNoneOfItsQueuedValues)
{
    auto d = addFakeDevice (1);
    auto log = std::make_shared<Log>();
    auto r = std::make_unique<TestReceiver> (*d, log, 60000);   // the timer will not fire during the test
    r->listenToInput (FakeDevice::inputId (0));
    ASSERT_TRUE (waitForDeviceJobs());

    for (int i = 0; i < 10; ++i)
        d->setInputValue (FakeDevice::inputId (0), (float) i);
    ASSERT_TRUE (waitForDeviceJobs());

    // Holding the client lets the test look at the queue and call its timer after the receiver has
    // gone.
    auto client = r->getClient();
    ASSERT_EQ (client->getNumQueued(), 10);
    std::weak_ptr<DeviceInputClient> weakClient = client;
    // Kept only to be compared with the entries in the listener list; it is not followed once the
    // client may be gone.
    auto* rawClient = client.get();

    r.reset();
    // The replay is called by hand because the 60 s timer will not come round. The client still
    // exists, but it must know that its receiver does not.
    client->timerCallback();   // even a late replay reaches nobody
    EXPECT_TRUE (log->calls.empty());
    // Gives up the test's own share, or the client could not expire below.
    client.reset();

    ASSERT_TRUE (waitForDeviceJobs());   // the unsubscription job has run
    EXPECT_FALSE (d->getInput (0)->listeners.contains (rawClient));
    EXPECT_TRUE (weakClient.expired());
}

TEST_F (ReceiverTest, AReceiverDestroyedAfterQuitLeavesNoDanglingListener)
{
    auto d = addFakeDevice (2);
    auto log = std::make_shared<Log>();
    auto r = std::make_unique<TestReceiver> (*d, log);
    listenToAll (*r, *d);
    ASSERT_TRUE (waitForDeviceJobs());

    std::weak_ptr<DeviceInputClient> weakClient = r->getClient();
    auto* rawClient = r->getClient().get();
    ASSERT_TRUE (d->getInput (1)->listeners.contains (rawClient));

    std::atomic<bool> quit { false };
    // The manager is stopped from its own thread, and the flag is set only after the queued jobs
    // have run. Waiting for it makes sure that the receiver goes when no further job will be
    // taken.
    manager->callOnDeviceThread ([&] { manager->stopRunningAndRunQueuedJobs(); quit = true; });
    ASSERT_TRUE (pumpUntil ([&] { return quit.load(); }));

    r.reset();   // no job can run now: it unsubscribes at once

    EXPECT_FALSE (d->getInput (0)->listeners.contains (rawClient));
    EXPECT_FALSE (d->getInput (1)->listeners.contains (rawClient));
    // There is no wait before these checks: the unsubscription was done inside the destructor, and
    // nothing else holds the client.
    EXPECT_TRUE (weakClient.expired());

    manager->destroyDevice (d->getUniqueId());   // tells the input listeners: none is left to call
    EXPECT_EQ (manager->getNumDevices(), 0);
}

TEST_F (ReceiverTest, ResetUnsubscribesThenNotifiesAndNothingArrivesUntilListeningAgain)
{
    auto d = addFakeDevice (1);
    auto log = std::make_shared<Log>();
    TestReceiver r (*d, log);
    r.listenToInput (FakeDevice::inputId (0));
    ASSERT_TRUE (waitForDeviceJobs());

    auto* rawClient = r.getClient().get();
    // Starts true and is cleared only inside the reset callback, so the check proves the order:
    // first unsubscribed, then notified.
    bool subscribedAtReset = true;
    log->onReset = [&] { subscribedAtReset = d->getInput (0)->listeners.contains (rawClient); };

    r.requestResetOfListeners();
    ASSERT_TRUE (pumpUntil ([&] { return log->resets == 1; }));
    EXPECT_FALSE (subscribedAtReset);

    // Sent while nobody listens, so it is lost and not stored. After listening again the first
    // value to arrive is 6, not 5.
    d->setInputValue (FakeDevice::inputId (0), 5.0f);
    ASSERT_TRUE (waitForDeviceJobs());
    pump (100);
    EXPECT_TRUE (log->calls.empty());

    r.listenToInput (FakeDevice::inputId (0));
    ASSERT_TRUE (waitForDeviceJobs());
    d->setInputValue (FakeDevice::inputId (0), 6.0f);
    ASSERT_TRUE (pumpUntil ([&] { return log->calls.size() == 1; }));
    EXPECT_EQ (log->calls[0].value, 6.0f);
}

TEST_F (ReceiverTest, ResetNotificationNeverReachesADestroyedReceiver)
{
    auto d = addFakeDevice (1);
    auto log = std::make_shared<Log>();
    auto r = std::make_unique<TestReceiver> (*d, log);
    r->listenToInput (FakeDevice::inputId (0));
    ASSERT_TRUE (waitForDeviceJobs());

    r->requestResetOfListeners();
    // The request is already under way when the receiver goes, and the message loop has not been
    // pumped in between. The notice must find out for itself that there is nobody left to tell.
    r.reset();

    ASSERT_TRUE (waitForDeviceJobs());
    // Gives a late notice time to arrive, so that the zero below means it was dropped and not
    // merely slow.
    pump (100);
    EXPECT_EQ (log->resets, 0);
}

TEST_F (ReceiverTest, ListeningToAnUnknownInputRecordsItUnderMinusOne)
{
    auto d = addFakeDevice (1);
    auto log = std::make_shared<Log>();
    TestReceiver r (*d, log);
    // No input has this name, so its index is -1. The name is still recorded under that index,
    // while no input gains a listener.
    r.listenToInput ("nothing");
    ASSERT_TRUE (waitForDeviceJobs());

    EXPECT_TRUE (d->getInput (0)->listeners.isEmpty());
    EXPECT_EQ (r.nameAt (-1).toString(), "nothing");

    r.listenToInput (FakeDevice::inputId (0));
    // Checked without waiting for the device jobs: the name is recorded in the call itself, under
    // the input's own index, and only the subscription comes later.
    EXPECT_EQ (r.nameAt (0), FakeDevice::inputId (0));
}
