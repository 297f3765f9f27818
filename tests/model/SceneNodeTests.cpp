#include "support/TestSupport.h"

#include "model/SceneNode.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using vorlet::test::pump;
using vorlet::test::pumpUntil;

namespace
{
    struct Received { int port; float value; };
    struct Activity { int port; bool active; juce::int64 atMs; bool onMessageThread; };

    struct TestNode : SceneNode
    {
        TestNode (int numReceive, int numSend, float relayFactor = 0.0f)
            : relay (relayFactor)
        {
            createPorts (numReceive, numSend);
        }

        ~TestNode() override { detachFromPorts(); }

        juce::int64 getUniqueId() const override { return 1; }

        void valueReceived (int port, float value) override
        {
            {
                std::lock_guard<std::mutex> l (lock);
                received.push_back ({ port, value });
            }
            if (relay != 0.0f)
                for (int i = 0; i < getNumSendPorts(); ++i)
                    sendOutputValue (i, value * relay);
        }

        void sendPortActivityChanged (int port, bool active) override
        {
            activity.push_back ({ port, active, juce::Time::currentTimeMillis(),
                                  juce::MessageManager::getInstance()->isThisTheMessageThread() });
        }

        std::vector<Received> getReceived()
        {
            std::lock_guard<std::mutex> l (lock);
            return received;
        }

        const float relay;
        std::mutex lock;
        std::vector<Received> received;
        std::vector<Activity> activity;   // message thread only
    };

    void connect (SceneNode& from, int sendPort, SceneNode& to, int receivePort)
    {
        from.getSendPort (sendPort)->addReceivePort (to.getReceivePort (receivePort));
    }
}

