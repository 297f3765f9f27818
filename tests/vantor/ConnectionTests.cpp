/*
 * Runs connections against a simulated sensor module on a pseudo-terminal and checks what arrives
 * on both sides. The connection tests open the module's port, tell the module to answer, ignore or
 * keep silent, and compare the responses with the lines it received and the time taken. Lower time
 * limits show that attempts were waited for; upper ones are wide, for busy machines. A port serves
 * one connection at a time, so a test that needs a second one closes or frees the first.
 * Asynchronous results arrive on other threads and are guarded by a mutex or an atomic.
 */
#include "vantor/FakeSensorModule.h"
#include "vantor/VantorTestHelpers.h"

#include "vantor/connection.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::connection_info;
using vantor::connection::Connection;
using vantor::ping_response::PingResponse;
using vorlet::test::FakeSensorModule;

namespace
{
    // The steady clock does not jump when the wall clock is set, so the difference is a true
    // duration.
    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    /** A module on a pseudo-terminal and an open USB connection to it. */
    struct Linked
    {
        explicit Linked (FakeSensorModule::Identity who = {})
            : module (FakeSensorModule::Link::pseudoTerminal, std::move (who)),
              connection (UsbConnectionInfo { module.portName() })
        {
            // A constructor cannot return a failure, so the result is kept for the tests to assert
            // before they go on.
            opened = connection.open().ok;
        }

        // The order of these members matters: module is built first because connection takes its
        // port name from it, and destroyed last, so the far end of the port lives as long as the
        // connection.
        FakeSensorModule module;
        Connection connection;
        bool opened = false;
    };
}

//==============================================================================
TEST (PingResponseTest, RepliesAreReadStrictly)
{
    struct Case { const char* text; bool ok; };
    // The name and the serial number each have two spellings, and a reply may use either, but not
    // both. Unknown members are ignored, inside ping as well as beside it.
    const Case cases[] =
    {
        { R"({"ping":{"interface":"USB","name":"Glove","sn":"01"}})", true },
        { R"({"ping":{"interface":"USB","deviceName":"Glove","serialNumber":"01"}})", true },
        { R"( {"ping":{"sn":"01","interface":"USB","name":"Glove","extra":5},"other":1} )", true },
        { R"({"ping":{"name":"Glove","sn":"01"}})", false },                                  // no interface
        { R"({"ping":{"interface":"USB","name":"Glove","deviceName":"G","sn":"01"}})", false }, // the name twice
        { R"({"ping":{"interface":"USB","name":"Glove","name":"G","sn":"01"}})", false },      // a member twice
        { R"({"ping":{"interface":"USB","name":7,"sn":"01"}})", false },                       // not a text
        { R"({"ping":"USB"})", false },
        { R"({"ping":{"interface":"USB","name":"Glove","sn":"01"}} x)", false },
        { R"([1])", false },
    };

    for (auto& c : cases)
    {
        auto parsed = PingResponse::parse_json (c.text);
        EXPECT_EQ (parsed.has_value(), c.ok) << c.text;
        // The accepted cases all describe the same module, so one set of expected values serves
        // both spellings.
        if (parsed)
        {
            EXPECT_EQ (parsed->interface, "USB");
            EXPECT_EQ (parsed->device_name, "Glove");
            EXPECT_EQ (parsed->serial_number, "01");
        }
    }
}

TEST (ConnectionTest, PingAnswersAreTheSameUnderEitherMemberName)
{
    // The two identities differ only in the last flag, which makes the module answer with the long
    // member names.
    Linked shortNames ({ "Bluetooth", "Glove L", "0001", false });
    Linked longNames ({ "Bluetooth", "Glove L", "0001", true });
    ASSERT_TRUE (shortNames.opened && longNames.opened);

    auto a = shortNames.connection.ping();
    auto b = longNames.connection.ping();
    ASSERT_TRUE (a.has_value() && b.has_value());
    EXPECT_EQ (a->interface, b->interface);
    EXPECT_EQ (a->device_name, "Glove L");
    EXPECT_EQ (b->serial_number, "0001");
}

TEST (ConnectionTest, ASilentModuleIsPingedFiveTimesInAboutASecond)
{
    Linked linked;
    ASSERT_TRUE (linked.opened);
    linked.module.setSilent (true);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (linked.connection.ping().has_value());
    // Five attempts in about a second are some 200 ms each; 0.95 leaves a little room for timers
    // that end early.
    EXPECT_GE (secondsSince (start), 0.95);
    EXPECT_LT (secondsSince (start), 5.0);
    EXPECT_EQ (linked.module.timesReceived ("ping"), 5);
}

