/*
 * Tests the layers below the glove against a fake board over UDP or a pseudo-terminal: the link's
 * exchanges, the helpers that set up or read a board, and the dispatch of a board's messages to
 * listeners. An exchange sends, waits 200 ms for a message with the same address and tries again
 * as often as its retry count allows. The fake board is made silent, slow or odd in its answers,
 * and its counts of received messages show what was really sent. Listeners can be called from
 * another thread, so the recorders lock, and tests either lock too or remove the listener before
 * they read.
 */
#include "FakeHalvoBoard.h"
#include "GloveTestFixture.h"

#include "gloves/Halvo.h"
#include "gloves/HalvoGlove.h"
#include "gloves/HalvoGloveDeviceManager.h"
#include "gloves/HalvoHelpers.h"
#include "platform/Network.h"
#include "support/ChildProcess.h"

#include <chrono>
#include <cmath>

using namespace vorlet::test;

namespace
{
    using Clock = std::chrono::steady_clock;

    // sendPort is where the board listens and receivePort where its messages are expected. A
    // receivePort of 0 stands for "not chosen yet" in the configureSendTarget test, which has it
    // filled in.
    HalvoHelpers::ConnectionSettings udpSettings (int boardPort, int receivePort)
    {
        HalvoHelpers::ConnectionSettings s;
        s.isSerial = false;
        s.ipAddress = juce::IPAddress ("127.0.0.1");
        s.sendPort = boardPort;
        s.receivePort = receivePort;
        s.label = "Test Board";
        return s;
    }

    HalvoHelpers::ConnectionSettings serialSettings (const std::string& port)
    {
        HalvoHelpers::ConnectionSettings s;
        s.isSerial = true;
        s.serialPortName = port;
        s.label = "Test Board";
        return s;
    }

    // Adds float arguments only. A test that needs an integer or a text adds it to the message
    // itself.
    OscMessage message (const char* address, std::initializer_list<float> values = {})
    {
        OscMessage m (address);
        for (auto v : values)
            m.addFloat32 (v);
        return m;
    }

    /** Records what a board object tells its listeners. */
    struct BoardRecorder : Halvo::Listener
    {
        // The lock covers only the lists. A test that reads them while the board can still send
        // must hold it too.
        void quaternionReceived (const Halvo&, const Halvo::Quaternion& q) override  { std::lock_guard<std::mutex> l (lock); quaternions.push_back (q); }
        void sensorsReceived (const Halvo&, const InertialData& d) override          { std::lock_guard<std::mutex> l (lock); sensors.push_back (d); }
        void batteryReceived (const Halvo&, const Battery& b) override               { std::lock_guard<std::mutex> l (lock); batteries.push_back (b); }
        void echoReceived (const Halvo&, double ms) override                         { std::lock_guard<std::mutex> l (lock); echoes.push_back (ms); }
        void oscPassThrough (const Halvo&, const OscMessage& m) override             { std::lock_guard<std::mutex> l (lock); passed.push_back (m.address); }
        void connectionStateChanged (HalvoHelpers::Connection::ConnectionState s, const juce::String&) override { std::lock_guard<std::mutex> l (lock); states.push_back (s); }

        std::mutex lock;
        std::vector<Halvo::Quaternion> quaternions;
        std::vector<InertialData> sensors;
        std::vector<Battery> batteries;
        std::vector<double> echoes;
        std::vector<std::string> passed;
        std::vector<int> states;
    };
}