TEST (SceneNodeTest, CreatesNumberedPortsAndRefusesUnknownNumbers)
{
    TestNode n (2, 3);
    EXPECT_EQ (n.getNumReceivePorts(), 2);
    EXPECT_EQ (n.getNumSendPorts(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (n.getSendPort (i)->portNumber, i);
    EXPECT_EQ (n.getReceivePort (1)->portNumber, 1);

    EXPECT_EQ (n.getSendPort (-1), nullptr);
    EXPECT_EQ (n.getSendPort (3), nullptr);
    EXPECT_EQ (n.getReceivePort (-1), nullptr);
    EXPECT_EQ (n.getReceivePort (2), nullptr);

    n.sendOutputValue (-1, 1.0f);
    n.sendOutputValue (3, 1.0f);
    pump (50);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (n.getSendPort (i)->isActive.load());
    EXPECT_TRUE (n.activity.empty());
}

TEST (SceneNodeTest, AChainThroughARelayingNodeDeliversWithinOneCall)
{
    TestNode source (0, 2), relay (1, 1, 2.0f), sink (2, 0), other (1, 0);
    connect (source, 1, relay, 0);
    connect (relay, 0, sink, 1);
    connect (source, 1, other, 0);

    source.sendOutputValue (1, 0.25f);

    auto atSink = sink.getReceived();
    ASSERT_EQ (atSink.size(), 1u);
    EXPECT_EQ (atSink[0].port, 1);
    EXPECT_FLOAT_EQ (atSink[0].value, 0.5f);
    EXPECT_EQ (other.getReceived().size(), 1u);

    // Every call delivers, equal values included.
    source.sendOutputValue (1, 0.25f);
    EXPECT_EQ (sink.getReceived().size(), 2u);

    // Port 0 has no cords.
    source.sendOutputValue (0, 0.75f);
    EXPECT_EQ (sink.getReceived().size(), 2u);
}

TEST (SceneNodeTest, TheSameCordTwiceIsHeldOnceAndRemovedCompletely)
{
    TestNode source (0, 1), sink (1, 0);
    auto port = source.getSendPort (0);
    auto target = sink.getReceivePort (0);

    port->addReceivePort (target);
    port->addReceivePort (target);
    EXPECT_EQ (port->getNumConnections(), 1);

    source.sendOutputValue (0, 1.0f);
    EXPECT_EQ (sink.getReceived().size(), 1u);

    port->removeReceivePort (target);
    EXPECT_EQ (port->getNumConnections(), 0);
    source.sendOutputValue (0, 1.0f);
    EXPECT_EQ (sink.getReceived().size(), 1u);
}

TEST (SceneNodeTest, DisconnectAllSendPortsCutsOutgoingCordsOnly)
{
    TestNode source (0, 1), relay (1, 2, 1.0f), sinkA (1, 0), sinkB (1, 0);
    connect (source, 0, relay, 0);
    connect (relay, 0, sinkA, 0);
    connect (relay, 1, sinkB, 0);

    relay.disconnectAllSendPorts();
    EXPECT_EQ (relay.getSendPort (0)->getNumConnections(), 0);
    EXPECT_EQ (relay.getSendPort (1)->getNumConnections(), 0);

    source.sendOutputValue (0, 3.0f);
    EXPECT_EQ (relay.getReceived().size(), 1u);   // still reached through its receive port
    EXPECT_TRUE (sinkA.getReceived().empty());
    EXPECT_TRUE (sinkB.getReceived().empty());
}

TEST (SceneNodeTest, ADestroyedReceiverLeavesAHarmlessPort)
{
    TestNode source (0, 1);
    std::shared_ptr<ReceivePort> orphan;
    {
        TestNode sink (1, 0);
        connect (source, 0, sink, 0);
        orphan = sink.getReceivePort (0);
        EXPECT_EQ (orphan->getNumListeners(), 1);
    }

    EXPECT_EQ (orphan->getNumListeners(), 0);
    source.sendOutputValue (0, 1.0f);   // goes nowhere, does not fail
    EXPECT_EQ (source.getSendPort (0)->getNumConnections(), 1);
}

TEST (SceneNodeTest, ACordLoopEndsInsteadOfRecursingForever)
{
    // Two relays feeding each other, and a relay feeding itself.
    TestNode source (0, 1), a (1, 1, 1.0f), b (1, 1, 1.0f), self (1, 1, 1.0f), sink (1, 0);
    connect (source, 0, a, 0);
    connect (a, 0, b, 0);
    connect (b, 0, a, 0);
    connect (b, 0, sink, 0);

    source.sendOutputValue (0, 1.0f);
    EXPECT_EQ (a.getReceived().size(), 1u);
    EXPECT_EQ (b.getReceived().size(), 1u);
    EXPECT_EQ (sink.getReceived().size(), 1u);

    connect (self, 0, self, 0);
    self.getReceivePort (0)->deliver (2.0f);
    EXPECT_EQ (self.getReceived().size(), 1u);

    // A node reached twice along different branches (no loop) still gets both values.
    TestNode fan (0, 1), left (1, 1, 1.0f), right (1, 1, 1.0f), join (1, 0);
    connect (fan, 0, left, 0);
    connect (fan, 0, right, 0);
    connect (left, 0, join, 0);
    connect (right, 0, join, 0);
    fan.sendOutputValue (0, 1.0f);
    EXPECT_EQ (join.getReceived().size(), 2u);
}

TEST (SceneNodeTest, ActivityTurnsOnOnceAndOffAfterAQuietSpell)
{
    TestNode node (0, 2);

    // Values every 100 ms from another thread keep the port active with one notification.
    std::thread sender ([&]
    {
        for (int i = 0; i < 6; ++i)
        {
            node.sendOutputValue (1, (float) i);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    });

    ASSERT_TRUE (pumpUntil ([&] { return ! node.activity.empty(); }, 5000));
    EXPECT_TRUE (node.activity[0].active);
    EXPECT_EQ (node.activity[0].port, 1);

    sender.join();
    ASSERT_TRUE (pumpUntil ([&] { return node.activity.size() >= 2; }, 5000));

    // 600 ms of values at 100 ms spacing never went quiet long enough (CI jitter may
    // stretch one gap, so only the final transition is demanded).
    auto& last = node.activity.back();
    auto lastSend = node.getSendPort (1)->lastSendTimeMs.load();
    EXPECT_FALSE (last.active);
    EXPECT_GE (last.atMs - lastSend, 301);      // never before 301 ms of quiet
    EXPECT_LT (last.atMs - lastSend, 3000);
    EXPECT_FALSE (node.getSendPort (1)->isActive.load());
    EXPECT_FALSE (node.getSendPort (0)->isActive.load());

    // One notification per change: on and off strictly alternate.
    for (size_t i = 0; i < node.activity.size(); ++i)
    {
        EXPECT_EQ (node.activity[i].active, i % 2 == 0);
        EXPECT_TRUE (node.activity[i].onMessageThread);
    }

    // A new value after the quiet spell is reported again.
    node.sendOutputValue (1, 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return node.activity.back().active; }, 5000));
}

namespace
{
    std::atomic<juce::int64> fakeNowMs { 1000000 };

    /** The ports measure quiet spells by fakeNowMs while one lives. */
    struct ScopedFakeClock
    {
        ScopedFakeClock()  { SendPort::setClockForTesting ([] { return fakeNowMs.load(); }); }
        ~ScopedFakeClock() { SendPort::setClockForTesting (nullptr); }
    };

    /** Runs every message posted so far. */
    bool runPostedMessages()
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        return pumpUntil ([done] { return done->load(); });
    }
}

