/*
 * Checks the dispatcher, which queues messages and calls registered closures on a thread of its
 * own, and the channel of sender and receiver handles with its optional capacity. Closures record
 * what they saw in a Log or in counters, and the test thread waits for the expected number before
 * it compares. Several tests call drain(), which sends a marker behind the queued messages, so
 * that a call that should not happen has had its chance to show. Gates hold a closure still or
 * report its progress. The channel tests end one side by moving its handle into a block that
 * closes at once.
 */
#include "support/TestSupport.h"
#include "VantorTestHelpers.h"

#include "vantor/channel.h"

#include <atomic>
#include <future>

using namespace vantor::data_messages;
using namespace vantor::dispatcher;
using vantor::decode_error::DecodeError;
using namespace vantor::test;

namespace
{
    /** A list of what the closures did, safe to append to from the dispatcher
        thread. It notifies under its lock, so a test that has seen the entry it
        waited for may destroy the log at once. */
    struct Log
    {
        void add (std::string s)
        {
            std::lock_guard<std::mutex> l (lock);
            entries.push_back (std::move (s));
            changed.notify_all();
        }

        std::vector<std::string> waitFor (std::size_t n)
        {
            std::unique_lock<std::mutex> l (lock);
            // The condition is tested before sleeping, so entries added before this call count
            // too. After 10 seconds the list is returned as it stands, and a missing entry then
            // shows as a failed comparison, not as a hang.
            changed.wait_for (l, std::chrono::seconds (10), [&] { return entries.size() >= n; });
            return entries;
        }

        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> entries;
    };

    /** Something a test can wait on and release once. */
    struct Gate
    {
        std::promise<void> promise;
        // Must stay below promise, because members are initialised in order of declaration and
        // this one asks promise for its future. It can be waited on repeatedly and stays ready
        // once opened.
        std::shared_future<void> future = promise.get_future().share();
        // A second call would throw, since a promise takes only one value.
        void open()   { promise.set_value(); }
        void wait()   { future.wait(); }
        bool waitFor (int ms)   { return future.wait_for (std::chrono::milliseconds (ms)) == std::future_status::ready; }
    };

    // The timestamp serves as the message's label, by which a test recognises it on arrival.
    InertialMessage inertialAt (std::uint64_t t)
    {
        InertialMessage m;
        m.timestamp = t;
        return m;
    }

    /** Sends a marker through the dispatcher and waits until it came out: every
        message sent before it has then been delivered. */
    void drain (Dispatcher& d)
    {
        auto done = std::make_shared<Gate>();
        // Registered before the marker is sent, or the marker would find no closure and be lost.
        // This uses up one closure id.
        auto id = d.add_end_of_file_closure ([done] { done->open(); });
        d.send (EndOfFile {});
        EXPECT_TRUE (done->waitFor (10000));
        // Left in place, the closure would run again at the next drain and open its gate a second
        // time, which throws.
        d.remove_closure (id);
    }
}

TEST (DispatcherTest, IdsAreSharedAcrossKindsAndRemovalKeepsOrder)
{
    Dispatcher d;
    Log log;

    // Asking for the next id does not take it: the first closure still gets 0.
    EXPECT_EQ (d.next_closure_id(), 0u);
    EXPECT_EQ (d.add_inertial_closure ([&] (InertialMessage) { log.add ("i0"); }), 0u);
    EXPECT_EQ (d.add_battery_closure ([&] (BatteryMessage) { log.add ("b1"); }), 1u);
    EXPECT_EQ (d.add_inertial_closure ([&] (InertialMessage) { log.add ("i2"); }), 2u);
    EXPECT_EQ (d.next_closure_id(), 3u);

    d.remove_closure (1);
    d.remove_closure (1);    // again: nothing changes
    d.remove_closure (99);   // never handed out

    d.send (inertialAt (1));
    d.send (BatteryMessage {});
    // The battery message should leave no entry, so waiting on the log alone could end before that
    // message was handled.
    drain (d);

    EXPECT_EQ (log.waitFor (2), (std::vector<std::string> { "i0", "i2" }));
    EXPECT_EQ (d.next_closure_id(), 4u);   // drain() took id 3
    EXPECT_EQ (d.add_error_closure ([] (ErrorMessage) {}), 4u);   // ids are never reused
}