TEST (ConnectionTest, AReplyWithoutInterfaceIsNoPing)
{
    Linked linked;
    ASSERT_TRUE (linked.opened);
    // The module does reply here, in well-formed JSON, so ping comes back empty because the strict
    // reading turns the reply down, not because of silence.
    linked.module.setResponse ("ping", R"({"ping":{"name":"Glove","sn":"01"}})");
    EXPECT_FALSE (linked.connection.ping().has_value());
}

TEST (ConnectionTest, UnansweredCommandsAreWrittenAgainUpToTheRetries)
{
    Linked linked;
    ASSERT_TRUE (linked.opened);
    // Ignoring a command twice still lets the third attempt through, while 100 is far more than
    // the attempts made, so "never" gets no answer.
    linked.module.ignoreFirst ("a", 2);
    linked.module.ignoreFirst ("never", 100);

    const auto start = std::chrono::steady_clock::now();
    // Two retries make three attempts of 300 ms, about 0.9 s in all, because "never" stays open to
    // the end. "a" is answered at the third attempt and "b" at the first, and an answered command
    // is not written again: hence the counts 3, 1 and 3. A command without an answer simply has no
    // entry in the result.
    auto responses = linked.connection.send_commands ({ "{\"a\":1}", "{\"b\":2}", "{\"never\":3}" }, 2, 300);
    const auto took = secondsSince (start);

    EXPECT_EQ (responses, (std::vector<std::string> { "{\"a\":1}", "{\"b\":2}" }));
    EXPECT_EQ (linked.module.timesReceived ("a"), 3);
    EXPECT_EQ (linked.module.timesReceived ("b"), 1);
    EXPECT_EQ (linked.module.timesReceived ("never"), 3);
    EXPECT_GE (took, 0.85);
    EXPECT_LT (took, 5.0);
}

TEST (ConnectionTest, TheCallReturnsAsSoonAsEveryCommandIsAnswered)
{
    Linked linked;
    ASSERT_TRUE (linked.opened);

    // Against a time-out far beyond any loaded machine's answer: returning before half of
    // it can only mean the answer ended the wait.
    const auto start = std::chrono::steady_clock::now();
    auto responses = linked.connection.send_commands ({ "{\"a\":1}" }, 2, 60000);
    EXPECT_EQ (responses.size(), 1u);
    EXPECT_LT (secondsSince (start), 30.0);
    EXPECT_EQ (linked.module.timesReceived ("a"), 1);
}

TEST (ConnectionTest, ResponsesFollowTheOrderOfTheCommandsAndOneAnswersEveryCommandWithItsKey)
{
    Linked linked;
    ASSERT_TRUE (linked.opened);
    linked.module.ignoreFirst ("a", 1);   // "b" is answered first, "a" only on the second attempt

    // The single retry gives "a" its second chance. Responses are put back into the order of the
    // commands, so "a" comes first although it was answered last.
    auto responses = linked.connection.send_commands ({ "{\"a\":1}", "{\"b\":2}", "{\"b\":5}" }, 1, 300);
    ASSERT_EQ (responses.size(), 3u);
    EXPECT_EQ (responses[0], "{\"a\":1}");
    // Only the key ties a response to a command, so two commands with the same key cannot have
    // separate answers.
    EXPECT_EQ (responses[1], responses[2]) << "the first response with the key answers both";
}

TEST (ConnectionTest, TextsThatAreNoCommandsAreNeverWritten)
{
    Linked linked;
    ASSERT_TRUE (linked.opened);

    const auto start = std::chrono::steady_clock::now();
    // None of these is an object with a single member, so there is nothing to wait for: the call
    // has to return at once, not after four attempts of 2 s.
    EXPECT_TRUE (linked.connection.send_commands ({ "ping", "{\"a\":1,\"b\":2}", "[1]", "" }, 3, 2000).empty());
    EXPECT_LT (secondsSince (start), 1.0);

    EXPECT_EQ (linked.connection.send_commands ({ "nonsense", "{\"c\":1}" }, 0, 2000),
               (std::vector<std::string> { "{\"c\":1}" }));
    // The module's log covers both calls and holds just the one valid command.
    EXPECT_EQ (linked.module.receivedLines(), (std::vector<std::string> { "{\"c\":1}" }));
}

