/*
 * Runs Connection over serial, TCP, UDP and file transports, with fake modules or temporary files
 * at the other end. Incoming bytes pass through the transport's decoder to closures, where a
 * Collector records them as tagged outcomes; commands travel the other way and are checked in the
 * module's received lines. A Collector is attached before its connection is opened, so that early
 * messages are not missed. Other tests cover failed opens, the release of ports and the CPU time
 * used after a peer has gone.
 */
#include "vantor/FakeSensorModule.h"
#include "vantor/VantorTestHelpers.h"

#include "vantor/connection.h"
#include "vantor/connections/socket_connection.h"

#include "platform/Network.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <time.h>

using namespace vantor;
using namespace vantor::connection_info;
using vantor::connection::Connection;
using vorlet::test::FakeSensorModule;

namespace
{
    // One complete text message of 35 bytes including the newline. It decodes to a single outcome
    // with tag 3, and the byte counts in the tests below build on its length.
    constexpr const char* inertialLine = "I,1000,0.1,-0.2,0.3,0.01,0.02,0.98\n";

    Ipv4Address loopback()   { return Ipv4Address::parseOrAny ("127.0.0.1"); }

    /** CPU time this process used while `ms` of wall time passed: a reader
        thread that spins shows up here whatever the machine's load. */
    double cpuSecondsDuring (int ms)
    {
        auto now = []
        {
            timespec t {};
            ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
            // Joins whole seconds and nanoseconds: 2 s and 500000000 ns give 2.5.
            return (double) t.tv_sec + (double) t.tv_nsec / 1e9;
        };

        const auto before = now();
        // The calling thread sleeps and adds almost nothing, so the difference comes from the
        // other threads of the process.
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        return now() - before;
    }

    // Uses the steady clock, so a change of the system time cannot disturb the limits checked with
    // it.
    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // The tags are those Collector assigns: 0 for a decode error, 2 for a command message, 3 plus
    // the kind index for data and 18 for end of file.
    int countTag (const std::vector<test::Outcome>& outcomes, int tag)
    {
        int n = 0;
        for (auto& o : outcomes)
            n += o.tag == tag ? 1 : 0;
        return n;
    }
}

//==============================================================================
TEST (SerialTransportTest, LinesAreDecodedAndCommandsWrittenInOrder)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    Connection connection (SerialConnectionInfo { module.portName(), 115200, true });
    test::Collector collector (connection);

    ASSERT_TRUE (connection.open().ok);
    // Both messages go out in one write, so the decoder has to split them at the newline.
    ASSERT_TRUE (module.send (std::string (inertialLine) + "Q,5,1,0,0,0\n"));

    auto outcomes = collector.waitFor (2);
    ASSERT_EQ (outcomes.size(), 2u);
    EXPECT_EQ (outcomes[0].tag, 3);   // inertial
    EXPECT_EQ (outcomes[1].tag, 5);   // quaternion

    module.setSilent (true);
    // With no retries and a silent module, each command is written once and given up after 50 ms.
    // A retry would put repeated lines into the exact list compared below.
    connection.send_commands ({ "{\"a\":1}", "{\"b\":2}", "{\"c\":3}" }, 0, 50);
    ASSERT_TRUE (module.waitForLines (3));
    EXPECT_EQ (module.receivedLines(), (std::vector<std::string> { "{\"a\":1}", "{\"b\":2}", "{\"c\":3}" }));

    // A serial description comes back with all three fields as given.
    auto info = std::get<SerialConnectionInfo> (connection.get_info());
    EXPECT_EQ (info.port_name, module.portName());
    EXPECT_EQ (info.baud_rate, 115200u);
    EXPECT_TRUE (info.rts_cts_enabled);
}

TEST (SerialTransportTest, UsbAndBluetoothDescribeThemselvesByTheirOwnKind)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);

    Connection usb (UsbConnectionInfo { module.portName() });
    ASSERT_TRUE (usb.open().ok);
    EXPECT_EQ (std::get<UsbConnectionInfo> (usb.get_info()).port_name, module.portName());
    EXPECT_TRUE (usb.ping().has_value());
    // The port admits one open connection at a time, so it has to be released before the Bluetooth
    // connection opens the same one.
    usb.close();

    Connection bluetooth (BluetoothConnectionInfo { module.portName() });
    ASSERT_TRUE (bluetooth.open().ok);
    EXPECT_EQ (typeOf (bluetooth.get_info()), ConnectionType::bluetooth);
    EXPECT_TRUE (bluetooth.ping().has_value());
}