TEST (DispatcherTest, MessagesReachTheirListsInOrder)
{
    Dispatcher d;
    Log log;

    d.add_inertial_closure ([&] (InertialMessage m) { log.add ("inertial A " + std::to_string (m.timestamp)); });
    d.add_quaternion_closure ([&] (QuaternionMessage) { log.add ("quaternion"); });
    d.add_inertial_closure ([&] (InertialMessage m) { log.add ("inertial B " + std::to_string (m.timestamp)); });
    // Registered last but called first: the expected list has the data closure ahead of both
    // inertial ones.
    d.add_data_closure ([&] (std::unique_ptr<DataMessage> m) { log.add (std::string ("data ") + m->get_csv_file_name()); });

    d.send (inertialAt (7));
    d.send (MagnetometerMessage {});   // no magnetometer closure: only the data closure

    EXPECT_EQ (log.waitFor (4), (std::vector<std::string> {
                   "data Inertial.csv", "inertial A 7", "inertial B 7", "data Magnetometer.csv" }));
}

TEST (DispatcherTest, NonDataMessagesNeverReachDataClosures)
{
    Dispatcher d;
    Log log;

    d.add_data_closure ([&] (std::unique_ptr<DataMessage>) { log.add ("data"); });
    d.add_decode_error_closure ([&] (DecodeError e) { log.add ("error " + std::to_string ((int) e)); });
    d.add_statistics_closure ([&] (Statistics s) { log.add ("stats " + std::to_string (s.data_total)); });
    d.add_command_closure ([&] (CommandMessage c) { log.add ("command " + c.key); });
    d.add_end_of_file_closure ([&] { log.add ("eof"); });

    Statistics s;
    s.data_total = 12;
    d.send (DecodeError::BadEscape);
    d.send (s);
    d.send (CommandMessage::parse_json ("{\"ping\":null}").value());
    d.send (EndOfFile {});
    // ErrorMessage is a data message and serves as the end mark. Had one of the four before it
    // reached the data closure, a "data" entry would stand earlier in the list.
    d.send (ErrorMessage {});

    // The 6 is the numeric value of BadEscape, so renumbering the enum changes this entry.
    EXPECT_EQ (log.waitFor (5), (std::vector<std::string> {
                   "error 6", "stats 12", "command ping", "eof", "data" }));
}

TEST (DispatcherTest, EachClosureGetsItsOwnCopy)
{
    Dispatcher d;
    std::mutex lock;
    std::vector<const DataMessage*> seen;
    // Keeps both copies alive. A freed address could be handed out again, and the two pointers
    // might then be equal even for separate copies.
    std::vector<std::unique_ptr<DataMessage>> kept;
    Log log;

    for (int i = 0; i < 2; ++i)
        d.add_data_closure ([&] (std::unique_ptr<DataMessage> m)
        {
            std::lock_guard<std::mutex> l (lock);
            seen.push_back (m.get());
            kept.push_back (std::move (m));
            // Logged last, so once the test has seen all four entries, both vectors are filled.
            log.add ("data");
        });
    for (int i = 0; i < 2; ++i)
        d.add_notification_closure ([&] (NotificationMessage m)
        {
            m.text[0] = 'X';   // changing one copy changes nothing for the next
            // The length is given, so two characters are taken whatever follows them in the
            // buffer.
            log.add (std::string (m.text, 2));
        });

    NotificationMessage n;
    n.setText ("ab", 2);
    d.send (n);

    EXPECT_EQ (log.waitFor (4), (std::vector<std::string> { "data", "data", "Xb", "Xb" }));
    std::lock_guard<std::mutex> l (lock);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_NE (seen[0], seen[1]);
    // Both notification closures have written their X by now, and this copy still holds the text
    // that was sent.
    EXPECT_EQ (kept[0]->as<NotificationMessage>()->textView(), "ab");
}