TEST (ConnectionTest, AsynchronousCallsAnswerOnTheirOwnThreads)
{
    Linked linked;
    Connection connection (UsbConnectionInfo { linked.module.portName() });
    // Linked has already opened the port; it is released here so that the other connection can
    // take it.
    linked.connection.close();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;
    std::vector<std::string> responses;
    bool opened = false;
    int calls = 0;

    connection.open_async ([&] (connections::OpenResult r)
    {
        // What the test reads is written under the lock, and calls is raised last, so once the
        // count is right the other results are complete.
        std::lock_guard<std::mutex> l (lock);
        opened = r.ok;
        threads.push_back (std::this_thread::get_id());
        ++calls;
        changed.notify_all();
    });

    {
        // Testing the count copes with spurious wake-ups and with a callback that ran before the
        // wait began. The braces release the lock, which is taken afresh further down.
        std::unique_lock<std::mutex> l (lock);
        ASSERT_TRUE (changed.wait_for (l, std::chrono::seconds (10), [&] { return calls == 1; }));
        ASSERT_TRUE (opened);
    }

    connection.send_commands_async ({ "{\"a\":1}" }, 2, 500, [&] (std::vector<std::string> r)
    {
        std::lock_guard<std::mutex> l (lock);
        responses = std::move (r);
        threads.push_back (std::this_thread::get_id());
        ++calls;
        changed.notify_all();
    });

    std::unique_lock<std::mutex> l (lock);
    ASSERT_TRUE (changed.wait_for (l, std::chrono::seconds (10), [&] { return calls == 2; }));
    EXPECT_EQ (responses, (std::vector<std::string> { "{\"a\":1}" }));
    // Each callback is compared only with the test's own thread, not with the other callback,
    // since the id of a finished thread may be used again.
    EXPECT_NE (threads[0], std::this_thread::get_id());
    EXPECT_NE (threads[1], std::this_thread::get_id());
}

TEST (ConnectionTest, FreeingDuringAnAsynchronousOpenLeavesThePortFree)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    // Declared before the connections, so it still exists if a callback runs while one of them is
    // being freed.
    std::atomic<int> calls { 0 };

    // Repeated because the open may have got to a different point each time the connection is
    // freed.
    for (int round = 0; round < 20; ++round)
    {
        {
            Connection connection (UsbConnectionInfo { module.portName() });
            connection.open_async ([&] (connections::OpenResult) { ++calls; });
        }

        // Freed with the open under way or done: the port is free again at once.
        Connection next (UsbConnectionInfo { module.portName() });
        ASSERT_TRUE (next.open().ok) << "round " << round;
    }

    // A connection may be freed before its callback has run, so only the upper limit of one call
    // per round is certain.
    EXPECT_LE (calls.load(), 20);
}

TEST (ConnectionTest, AFreedConnectionNeverCallsItsPendingSend)
{
    Linked linked;
    ASSERT_TRUE (linked.opened);
    linked.module.setSilent (true);

    // The closure holds its own reference, so even a call that came too late would write to a live
    // flag.
    auto called = std::make_shared<std::atomic<bool>> (false);
    // Held by pointer so that the test can choose the moment of destruction, in the middle of the
    // send.
    auto connection = std::make_unique<Connection> (UsbConnectionInfo { linked.module.portName() });
    linked.connection.close();
    ASSERT_TRUE (connection->open().ok);

    connection->send_commands_async ({ "{\"a\":1}" }, 0, 300, [called] (std::vector<std::string>) { *called = true; });
    connection.reset();

    // With no retries the send would give up after 300 ms; twice that leaves time for an unwanted
    // call to show.
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    EXPECT_FALSE (called->load());
}

TEST (ConnectionTest, FirstStatisticsMeasureFromTheMomentTheConnectionWasMade)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    Connection connection (UsbConnectionInfo { module.portName() });

    std::mutex lock;
    std::condition_variable changed;
    std::vector<statistics::Statistics> records;
    // Added before the port is opened, so the first record cannot be missed.
    connection.add_statistics_closure ([&] (statistics::Statistics s)
    {
        std::lock_guard<std::mutex> l (lock);
        records.push_back (s);
        changed.notify_all();
    });

    ASSERT_TRUE (connection.open().ok);
    module.send (std::string (1000, 'x'));   // no newline: bytes without messages

    std::unique_lock<std::mutex> l (lock);
    ASSERT_TRUE (changed.wait_for (l, std::chrono::seconds (10), [&] { return records.size() >= 2; }));
    EXPECT_EQ (records[0].data_total, 1000u);
    // 1000 bytes over a first interval of a second or more give at most 1000 a second. The lower
    // limit allows the first record to come as late as about 1.6 s after the connection was made.
    EXPECT_GT (records[0].data_rate, 600u);
    EXPECT_LE (records[0].data_rate, 1000u);
    EXPECT_EQ (records[0].message_rate, 0u);
    EXPECT_GE (records[0].timestamp, 900000u);
    EXPECT_EQ (records[1].data_rate, 0u) << "nothing came in the second second";
}
