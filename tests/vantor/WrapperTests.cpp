/*
 * Exercises the vantor connection, scanner and announcement code against a fake module on a pseudo
 * terminal and a UDP datagram sent over loopback. Callbacks may arrive on other threads, so the
 * tests collect results under a mutex or in an atomic and wait with a time limit before checking
 * them. What a callback refers to has to outlive the object that calls it, so the order of
 * declarations, inner blocks and resets matters. The first two tests check texts alone and need no
 * module.
 */
#include "vantor/FakeSensorModule.h"

#include "vantor/network_announcement.h"
#include "vantor/wrapper.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using vorlet::test::FakeSensorModule;

namespace
{
    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    /** Counts the calls of an asynchronous callback and keeps what the last one got. */
    struct Calls
    {
        std::mutex lock;
        std::condition_variable changed;
        int count = 0;
        std::vector<std::string> responses;

        // The returned callable keeps a plain pointer to this object, so the object has to stay
        // alive until the last call has returned.
        auto callback()
        {
            return [this] (const std::vector<std::string>& r)
            {
                std::lock_guard<std::mutex> l (lock);
                ++count;
                responses = r;
                // Notified while the lock is held, so a waiter cannot return and destroy this
                // object before the notification is done.
                changed.notify_all();
            };
        }

        // Returns false on a timeout. The count is tested before the first wait, so earlier calls
        // are seen, and more than n calls pass too; a test that wants an exact number compares
        // count afterwards.
        bool waitForCount (int n, int timeoutMs = 10000)
        {
            std::unique_lock<std::mutex> l (lock);
            return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return count >= n; });
        }
    };
}

TEST (WrapperTest, ReadCommandsAndResponseChecks)
{
    EXPECT_EQ (vantor::makeReadCommand ("wirelessMode"), "{\"wirelessMode\":null}");
    EXPECT_EQ (vantor::makeReadCommand ("\"deviceName\""), "{\"deviceName\":null}");

    const std::vector<std::string> responses { R"({"deviceName":"Glove"})", R"({"wirelessMode":1})" };

    struct Case { const char* key; const char* value; bool quote; bool expected; };
    // With quote set, the value is looked for in double quotes: the bare number 1 fails when
    // quoted, and Glove fails when not. Quotes already around a key or a quoted value make no
    // difference.
    const Case cases[] =
    {
        { "deviceName", "Glove", true, true },
        { "\"deviceName\"", "\"Glove\"", true, true },
        { "deviceName", "Glove", false, false },   // unquoted, the value is not found after the colon
        { "wirelessMode", "1", false, true },
        { "wirelessMode", "1", true, false },
        { "wirelessMode", "2", false, false },
        { "serialNumber", "Glove", true, false },
    };

    for (auto& c : cases)
        EXPECT_EQ (vantor::responsesContain (responses, c.key, c.value, c.quote), c.expected) << c.key << " " << c.value;

    // The key and the value may stand apart in one line.
    EXPECT_TRUE (vantor::responsesContain ({ R"({"deviceName":{"x":"Glove"}})" }, "deviceName", "Glove", true));
    EXPECT_FALSE (vantor::responsesContain ({ R"({"wirelessMode":null})" }, "wirelessMode", "1", false));
}

TEST (WrapperTest, DescriptionsKeepTheirKindAndCutLongTexts)
{
    vantor::UsbConnectionInfo usb (std::string (300, 'p'));
    // 300 characters are cut to 255 plus the terminator. The bounded strnlen would give 256 if the
    // first 256 bytes held no terminator, so the check covers that as well.
    EXPECT_EQ (::strnlen (usb.port_name, 256), 255u);
    EXPECT_EQ (usb.toString().size(), 255u);

    vantor::Connection connection (vantor::UdpConnectionInfo ("192.168.1.20", 9000, 8000));
    auto info = connection.getInfo();
    // An assertion rather than an expectation, since the next line follows the pointer.
    ASSERT_NE (dynamic_cast<vantor::UdpConnectionInfo*> (info.get()), nullptr);
    EXPECT_EQ (info->toString(), "UDP 192.168.1.20:9000, 8000");

    vantor::Connection serial (vantor::SerialConnectionInfo ("/dev/ttyUSB3", 57600, true));
    EXPECT_EQ (serial.getInfo()->toString(), "Serial /dev/ttyUSB3, 57600, RTS/CTS Enabled");
}

TEST (WrapperTest, ASilentModuleGivesNoResponsesAfterThreeAttempts)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    module.setSilent (true);

    vantor::Connection connection (vantor::UsbConnectionInfo (module.portName()));
    ASSERT_EQ (connection.open(), vantor::VANTOR_ResultOk);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (connection.sendCommands ({ vantor::makeReadCommand ("deviceName") }).empty());
    // Three attempts in at least 1.45 s come to roughly half a second each.
    EXPECT_GE (secondsSince (start), 1.45);
    EXPECT_EQ (module.timesReceived ("deviceName"), 3);

    Calls calls;
    connection.sendCommandsAsync ({ "{\"a\":1}" }, 100, calls.callback());
    // An empty command list still has to bring its callback, so two calls are expected in total.
    connection.sendCommandsAsync ({}, 100, calls.callback());
    ASSERT_TRUE (calls.waitForCount (2));
    // Time for a surplus call to show: waitForCount is content with two or more, so only the exact
    // comparison after this pause can find a third.
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    std::lock_guard<std::mutex> l (calls.lock);
    EXPECT_EQ (calls.count, 2) << "each callback once, also with nothing answered";
    EXPECT_TRUE (calls.responses.empty());
}