TEST (DispatcherTest, AMessageWithoutClosuresIsLost)
{
    Dispatcher d;
    d.send (inertialAt (1));
    // Without this wait the first message could still be queued when the closure is added, and
    // would then be delivered to it.
    drain (d);

    Log log;
    d.add_inertial_closure ([&] (InertialMessage m) { log.add (std::to_string (m.timestamp)); });
    d.send (inertialAt (2));
    drain (d);
    EXPECT_EQ (log.waitFor (1), (std::vector<std::string> { "2" }));
}

TEST (DispatcherTest, QueuedMessagesAreDeliveredAfterTheDispatcherIsGone)
{
    // What the closure uses is shared and captured by value, because it goes on running after the
    // dispatcher object is destroyed.
    auto gate = std::make_shared<Gate>();
    auto log = std::make_shared<Log>();
    auto closuresGone = std::make_shared<Gate>();

    struct Token
    {
        std::shared_ptr<Gate> onDestroy;
        // Runs when the last holder lets go, which tells the test that the closure itself has been
        // destroyed.
        ~Token() { onDestroy->open(); }
    };
    auto token = std::make_shared<Token>();
    token->onDestroy = closuresGone;

    auto d = std::make_unique<Dispatcher>();
    d->add_inertial_closure ([gate, log, token] (InertialMessage m)
    {
        // The first call blocks the dispatcher thread here and so keeps the later messages queued.
        // Once the gate is open, the wait returns at once.
        gate->wait();
        log->add (std::to_string (m.timestamp));
    });
    // The closure must be the only holder left, or the token would live until the end of the test
    // and the last check would time out.
    token.reset();

    for (std::uint64_t t = 0; t < 100; ++t)
        d->send (inertialAt (t));

    // This has to return while the closure is still blocked. If destruction waited for the thread,
    // the gate below would never be opened and the test would hang.
    d.reset();     // the sending end goes; 100 messages are still queued
    gate->open();

    const auto got = log->waitFor (100);
    ASSERT_EQ (got.size(), 100u);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ (got[i], std::to_string (i));

    // The thread then ends and lets go of the closures.
    EXPECT_TRUE (closuresGone->waitFor (10000));
}

TEST (DispatcherTest, RemoveWaitsForARunningPass)
{
    Dispatcher d;
    auto entered = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    std::atomic<int> calls { 0 };

    const auto id = d.add_inertial_closure ([&, entered, release] (InertialMessage)
    {
        // Only the first call blocks; a later one would just be counted, and the final check would
        // then see 2.
        if (calls++ == 0)
        {
            entered->open();
            release->wait();
        }
    });

    d.send (inertialAt (1));
    // The closure must be inside its call before the removal starts. A removal that came first
    // would have nothing to wait for.
    ASSERT_TRUE (entered->waitFor (10000));

    std::atomic<bool> removed { false };
    // Needs its own thread, because remove_closure blocks until the release gate opens, and this
    // thread opens it further down.
    std::thread remover ([&] { d.remove_closure (id); removed = true; });

    // The closure is still running, so the removal cannot have finished.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (removed.load());

    release->open();
    remover.join();
    EXPECT_TRUE (removed.load());

    d.send (inertialAt (2));
    drain (d);
    EXPECT_EQ (calls.load(), 1);
}

TEST (DispatcherTest, AThrowingClosureDoesNotStopDispatching)
{
    Dispatcher d;
    Log log;

    // Registered first, so it throws before the second closure gets its turn. The exception may
    // cost only this one call: the next closure still sees the same message, and later messages
    // still arrive.
    d.add_inertial_closure ([] (InertialMessage) { throw std::runtime_error ("closure failed"); });
    d.add_inertial_closure ([&] (InertialMessage m) { log.add ("after " + std::to_string (m.timestamp)); });
    d.add_message_closure<TemperatureMessage> ([&] (TemperatureMessage) { log.add ("temperature"); });

    d.send (inertialAt (1));
    d.send (TemperatureMessage {});
    d.send (inertialAt (2));

    EXPECT_EQ (log.waitFor (3), (std::vector<std::string> { "after 1", "temperature", "after 2" }));
}