//==============================================================================
TEST (HalvoLinkTest, AcknowledgedSendsAndQueriesWaitForTheBoard)
{
    // The same number goes to the fake board, which answers to it, and to the link, which listens
    // on it. If they differed, each exchange would time out.
    const int receivePort = freeUdpPort();
    FakeHalvoBoard board (FakeHalvoBoard::Link::udp, receivePort);
    HalvoHelpers::Connection link (udpSettings (board.boardPort(), receivePort));
    ASSERT_TRUE (link.open());

    // The number counts retries, not tries: 0 still sends once.
    EXPECT_TRUE (link.sendAcknowledged (message ("/unmute"), 0));
    const auto reply = link.sendAndReceive (message ("/name"), 0);
    EXPECT_EQ (reply.address, "/name");
    ASSERT_EQ (reply.arguments.size(), 1u);
    EXPECT_EQ (reply.arguments[0].stringValue, "Halvo");

    // Silent: about (retries + 1) x 200 ms, then false.
    board.setSilent (true);
    auto start = Clock::now();
    EXPECT_FALSE (link.sendAcknowledged (message ("/unmute"), 2));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    // Two retries make three tries, 3 x 200 = 600 ms. The lower bound allows for timer rounding,
    // the upper one for a busy machine.
    EXPECT_GE (ms, 590);
    EXPECT_LT (ms, 3000);
    // A query that fails returns a message with an empty address, which is how callers tell it
    // from an answer.
    EXPECT_TRUE (link.sendAndReceive (message ("/name"), 1).address.empty());
    // One from the acknowledged send at the start and three from the silent one. A silent board
    // still counts what it receives.
    EXPECT_EQ (board.timesReceived ("/unmute"), 4);

    // Late: the first try's reply arrives while the second try waits, and answers it.
    board.setSilent (false);
    // The first try gives up at 200 ms, and its reply comes at 300 ms, inside the second try's
    // wait from 200 to 400 ms. Each reply is 100 ms later than its own try's wait, so if a try
    // accepted only its own reply, the query would never be answered.
    board.setReplyDelayMs (300);
    start = Clock::now();
    EXPECT_EQ (link.sendAndReceive (message ("/serialnumber"), 3).address, "/serialnumber");
    const auto lateMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    EXPECT_LT (lateMs, 700) << "answered during the second try";
}

TEST (HalvoLinkTest, ACancellationFromAnotherThreadEndsTheWaitingExchangeAndSendsNothingMore)
{
    FakeHalvoBoard board (FakeHalvoBoard::Link::pseudoTerminal);
    board.setSilent (true);
    HalvoHelpers::Connection link (serialSettings (board.portName()));
    ASSERT_TRUE (link.open());

    // Passed by pointer to the exchanges, so it has to live until the asking thread has been
    // joined.
    HalvoHelpers::Cancellation cancellation;
    // Starts with a non-empty address, so the empty one checked later must come from the ended
    // query.
    OscMessage reply ("/not-yet");
    std::atomic<bool> returned { false };
    std::thread asking ([&]
    {
        reply = link.sendAndReceive (message ("/name"), 5, &cancellation);
        returned = true;
    });

    // Cancelling before the first send would only test the early return. Waiting for the message
    // makes sure that an exchange is really under way.
    ASSERT_TRUE (waitFor ([&] { return board.timesReceived ("/name") >= 1; }));
    cancellation.cancel();
    ASSERT_TRUE (waitFor ([&] { return returned.load(); }));
    asking.join();

    EXPECT_TRUE (reply.address.empty());
    EXPECT_LT (board.timesReceived ("/name"), 6) << "the query ended mid-try, not after its six tries";

    // Cancelled for good: later exchanges return without sending.
    EXPECT_FALSE (link.sendAcknowledged (message ("/unmute"), 5, &cancellation));
    EXPECT_TRUE (link.sendAndReceive (message ("/serialnumber"), 5, &cancellation).address.empty());
    HalvoHelpers::BoardInfo info;
    info.settings = serialSettings (board.portName());
    // Given the cancelled object, the read fills in nothing and asks the board nothing, as the
    // empty name and the zero counts below show.
    HalvoHelpers::readBoardInfo (info, &cancellation);
    // A plain send takes no cancellation and serves as a marker: when /apply has arrived, messages
    // sent before it would have arrived as well, so the zero counts below mean "not sent" and not
    // "not yet".
    link.send (message ("/apply"));
    ASSERT_TRUE (waitFor ([&] { return board.timesReceived ("/apply") == 1; }));
    EXPECT_EQ (board.timesReceived ("/unmute"), 0);
    EXPECT_EQ (board.timesReceived ("/serialnumber"), 0);
    EXPECT_TRUE (info.name.isEmpty());
}