TEST (WrapperTest, ConnectionsCarryDataAndAnswersToTheirCallbacks)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);

    std::mutex lock;
    std::vector<vantor::VANTOR_QuaternionMessage> quaternions;
    std::function<void (vantor::VANTOR_QuaternionMessage)> onQuaternion = [&] (vantor::VANTOR_QuaternionMessage m)
    {
        std::lock_guard<std::mutex> l (lock);
        quaternions.push_back (m);
    };

    auto connection = std::make_shared<vantor::Connection> (vantor::UsbConnectionInfo (module.portName()));
    connection->addQuaternionCallback (onQuaternion);

    // -1 stands for no result yet. A result from 0 up ends the wait, also a failure, and the check
    // after it tells which it was.
    std::atomic<int> opened { -1 };
    connection->openAsync ([&] (vantor::VANTOR_Result r) { opened = (int) r; });
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return opened.load() >= 0; }, 10000));
    EXPECT_EQ (opened.load(), (int) vantor::VANTOR_ResultOk);

    EXPECT_EQ (connection->ping().result, vantor::VANTOR_ResultOk);

    // This and the atomic above are declared after connection, so they would be destroyed before
    // it; the reset at the end of the test makes the connection go first.
    Calls calls;
    connection->sendCommandsAsync ({ "{\"colour\":\"red\"}" }, 500, calls.callback());
    ASSERT_TRUE (calls.waitForCount (1));
    EXPECT_TRUE (vantor::responsesContain (calls.responses, "colour", "red", true));

    module.send ("Q,10,1,0,0,0\n");
    ASSERT_TRUE (vorlet::test::waitFor ([&] { std::lock_guard<std::mutex> l (lock); return quaternions.size() == 1; }));
    connection.reset();   // before the callable it holds by reference
}

TEST (WrapperTest, CallbacksOfAFreedConnectionAreReleasedUncalled)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    module.setSilent (true);

    // Shared with the callback, so a call that came after the block would still count into live
    // memory and be noticed, instead of writing to a dead local.
    auto called = std::make_shared<std::atomic<int>> (0);
    auto held = std::make_shared<int> (0);   // freed with the callback copies, or reported as a leak

    {
        vantor::Connection connection (vantor::UsbConnectionInfo (module.portName()));
        ASSERT_EQ (connection.open(), vantor::VANTOR_ResultOk);
        // The module is silent, so no answer can complete this request before the block ends and
        // destroys the connection.
        connection.sendCommandsAsync ({ "{\"a\":1}" }, 300, [called, held] (const std::vector<std::string>&) { ++*called; });
        connection.openAsync ([held] (vantor::VANTOR_Result) {});   // may or may not finish first
    }

    // Each lambda holds its own copy of the pointer, so a count of 1 means that only the local one
    // is left.
    EXPECT_EQ (held.use_count(), 1) << "the connection let go of both copies";
    std::this_thread::sleep_for (std::chrono::milliseconds (1200));
    EXPECT_EQ (called->load(), 0);
}

TEST (WrapperTest, ScannerAndAnnouncementListener)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, { "Bluetooth", "Glove R", "0009" });

    std::mutex lock;
    std::vector<vantor::VANTOR_Device> reported;
    {
        // The callback refers to lock and reported, which are declared outside the block and so
        // outlive the scanner.
        vantor::PortScanner scanner ([&] (const std::vector<vantor::VANTOR_Device>& devices)
        {
            std::lock_guard<std::mutex> l (lock);
            reported = devices;
        });

        ASSERT_TRUE (vorlet::test::waitFor ([&] { std::lock_guard<std::mutex> l (lock); return ! reported.empty(); }, 15000));
        auto devices = scanner.getDevices();
        ASSERT_EQ (devices.size(), 1u);
        EXPECT_EQ (devices[0].connection_type, vantor::VANTOR_ConnectionTypeBluetooth);
        vantor::BluetoothConnectionInfo info (devices[0].bluetooth_connection_info);
        EXPECT_EQ (info.toString(), "Bluetooth " + module.portName());
    }

    const int port = vorlet::test::freeUdpPort();
    vantor::network_announcement::setAnnouncementPort ((std::uint16_t) port);
    vantor::NetworkAnnouncement listener;

    std::atomic<int> heard { 0 };
    std::function<void (vantor::VANTOR_NetworkAnnouncementMessage)> onAnnouncement = [&] (vantor::VANTOR_NetworkAnnouncementMessage) { ++heard; };
    const auto id = listener.addCallback (onAnnouncement);

    const std::string datagram = R"({"name":"Glove R","sn":"0009","ip":"127.0.0.1","port":7000,"send":8000,"receive":9000,"rssi":-50,"battery":80,"status":2})";
    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons ((std::uint16_t) port);
    to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::sendto (fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
    ::close (fd);

    ASSERT_TRUE (vorlet::test::waitFor ([&] { return heard.load() == 1; }));
    auto messages = listener.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].charging_status, vantor::VANTOR_ChargingStatus2);

    vantor::UdpConnectionInfo udp (vantor::VANTOR_network_announcement_message_to_udp_connection_info (messages[0]));
    // The receive port 9000 comes first and the send port 8000 second; the datagram's own "port"
    // value, 7000, does not appear.
    EXPECT_EQ (udp.toString(), "UDP 127.0.0.1:9000, 8000");

    // onAnnouncement was declared after listener and is destroyed before it, so its registration
    // has to end here.
    listener.removeCallback (id);
    vantor::network_announcement::setAnnouncementPort (vantor::network_announcement::NetworkAnnouncement::defaultPort);
}