TEST (DispatcherTest, SeveralProducersKeepTheirOwnOrder)
{
    Dispatcher d;
    std::mutex lock;
    std::vector<std::uint64_t> received;
    std::condition_variable changed;

    d.add_inertial_closure ([&] (InertialMessage m)
    {
        std::lock_guard<std::mutex> l (lock);
        received.push_back (m.timestamp);
        changed.notify_all();
    });

    constexpr int producers = 4, perProducer = 2000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&d, p]
        {
            // The producer goes into the upper 32 bits and its running number into the lower ones:
            // producer 2 with number 5 sends 0x200000005.
            for (std::uint64_t i = 0; i < (std::uint64_t) perProducer; ++i)
                EXPECT_TRUE (d.send (inertialAt (((std::uint64_t) p << 32) | i)));
        });

    // Registration and removal go on at the same time.
    std::thread churn ([&d]
    {
        // No quaternion message is sent, so these closures never run. They are there to change the
        // registrations while messages are being delivered.
        for (int i = 0; i < 200; ++i)
            d.remove_closure (d.add_quaternion_closure ([] (QuaternionMessage) {}));
    });

    for (auto& t : threads)
        t.join();
    churn.join();

    std::unique_lock<std::mutex> l (lock);
    // The wait gives up the lock while it sleeps, so the closure can go on appending. After 20
    // seconds it ends anyway, and the size check reports what is missing.
    changed.wait_for (l, std::chrono::seconds (20), [&] { return received.size() >= producers * perProducer; });
    ASSERT_EQ (received.size(), (std::size_t) producers * perProducer);

    std::vector<std::uint64_t> next (producers, 0);
    // Producers may interleave freely, so each has its own counter. next[p] is the number due from
    // producer p; a lost, doubled or swapped message breaks the match.
    for (auto t : received)
    {
        const auto p = (std::size_t) (t >> 32);
        EXPECT_EQ (t & 0xFFFFFFFFu, next[p]++);
    }
}

TEST (DispatcherTest, BatchesAndSingleMessagesKeepEachProducersOrder)
{
    Dispatcher d;
    std::mutex lock;
    std::vector<std::uint64_t> received;
    std::condition_variable changed;

    d.add_inertial_closure ([&] (InertialMessage m)
    {
        std::lock_guard<std::mutex> l (lock);
        received.push_back (m.timestamp);
        changed.notify_all();
    });

    // Producers hand over batches of 1 to 300 messages, and one sends singly.
    constexpr int producers = 4, perProducer = 3000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&d, p]
        {
            std::vector<DispatcherMessage> batch;
            std::uint64_t i = 0;
            // Sizes start 1, 38, 75, 112, so the batches differ in length. The last one is cut
            // short when the producer reaches 3000.
            for (std::size_t size = 1; i < (std::uint64_t) perProducer; size = size % 300 + 37)
            {
                if (p == 0)
                {
                    // Producer 0 needs no shift, as its upper 32 bits are 0.
                    EXPECT_TRUE (d.send (inertialAt (i++)));
                    continue;
                }

                for (std::size_t k = 0; k < size && i < (std::uint64_t) perProducer; ++k)
                    batch.emplace_back (inertialAt (((std::uint64_t) p << 32) | i++));
                EXPECT_TRUE (d.send_all (batch));
                // An emptied vector can be filled again in the next round; anything left in it
                // would be sent twice.
                EXPECT_TRUE (batch.empty());
            }
        });

    std::thread churn ([&d]
    {
        for (int i = 0; i < 200; ++i)
            d.remove_closure (d.add_quaternion_closure ([] (QuaternionMessage) {}));
    });

    for (auto& t : threads)
        t.join();
    churn.join();

    std::unique_lock<std::mutex> l (lock);
    changed.wait_for (l, std::chrono::seconds (20), [&] { return received.size() >= producers * perProducer; });
    ASSERT_EQ (received.size(), (std::size_t) producers * perProducer);

    std::vector<std::uint64_t> next (producers, 0);
    for (auto t : received)
    {
        const auto p = (std::size_t) (t >> 32);
        EXPECT_EQ (t & 0xFFFFFFFFu, next[p]++);
    }
}