TEST (HalvoLinkTest, TheOldestPendingMessageIsAnsweredAndEveryMessageReachesTheListeners)
{
    const int receivePort = freeUdpPort();
    FakeHalvoBoard board (FakeHalvoBoard::Link::udp, receivePort);
    // The delay keeps the first message unanswered while the second is sent, so that two messages
    // with the same address are pending together.
    board.setReplyDelayMs (50);
    HalvoHelpers::Connection link (udpSettings (board.boardPort(), receivePort));
    ASSERT_TRUE (link.open());

    struct Heard : HalvoHelpers::Connection::Listener
    {
        void connectionStateChanged (HalvoHelpers::Connection::ConnectionState, const juce::String&) override {}
        void oscMessageReceived (const OscMessage& m) override { std::lock_guard<std::mutex> l (lock); addresses.push_back (m.address); }
        std::mutex lock;
        std::vector<std::string> addresses;
    } heard;
    link.addListener (&heard);

    std::atomic<bool> first { false }, second { false };
    // This one has a single try of 200 ms, so it depends on getting an early echo. The other
    // starts about 20 ms later and has retries to spare. The first echo comes at about 50 ms, when
    // both are waiting.
    std::thread a ([&] { first = link.sendAcknowledged (message ("/apply"), 0); });
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    std::thread b ([&] { second = link.sendAcknowledged (message ("/apply"), 3); });
    a.join();
    b.join();
    EXPECT_TRUE (first.load()) << "the first echo answers the older message";
    EXPECT_TRUE (second.load());

    board.send (message ("/glove/bend", { 1, 2, 3, 4, 5, 6, 7, 8 }));
    // Three messages: the echoes of the two sends and the bend message. A reply that ends an
    // exchange is passed to the listeners too.
    ASSERT_TRUE (waitFor ([&] { std::lock_guard<std::mutex> l (heard.lock); return heard.addresses.size() >= 3; }));
    // Declared after the link, heard is destroyed before it, so it has to leave the listener list
    // first.
    link.removeListener (&heard);
    std::lock_guard<std::mutex> l (heard.lock);
    EXPECT_EQ (heard.addresses.back(), "/glove/bend") << "a message answering nothing still reaches the listeners";
}

TEST (HalvoLinkTest, ConfigureSendTargetPicksTheLocalAddressOfTheBoardsNetwork)
{
    // Two networks to choose from, with the wrong one first, so taking simply the first address
    // would fail. The guard below puts the real addresses back even if an assertion leaves the
    // test early.
    vorlet::Network::setLocalAddressesForTesting ({ "192.168.1.5", "10.0.0.5" });
    const ScopeExit restore ([] { vorlet::Network::setLocalAddressesForTesting ({}); });

    // The board's address is 10.0.0.7; in loopback-only mode its traffic goes to this
    // machine, where the fake board listens.
    FakeHalvoBoard board (FakeHalvoBoard::Link::udp, 8007);
    // The receive port starts at 0 and is chosen by the call. The fake board already answers to
    // 8007, so its acknowledgements arrive only if the call listens there.
    auto settings = udpSettings (board.boardPort(), 0);
    settings.ipAddress = juce::IPAddress ("10.0.0.7");

    const bool ok = HalvoHelpers::configureSendTarget (settings);
    EXPECT_EQ (settings.receivePort, 8007);

    auto sent = board.received();
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent[0].address, "/wifi/send/ip");
    ASSERT_EQ (sent[0].arguments.size(), 1u);
    EXPECT_EQ (sent[0].arguments[0].stringValue, "10.0.0.5");
    EXPECT_EQ (sent[1].address, "/wifi/send/port");
    EXPECT_EQ (sent[1].arguments[0].value.i32, 8007);
    EXPECT_TRUE (ok);

    // No local address in the board's network: nothing is sent.
    auto other = udpSettings (board.boardPort(), 0);
    other.ipAddress = juce::IPAddress ("172.16.0.9");
    const auto before = board.received().size();
    EXPECT_FALSE (HalvoHelpers::configureSendTarget (other));
    EXPECT_EQ (board.received().size(), before);
}