TEST (SerialTransportTest, ASecondOpenOfThePortFailsAndTheFirstReaderRunsOn)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    Connection first (UsbConnectionInfo { module.portName() });
    Connection second (UsbConnectionInfo { module.portName() });
    test::Collector collector (first);

    ASSERT_TRUE (first.open().ok);
    EXPECT_FALSE (second.open().ok);
    // The refusal also holds for the same object. The line sent next has to arrive still, which
    // shows that neither failed attempt disturbed the running reader.
    EXPECT_FALSE (first.open().ok) << "an open transport is not opened twice";

    module.send (inertialLine);
    EXPECT_EQ (collector.waitFor (1).size(), 1u);
}

TEST (SerialTransportTest, ClosingReleasesThePortAtOnceAndAReopenContinuesAPartialLine)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    Connection connection (UsbConnectionInfo { module.portName() });
    test::Collector collector (connection);

    ASSERT_TRUE (connection.open().ok);
    module.send ("I,1000,0.1,-0.2,");
    EXPECT_TRUE (vorlet::test::waitFor ([&]
    {
        // The fragment "I,1000,0.1,-0.2," has 16 bytes. Waiting until the decoder has counted them
        // all makes sure that none is still unread when the connection closes.
        return connection.with_transport ([] (auto& t) { return t.get_decoder()->lock()->statistics.data_total; }) == 16;
    }));
    connection.close();

    // Another connection (a glove after a probe) gets the port straight away.
    {
        // The block ends this connection before the first one reopens, since the port cannot be
        // open twice.
        Connection other (UsbConnectionInfo { module.portName() });
        EXPECT_TRUE (other.open().ok);
    }

    ASSERT_TRUE (connection.open().ok);
    // Completes the message begun before the close. The decoder has to keep the 16 earlier bytes
    // across the reopen; without them this remainder would not decode as an inertial message.
    module.send ("0.3,0.01,0.02,0.98\n");
    auto outcomes = collector.waitFor (1);
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (outcomes[0].tag, 3);
}

TEST (SerialTransportTest, AVanishedDeviceLeavesNoSpinningReader)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    Connection connection (UsbConnectionInfo { module.portName() });
    ASSERT_TRUE (connection.open().ok);

    module.disconnect();
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return ! module.isLinked(); }));
    // Gives the reader a moment to notice the loss, so that its reaction is not part of the
    // measurement.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // A thread spinning through the 500 ms would use up to about 0.5 s of CPU time, well above the
    // limit, while a blocked or ended one uses next to none.
    EXPECT_LT (cpuSecondsDuring (500), 0.2);

    connection.close();   // and closing still works
}

TEST (SerialTransportTest, APortThatDoesNotExistFailsToOpen)
{
    Connection connection (SerialConnectionInfo { "/dev/vorlet-no-such-port", 115200, false });
    const auto result = connection.open();
    EXPECT_FALSE (result.ok);
    EXPECT_FALSE (result.error.empty());
    connection.close();   // closing what never opened does nothing
}

//==============================================================================
TEST (TcpTransportTest, LinesDecodeAndCommandsArriveOverALocalListener)
{
    FakeSensorModule module (FakeSensorModule::Link::tcp);
    Connection connection (TcpConnectionInfo { loopback(), (std::uint16_t) module.port() });
    test::Collector collector (connection);

    ASSERT_TRUE (connection.open().ok);
    // A TCP connect can succeed before the listener has accepted it, so the module may not have
    // its client yet when open returns.
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return module.hasClient(); }));

    auto ping = connection.ping();
    ASSERT_TRUE (ping.has_value());
    EXPECT_EQ (ping->device_name, "Fake Module");

    module.send (inertialLine);
    auto outcomes = collector.waitFor (2);   // the ping response, then the line
    EXPECT_EQ (countTag (outcomes, 3), 1);
}

TEST (TcpTransportTest, NothingListeningFailsAtOnce)
{
    const int port = vorlet::test::freeTcpPort();
    Connection connection (TcpConnectionInfo { loopback(), (std::uint16_t) port });

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (connection.open().ok);
    // A loopback port without a listener refuses at once. The limit tells that refusal from an
    // open that sits out a connect timeout.
    EXPECT_LT (secondsSince (start), 1.0);
}