TEST (DispatcherTest, ARemovedClosureIsNeverCalledAgainWhileADecoderFeedsBatches)
{
    vantor::decoder::Decoder decoder;
    // Only the feeder thread calls process_bytes; this thread uses nothing but the dispatcher
    // until the feeder has ended.
    auto& d = decoder.dispatcher;

    // Inertial lines with increasing timestamps, fed in reads of 2048 bytes.
    Bytes stream;
    for (std::uint64_t t = 1; t <= 400; ++t)
    {
        // Stuffing matters here: the timestamps 10 and 266 contain the byte 0x0A, and 219 is 0xDB.
        auto line = stuff (binaryLine (0x80 | 'I', t, { 1, 2, 3, 4, 5, 6 }));
        stream.insert (stream.end(), line.begin(), line.end());
    }

    std::atomic<bool> removed { false };
    std::atomic<int> callsAfterRemoval { 0 }, calls { 0 };
    std::atomic<std::uint64_t> last { 0 };
    std::atomic<int> outOfOrder { 0 };

    const auto id = d.add_inertial_closure ([&] (InertialMessage m)
    {
        if (removed.load())
            ++callsAfterRemoval;
        // Each feeding pass starts again at 1; otherwise timestamps rise by one.
        const auto previous = last.exchange (m.timestamp);
        // After 400 the timestamps go back to 1. As last starts at 0, the very first message
        // passes as well.
        if (m.timestamp != 1 && m.timestamp != previous + 1)
            ++outOfOrder;
        ++calls;
    });

    std::atomic<bool> stop { false };
    std::thread feeder ([&]
    {
        // stop is read between passes, so the stream is fed to its end each time. A read of 2048
        // bytes holds about sixty lines of 34 bytes and can end inside one.
        while (! stop.load())
            for (std::size_t offset = 0; offset < stream.size(); offset += 2048)
                decoder.process_bytes (stream.data() + offset, std::min<std::size_t> (2048, stream.size() - offset));
    });

    // 2000 calls are five passes over the 400 messages, so the removal falls into steady traffic.
    while (calls.load() < 2000)
        std::this_thread::yield();

    d.remove_closure (id);
    // Set only after remove_closure has returned, so a call that sees it as true began its check
    // after the removal was complete.
    removed = true;

    // Keep feeding a while after the removal, then let everything through.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    stop = true;
    // Joined before the drain, so that no message can be queued behind the marker.
    feeder.join();
    drain (d);

    EXPECT_EQ (callsAfterRemoval.load(), 0);
    EXPECT_EQ (outOfOrder.load(), 0);
}

// ---------------------------------------------------------------------------

TEST (ChannelTest, ReceiverLearnsWhenEverySenderIsGone)
{
    auto [tx, rx] = vantor::channel::makeChannel<int>();
    // The copy counts as a sender of its own, which is why hasSenders() stays true when the first
    // one goes.
    auto tx2 = tx;
    EXPECT_TRUE (tx.send (1));
    EXPECT_TRUE (tx2.send (2));
    { auto gone = std::move (tx); }
    EXPECT_TRUE (rx.hasSenders());
    { auto gone = std::move (tx2); }
    // Two values are still queued. They do not count as a sender, and receive() hands them out
    // before it reports the end.
    EXPECT_FALSE (rx.hasSenders());

    EXPECT_EQ (rx.receive(), 1);
    EXPECT_EQ (rx.receive(), 2);
    EXPECT_EQ (rx.receive(), std::nullopt);   // does not wait: nobody can send
}