TEST (SceneNodeTest, AnActivityOnArrivingAfterItsOffLeavesTheLightOff)
{
    ScopedFakeClock clock;
    TestNode node (0, 1);
    auto port = node.getSendPort (0);

    // The device thread sends; its "on" is still queued when the message thread, stalled
    // for longer than the quiet spell, checks the port first.
    std::thread ([&] { node.sendOutputValue (0, 1.0f); }).join();
    fakeNowMs += SendPort::quietAfterMs + 100;
    port->checkForQuiet();
    ASSERT_TRUE (runPostedMessages());
    EXPECT_FALSE (port->isActive.load());
    EXPECT_TRUE (node.activity.empty() || ! node.activity.back().active);

    // Values again: on at once, off after exactly the quiet spell by the port's clock.
    node.activity.clear();
    std::thread ([&] { node.sendOutputValue (0, 1.0f); }).join();
    ASSERT_TRUE (runPostedMessages());
    ASSERT_EQ (node.activity.size(), 1u);
    EXPECT_TRUE (node.activity[0].active);

    fakeNowMs += SendPort::quietAfterMs - 1;
    port->checkForQuiet();
    EXPECT_EQ (node.activity.size(), 1u);
    fakeNowMs += 1;
    port->checkForQuiet();
    ASSERT_EQ (node.activity.size(), 2u);
    EXPECT_FALSE (node.activity[1].active);
    EXPECT_FALSE (port->isActive.load());

    ASSERT_TRUE (runPostedMessages());
    EXPECT_EQ (node.activity.size(), 2u);
}

TEST (SceneNodeTest, ActivityForAPortThatIsGoneIsDropped)
{
    auto node = std::make_unique<TestNode> (0, 1);
    node->sendOutputValue (0, 1.0f);   // posts the "active" call
    node.reset();                      // ports go before it runs
    pump (50);                         // nothing to crash on
    SUCCEED();
}

TEST (SceneNodeTest, CordEditsDuringDeliveryFromAnotherThreadAreSafe)
{
    TestNode source (0, 1);
    auto port = source.getSendPort (0);
    std::atomic<bool> stop { false };
    std::atomic<int> sent { 0 };

    std::thread sender ([&]
    {
        while (! stop.load())
        {
            source.sendOutputValue (0, 1.0f);
            ++sent;
        }
    });

    while (sent.load() == 0)
        std::this_thread::yield();

    for (int round = 0; round < 200 || sent.load() < 1000; ++round)
    {
        auto sink = std::make_unique<TestNode> (1, 0);
        auto target = sink->getReceivePort (0);
        port->addReceivePort (target);
        if (round % 2 == 0)
            port->removeReceivePort (target);
        sink.reset();   // a receiver may vanish while its cord is still applied
        if (round % 20 == 0)
            source.disconnectAllSendPorts();
    }

    stop = true;
    sender.join();
    EXPECT_GT (sent.load(), 0);

    // Releasing the last reference to a port off the message thread hands its
    // destruction to the message thread.
    {
        auto node = std::make_unique<TestNode> (0, 1);
        auto held = node->getSendPort (0);
        node.reset();
        std::thread releaser ([p = std::move (held)] () mutable { p.reset(); });
        releaser.join();
    }
    pump (50);
}