TEST (TcpTransportTest, APeerThatClosesLeavesNoSpinningReader)
{
    FakeSensorModule module (FakeSensorModule::Link::tcp);
    Connection connection (TcpConnectionInfo { loopback(), (std::uint16_t) module.port() });
    ASSERT_TRUE (connection.open().ok);
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return module.hasClient(); }));

    module.disconnect();
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return ! module.isLinked(); }));
    // As in the serial case, the reader gets time to react to the closed peer before CPU time is
    // measured.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_LT (cpuSecondsDuring (500), 0.2);

    // Commands to a closed peer are simply unanswered.
    EXPECT_TRUE (connection.send_commands ({ "{\"x\":1}" }, 0, 50).empty());
}

//==============================================================================
TEST (UdpTransportTest, CommandsGoOutAsDatagramsAndOnlyTheModulesDatagramsCount)
{
    FakeSensorModule module (FakeSensorModule::Link::udp);
    FakeSensorModule stranger (FakeSensorModule::Link::udp, {}, "127.0.0.2");

    const auto receivePort = (std::uint16_t) vorlet::test::freeUdpPort();
    Connection connection (UdpConnectionInfo { loopback(), (std::uint16_t) module.port(), receivePort });
    test::Collector collector (connection);
    ASSERT_TRUE (connection.open().ok);

    // The fake module echoes each command, so the responses equal the commands. The order matters
    // too, as the vectors are compared element by element.
    auto responses = connection.send_commands ({ "{\"a\":1}", "{\"b\":2}" }, 0, 2000);
    EXPECT_EQ (responses, (std::vector<std::string> { "{\"a\":1}", "{\"b\":2}" }));
    EXPECT_EQ (module.receivedLines().size(), 2u);

    stranger.setUdpDestination (receivePort);
    // Sent before the module's own line, so it has had its chance to arrive by the time that line
    // is recorded.
    ASSERT_TRUE (stranger.send ("{\"b\":3}\n"));   // a fake response from another host
    ASSERT_TRUE (module.send (inertialLine));

    auto outcomes = collector.waitFor (3);
    // Two command responses and one inertial line make three. The extra pause would reveal a
    // fourth outcome from the stranger, and the counts by tag rule out that it took the place of
    // another.
    EXPECT_EQ (collector.settledCount(), 3u);
    EXPECT_EQ (countTag (outcomes, 2), 2);
    EXPECT_EQ (countTag (outcomes, 3), 1);

    EXPECT_GT (connection.with_transport ([] (auto& t)
    {
        // The transport arrives as a reference to a more general type. A cast of a reference
        // throws std::bad_cast if the transport is of another kind.
        return dynamic_cast<connections::UdpConnection&> (t).get_receive_buffer_size();
    }), 0);
}

TEST (UdpTransportTest, WithoutAModuleAddressEverySenderCounts)
{
    FakeSensorModule stranger (FakeSensorModule::Link::udp, {}, "127.0.0.2");
    const auto receivePort = (std::uint16_t) vorlet::test::freeUdpPort();
    // The empty address names no module, so there is no sender to compare with and the stranger's
    // line has to count. Nothing is sent to port 9 here.
    Connection connection (UdpConnectionInfo { {}, 9, receivePort });
    test::Collector collector (connection);
    ASSERT_TRUE (connection.open().ok);

    stranger.setUdpDestination (receivePort);
    stranger.send (inertialLine);
    EXPECT_EQ (collector.waitFor (1).size(), 1u);
}

TEST (UdpTransportTest, TheReceivePortIsNotSharedWhileOpen)
{
    // Both connections name the same receive port, which is what makes the second open fail until
    // the first has closed.
    const auto receivePort = (std::uint16_t) vorlet::test::freeUdpPort();
    Connection first (UdpConnectionInfo { loopback(), 9000, receivePort });
    Connection second (UdpConnectionInfo { loopback(), 9000, receivePort });

    ASSERT_TRUE (first.open().ok);
    EXPECT_FALSE (second.open().ok);
    first.close();
    EXPECT_TRUE (second.open().ok) << "closing released the port";
}