TEST (ChannelTest, SendFailsOnceTheReceiverIsGone)
{
    auto [tx, rx] = vantor::channel::makeChannel<std::string>();
    // An empty queue gives nullopt at once, although a sender still exists.
    EXPECT_EQ (rx.tryReceive(), std::nullopt);
    { auto gone = std::move (rx); }
    EXPECT_FALSE (tx.send ("lost"));
}

TEST (ChannelTest, SendAllQueuesInOrderBehindWhatIsWaiting)
{
    auto [tx, rx] = vantor::channel::makeChannel<int>();
    EXPECT_TRUE (tx.send (1));

    std::vector<int> batch { 2, 3, 4 };
    EXPECT_TRUE (tx.sendAll (batch));
    EXPECT_TRUE (batch.empty());

    std::vector<int> empty;
    EXPECT_TRUE (tx.sendAll (empty));   // nothing to send is no failure
    EXPECT_TRUE (tx.send (5));

    for (int expected = 1; expected <= 5; ++expected)
        EXPECT_EQ (rx.tryReceive(), expected);
    EXPECT_EQ (rx.tryReceive(), std::nullopt);

    // Onto an empty queue, and taken by a waiting receiver.
    std::thread sender ([&, s = tx]() mutable
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        std::vector<int> more { 6, 7 };
        s.sendAll (more);
    });
    EXPECT_EQ (rx.receive(), 6);
    EXPECT_EQ (rx.receive(), 7);
    sender.join();

    { auto gone = std::move (rx); }
    std::vector<int> lost { 8, 9 };
    EXPECT_FALSE (tx.sendAll (lost));
    // The batch is emptied on failure too, so its values are gone for the caller.
    EXPECT_TRUE (lost.empty());
}

TEST (ChannelTest, BoundedSendAllWaitsForRoomValueByValue)
{
    // There is room for two values and the batch has five, so sendAll cannot queue it in one go
    // and has to wait while the receiver makes room.
    auto [tx, rx] = vantor::channel::makeChannel<int> (2);

    std::atomic<bool> sent { false };
    std::thread sender ([&, s = tx]() mutable
    {
        std::vector<int> batch { 1, 2, 3, 4, 5 };
        EXPECT_TRUE (s.sendAll (batch));
        sent = true;
    });

    for (int expected = 1; expected <= 5; ++expected)
        EXPECT_EQ (rx.receiveFor (std::chrono::seconds (10)), expected);
    sender.join();
    EXPECT_TRUE (sent.load());
}

TEST (ChannelTest, BoundedChannelWaitsForRoom)
{
    auto [tx, rx] = vantor::channel::makeChannel<int> (1);
    EXPECT_TRUE (tx.send (1));

    std::atomic<bool> sent { false };
    std::thread second ([&, sender = tx]() mutable { sender.send (2); sent = true; });

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (sent.load());   // full: the second send waits
    EXPECT_EQ (rx.receive(), 1);
    // Can only end because taking the 1 made room for the second value.
    second.join();
    EXPECT_TRUE (sent.load());
    EXPECT_EQ (rx.receiveFor (std::chrono::milliseconds (1000)), 2);
    // A sender still exists, so this nullopt means that the time ran out, not that the channel has
    // ended.
    EXPECT_EQ (rx.receiveFor (std::chrono::milliseconds (1)), std::nullopt);

    // A sender blocked on a full channel is released when the receiver goes.
    EXPECT_TRUE (tx.send (3));
    // The channel is full with the 3, so this send waits. If the thread starts late and finds the
    // receiver already gone, the send fails just the same.
    std::thread blocked ([sender = tx]() mutable { EXPECT_FALSE (sender.send (4)); });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    { auto gone = std::move (rx); }
    blocked.join();
}