TEST (HalvoLinkTest, ReadBoardInfoOverSlipAndTheGloveFirmwareGate)
{
    FakeHalvoBoard board (FakeHalvoBoard::Link::pseudoTerminal);
    HalvoHelpers::BoardInfo info;
    info.settings = serialSettings (board.portName());
    // Takes no open link, only the settings inside info, and leaves the texts it reads in the same
    // object.
    HalvoHelpers::readBoardInfo (info);

    EXPECT_TRUE (info.isComplete());
    EXPECT_EQ (info.name, "Halvo");
    EXPECT_EQ (info.serialNumber, "AB12CD34");
    EXPECT_EQ (info.gloveFirmwareVersion, "1.4");
    EXPECT_EQ (info.hand, "left");

    // A text answer must have exactly one argument. With two, the firmware version counts as not
    // given, and the question about the hand depends on having it.
    OscMessage twoArguments ("/glove/firmware");
    twoArguments.addString ("1.4");
    twoArguments.addString ("extra");
    board.setAnswer ("/glove/firmware", twoArguments);
    // The first read has already asked for the hand, so the later check compares with this count
    // and not with zero.
    const int asked = board.timesReceived ("/glove/left");

    HalvoHelpers::BoardInfo second;
    second.settings = serialSettings (board.portName());
    HalvoHelpers::readBoardInfo (second);
    // Only the glove's own texts are left out: the board's name is still read.
    EXPECT_EQ (second.name, "Halvo");
    EXPECT_TRUE (second.gloveFirmwareVersion.isEmpty());
    EXPECT_TRUE (second.hand.isEmpty());
    EXPECT_EQ (board.timesReceived ("/glove/left"), asked) << "/glove/left is not asked";
}

//==============================================================================
TEST (HalvoBoardTest, MessagesAreDispatchedByAddressAndReadByTypeTag)
{
    const int receivePort = freeUdpPort();
    FakeHalvoBoard board (FakeHalvoBoard::Link::udp, receivePort);
    Halvo halvo (udpSettings (board.boardPort(), receivePort));
    BoardRecorder heard;
    // Added before the link opens, so that no early message is missed.
    halvo.addListener (&heard);
    ASSERT_TRUE (halvo.getLink().open());

    // Five values: the fifth is ignored. The next message has two, and the missing y and z are
    // read as 0.
    board.send (message ("/quaternion", { 0.5f, 0.1f, 0.2f, 0.3f, 9.0f }));
    board.send (message ("/quaternion", { 0.7f, 0.6f }));
    // An integer 1 followed by a float. Taken for a float, the integer's bits would give a number
    // close to zero instead of 1.
    OscMessage typed ("/quaternion");
    typed.addInt32 (1);
    typed.addFloat32 (0.25f);
    board.send (typed);
    // The charging state follows the text at the end: "Discharging" gives false, though the number
    // before it is 1. The voltage is the third value, 3.9.
    OscMessage battery = message ("/battery", { 0.8f, 120, 3.9f, 1 });
    battery.addString ("Discharging");
    board.send (battery);
    // An address that the board object has no reading for goes on to oscPassThrough. /ahoy is sent
    // next and must not appear there: the list checked below holds the bend message alone.
    board.send (message ("/glove/bend", { 1, 2, 3 }));
    board.send (message ("/ahoy"));
    // Called by hand, so the test need not wait for the timer. The probe goes out last, so its
    // echo also marks that the board's messages before it should have been delivered.
    halvo.timerCallback();   // a probe, echoed by the board

    ASSERT_TRUE (waitFor ([&] { std::lock_guard<std::mutex> l (heard.lock); return heard.echoes.size() == 1; }));
    halvo.removeListener (&heard);

    // Read without the lock: the listener has been removed, so nothing writes to the lists any
    // more.
    ASSERT_EQ (heard.quaternions.size(), 3u);
    EXPECT_EQ (heard.quaternions[0].w, 0.5f);
    EXPECT_EQ (heard.quaternions[0].z, 0.3f);
    EXPECT_EQ (heard.quaternions[1].w, 0.7f);
    EXPECT_EQ (heard.quaternions[1].x, 0.6f);
    EXPECT_EQ (heard.quaternions[1].y, 0.0f);
    EXPECT_EQ (heard.quaternions[2].w, 1.0f) << "an 'i' argument is read as an integer";
    ASSERT_EQ (heard.batteries.size(), 1u);
    EXPECT_FALSE (heard.batteries[0].isCharging);
    EXPECT_EQ (heard.batteries[0].voltage, 3.9f);
    EXPECT_EQ (heard.passed, std::vector<std::string> { "/glove/bend" });
    EXPECT_GE (heard.echoes[0], 0.0);
}