//==============================================================================
TEST (FileTransportTest, ARecordingIsReplayedOnceWithOneEndOfFile)
{
    vorlet::test::TempFolder folder;
    const auto path = (folder / "recording.bin").getFullPathName().toStdString();

    std::string recording;
    int lines = 0;
    // Adds whole lines while they fit into 5000 bytes: 142 lines of 35 bytes make 4970, since one
    // more would reach 5005.
    while (recording.size() + std::strlen (inertialLine) <= 5000)
    {
        recording += inertialLine;
        ++lines;
    }
    // Fills the remaining 30 bytes without a newline, so they never form a complete line.
    recording.append (5000 - recording.size(), 'x');   // an unended line at the end
    std::ofstream (path, std::ios::binary) << recording;

    Connection connection (FileConnectionInfo { path });
    test::Collector collector (connection);
    ASSERT_TRUE (connection.open().ok);

    // 142 inertial messages and one end of file make 143 outcomes. The unended tail adds none.
    auto outcomes = collector.waitFor ((std::size_t) lines + 1);
    EXPECT_EQ (collector.settledCount (200), (std::size_t) lines + 1);
    EXPECT_EQ (countTag (outcomes, 3), lines);
    EXPECT_EQ (outcomes.back().tag, 18);
    // Counts bytes read rather than lines decoded, so the 30 bytes of the tail are included.
    EXPECT_EQ (connection.with_transport ([] (auto& t) { return t.get_decoder()->lock()->statistics.data_total; }), 5000u);

    // Nothing is ever written to a file: the commands wait out every attempt.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (connection.send_commands ({ "{\"a\":1}" }, 1, 100).empty());
    // One retry means two attempts of 100 ms each, 0.2 s together. The limit sits slightly lower
    // to allow for timer rounding.
    EXPECT_GE (secondsSince (start), 0.19);
    EXPECT_FALSE (connection.with_transport ([] (auto& t) { return t.get_write_sender().has_value(); }));

    connection.close();   // the reader has ended by itself
    ASSERT_TRUE (connection.open().ok) << "a replay can start again";
    // Two full replays give 2 * 142 + 2 = 286 outcomes, of which two must be ends of file, one for
    // each run.
    EXPECT_EQ (countTag (collector.waitFor ((std::size_t) (2 * lines + 2)), 18), 2);
}

TEST (FileTransportTest, AMissingFileFailsToOpen)
{
    Connection connection (FileConnectionInfo { "/nonexistent/recording.bin" });
    EXPECT_FALSE (connection.open().ok);
}

TEST (FileTransportTest, OnlyARegularFileIsReplayedAndOthersFailAtOnceWithTheirReason)
{
    vorlet::test::TempFolder folder;
    const auto special = vorlet::test::makeSpecialFiles (folder.get(), ".bin", vantor::connections::FileConnection::maxReplayBytes);
    // Keeps the loop below from passing without having tested each kind of file.
    ASSERT_EQ (special.size(), 5u);

    for (auto& f : special)
    {
        SCOPED_TRACE (f.what.toStdString());
        Connection connection (FileConnectionInfo { f.file.getFullPathName().toStdString() });
        // Declared outside the closure that assigns it, because the checks after the call still
        // need it. The decltype takes the type from open itself.
        decltype (connection.open()) result;
        EXPECT_TRUE (vorlet::test::finishesWithoutHanging (special, [&] { result = connection.open(); }));
        EXPECT_FALSE (result.ok);
        // Any failure would satisfy the check above, so the message must also contain the reason
        // expected for this kind of file.
        EXPECT_NE (result.error.find (f.reason.toStdString()), std::string::npos) << result.error;
    }
}

//==============================================================================
TEST (SocketTransportTest, InLoopbackOnlyModeNoOtherHostIsReached)
{
    // The setting is static and outlives this test, so the call with -1 at the end has to undo it
    // for the tests that follow.
    vorlet::Network::setLoopbackOnlyForTesting (1);
    // Belongs to a range reserved for documentation, so no real host should answer there.
    const auto elsewhere = Ipv4Address::parseOrAny ("192.0.2.1");

    Connection tcp (TcpConnectionInfo { elsewhere, 7000 });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (tcp.open().ok);
    // A real attempt to connect could wait far longer for an answer, so a quick failure points to
    // a refusal made locally.
    EXPECT_LT (secondsSince (start), 1.0);

    Connection udp (UdpConnectionInfo { elsewhere, 9000, (std::uint16_t) vorlet::test::freeUdpPort() });
    // UDP has no handshake that could fail, so the refusal has to come from the check of the
    // address when opening.
    EXPECT_FALSE (udp.open().ok);

    vorlet::Network::setLoopbackOnlyForTesting (-1);
}
