/*
 * Drives the library's plain function interface as a C caller would: it fills fixed-size records,
 * makes handles from them and checks the texts, records and lists that come back. The last two
 * tests also open a FakeSensorModule through its pseudo-terminal port. There the module is
 * declared first and so outlives the connection, which is freed before the test ends. Callbacks
 * leave their data in a record under a mutex, and the test waits on its condition variable.
 */
#include "vantor/FakeSensorModule.h"

#include "vantor/vantor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vantor;
using vorlet::test::FakeSensorModule;

namespace
{
    // Copies at most N bytes, so a text of N bytes or more fills the field and leaves no NUL at
    // its end.
    template <std::size_t N>
    void setText (char (&field)[N], const std::string& text)
    {
        std::memset (field, 0, N);
        std::memcpy (field, text.data(), std::min (N, text.size()));
    }

    /** Every byte after the text's end up to the field's end is NUL. */
    template <std::size_t N>
    bool isPadded (const char (&field)[N])
    {
        // With no NUL in the field strnlen gives N, the loop does not run and the answer is true.
        // A test that cares about the ending has to check the length as well.
        for (auto i = ::strnlen (field, N); i < N; ++i)
            if (field[i] != 0)
                return false;
        return true;
    }

    // Looks at the raw bytes of the whole record, padding between members included, so a getter
    // has to hand back fully cleared memory to pass.
    template <typename Record>
    bool isAllZero (const Record& r)
    {
        auto* bytes = reinterpret_cast<const unsigned char*> (&r);
        for (std::size_t i = 0; i < sizeof (r); ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    }
}

TEST (FunctionInterfaceTest, DisplayTextsOfEveryKind)
{
    VANTOR_UsbConnectionInfo usb {};
    setText (usb.port_name, "/dev/ttyACM0");
    EXPECT_STREQ (VANTOR_usb_connection_info_to_string (usb), "USB /dev/ttyACM0");

    VANTOR_SerialConnectionInfo serial {};
    setText (serial.port_name, "/dev/ttyUSB1");
    serial.baud_rate = 115200;
    serial.rts_cts_enabled = true;
    EXPECT_STREQ (VANTOR_serial_connection_info_to_string (serial), "Serial /dev/ttyUSB1, 115200, RTS/CTS Enabled");
    serial.rts_cts_enabled = false;
    EXPECT_STREQ (VANTOR_serial_connection_info_to_string (serial), "Serial /dev/ttyUSB1, 115200, RTS/CTS Disabled");

    VANTOR_TcpConnectionInfo tcp {};
    setText (tcp.ip_address, "localhost");
    tcp.port = 7000;
    EXPECT_STREQ (VANTOR_tcp_connection_info_to_string (tcp), "TCP 0.0.0.0:7000") << "host names are not looked up";

    VANTOR_UdpConnectionInfo udp {};
    setText (udp.ip_address, "192.168.1.1");
    udp.send_port = 9000;
    udp.receive_port = 8000;
    EXPECT_STREQ (VANTOR_udp_connection_info_to_string (udp), "UDP 192.168.1.1:9000, 8000");

    for (auto* bad : { "192.168.1", "192.168.1.256", "01.2.3.4", " 1.2.3.4", "1.2.3.4.", "1..2.3" })
    {
        setText (udp.ip_address, bad);
        EXPECT_STREQ (VANTOR_udp_connection_info_to_string (udp), "UDP 0.0.0.0:9000, 8000") << bad;
    }

    VANTOR_BluetoothConnectionInfo bluetooth {};
    setText (bluetooth.port_name, "/dev/rfcomm0");
    EXPECT_STREQ (VANTOR_bluetooth_connection_info_to_string (bluetooth), "Bluetooth /dev/rfcomm0");

    VANTOR_FileConnectionInfo file {};
    setText (file.file_path, "/tmp/a b.bin");
    EXPECT_STREQ (VANTOR_file_connection_info_to_string (file), "File /tmp/a b.bin");

    EXPECT_STREQ (VANTOR_connection_type_to_string (VANTOR_ConnectionTypeBluetooth), "Bluetooth");
    EXPECT_STREQ (VANTOR_connection_type_to_string (VANTOR_ConnectionTypeUsb), "USB");
    // A C caller can pass a number that matches no connection type, and it still has to get a
    // readable text.
    EXPECT_STREQ (VANTOR_connection_type_to_string ((VANTOR_ConnectionType) 6), "Unknown");
    EXPECT_STREQ (VANTOR_connection_type_to_string ((VANTOR_ConnectionType) 0xFFFFFFFFu), "Unknown");
}

TEST (FunctionInterfaceTest, DisplayTextsUseOneBufferPerThread)
{
    const char* first = VANTOR_connection_type_to_string (VANTOR_ConnectionTypeTcp);
    const char* second = VANTOR_connection_type_to_string (VANTOR_ConnectionTypeFile);
    // The same pointer comes back, so the second call has overwritten "TCP". A caller who needs
    // two texts at once must copy the first before asking for the second.
    EXPECT_EQ (first, second);
    EXPECT_STREQ (first, "File");

    std::string other;
    // The text is copied into a std::string on the thread that asked for it, because its buffer
    // belongs to that thread. The join comes before `other` is read.
    std::thread ([&] { other = VANTOR_connection_type_to_string (VANTOR_ConnectionTypeUdp); }).join();
    EXPECT_EQ (other, "UDP");
    EXPECT_STREQ (first, "File");
}

TEST (FunctionInterfaceTest, TextsWithoutNulAreReadWithinTheirFieldAndCutOnTheWayOut)
{
    VANTOR_UsbConnectionInfo usb;
    std::memset (usb.port_name, 'A', sizeof (usb.port_name));   // no NUL anywhere

    auto* connection = VANTOR_connection_new_usb (usb);
    ASSERT_NE (connection, nullptr);

    const auto back = VANTOR_connection_get_info_usb (connection);
    // 256 bytes of 'A' went in and 255 come back: the last byte of the field is given up for the
    // NUL.
    EXPECT_EQ (::strnlen (back.port_name, 256), 255u);
    EXPECT_TRUE (isPadded (back.port_name));

    const std::string shown = VANTOR_usb_connection_info_to_string (usb);
    // "USB " takes 4 bytes, which leaves room for 251 of the 256 'A's in a text of 255 bytes.
    EXPECT_EQ (shown.size(), 255u);
    EXPECT_EQ (shown.substr (0, 5), "USB A");

    // A cut never splits a character of UTF-8 text: "é" takes two bytes, and
    // "File x" puts the 256th byte in the middle of one.
    std::string path = "x";
    // Makes a path of 1 + 126 * 2 = 253 bytes, which becomes 258 with "File " in front and so has
    // to be cut.
    for (int i = 0; i < 126; ++i)
        path += "\xC3\xA9";
    VANTOR_FileConnectionInfo file {};
    setText (file.file_path, path);
    // "File x" is 6 bytes and 124 whole characters bring it to 254. The next one would need bytes
    // 255 and 256, but only 255 are free before the NUL, so it is dropped whole.
    EXPECT_EQ (std::strlen (VANTOR_file_connection_info_to_string (file)), 254u);

    VANTOR_connection_free (connection);
}

// A handle keeps the kind it was created with. Asking it for the record of another kind is no
// error but gives a record of zero bytes, so callers should look at the type first.
TEST (FunctionInterfaceTest, GettersOfAnotherKindGiveZeroRecords)
{
    VANTOR_UsbConnectionInfo usb {};
    setText (usb.port_name, "/dev/ttyACM3");
    auto* connection = VANTOR_connection_new_usb (usb);
    ASSERT_NE (connection, nullptr);

    EXPECT_EQ (VANTOR_connection_get_type (connection), VANTOR_ConnectionTypeUsb);
    EXPECT_STREQ (VANTOR_connection_get_info_usb (connection).port_name, "/dev/ttyACM3");
    EXPECT_TRUE (isAllZero (VANTOR_connection_get_info_tcp (connection)));
    EXPECT_TRUE (isAllZero (VANTOR_connection_get_info_serial (connection)));
    EXPECT_TRUE (isAllZero (VANTOR_connection_get_info_file (connection)));
    VANTOR_connection_free (connection);

    VANTOR_UdpConnectionInfo udp {};
    setText (udp.ip_address, "10.0.0.7");
    udp.send_port = 9000;
    udp.receive_port = 8000;
    // The variable is used again for a new handle; the USB one was freed just above.
    connection = VANTOR_connection_new_udp (udp);
    EXPECT_EQ (VANTOR_connection_get_type (connection), VANTOR_ConnectionTypeUdp);
    const auto back = VANTOR_connection_get_info_udp (connection);
    EXPECT_STREQ (back.ip_address, "10.0.0.7");
    EXPECT_EQ (back.send_port, 9000);
    EXPECT_EQ (back.receive_port, 8000);
    EXPECT_TRUE (isAllZero (VANTOR_connection_get_info_bluetooth (connection)));
    VANTOR_connection_free (connection);

    // Null handles and empty lists are harmless.
    VANTOR_connection_free (nullptr);
    EXPECT_EQ (VANTOR_connection_open (nullptr), VANTOR_ResultError);
    EXPECT_EQ (VANTOR_connection_ping (nullptr).result, VANTOR_ResultError);
    VANTOR_char_arrays_free (VANTOR_CharArrays {});
}

TEST (FunctionInterfaceTest, ResponsesComeBackAsAListOfCutTexts)
{
    // The short member names are chosen here, so the ping answer carries "name" and "sn".
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, { "USB", "Glove R", "0042", false });
    const std::string longValue (300, 'v');
    // The answer is 9 + 300 + 2 = 311 bytes long, more than one entry of the returned list can
    // hold.
    module.setResponse ("long", "{\"long\":\"" + longValue + "\"}");

    VANTOR_UsbConnectionInfo usb {};
    setText (usb.port_name, module.portName());
    auto* connection = VANTOR_connection_new_usb (usb);
    ASSERT_EQ (VANTOR_connection_open (connection), VANTOR_ResultOk);

    const auto ping = VANTOR_connection_ping (connection);
    EXPECT_EQ (ping.result, VANTOR_ResultOk);
    EXPECT_STREQ (ping.interface, "USB");
    EXPECT_STREQ (ping.device_name, "Glove R");
    EXPECT_STREQ (ping.serial_number, "0042");
    EXPECT_TRUE (isPadded (ping.device_name));

    // The fake module answers the first with the long response set above and the third by echoing
    // it. The second is not JSON, so it would get no answer even if it were sent.
    const char* commands[] = { "{\"long\":null}", "not a command", "{\"b\":true}" };
    auto list = VANTOR_connection_send_commands (connection, commands, 3, 1, 2000);
    // Three commands give two entries: the one without an answer leaves no gap, and the answer to
    // the third command stands at index 1. A caller cannot match answers to commands by index
    // alone.
    ASSERT_EQ (list.length, 2u);
    EXPECT_EQ (list.capacity, 2u);
    // The 311 bytes are cut to 255 plus the NUL. The cut text has lost its closing quote and
    // brace, so it is no longer valid JSON.
    EXPECT_EQ (::strnlen (list.array[0], 256), 255u);
    EXPECT_EQ (std::string (list.array[0]).substr (0, 10), "{\"long\":\"v");
    EXPECT_TRUE (isPadded (list.array[0]));
    EXPECT_STREQ (list.array[1], "{\"b\":true}");
    VANTOR_char_arrays_free (list);

    VANTOR_connection_close (connection);
    VANTOR_connection_free (connection);
}

namespace
{
    // Shared between the callbacks and the waiting test. Members are touched under `lock`, and
    // each change is followed by a notify so that the test looks again.
    struct Received
    {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<VANTOR_InertialMessage> inertial;
        std::vector<std::string> notifications;
        int results = 0;
        // Starts as an error, so an Ok seen later can only have come from the callback.
        VANTOR_Result lastResult = VANTOR_ResultError;
    };
}

TEST (FunctionInterfaceTest, CallbacksGetRecordsAndTheirContextBack)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);
    VANTOR_UsbConnectionInfo usb {};
    setText (usb.port_name, module.portName());
    auto* connection = VANTOR_connection_new_usb (usb);

    Received received;
    // A lambda without captures turns into a plain function pointer, so the test's state has to
    // travel through the context pointer.
    VANTOR_connection_add_inertial_callback (connection, [] (VANTOR_InertialMessage m, void* context)
    {
        auto& r = *static_cast<Received*> (context);
        std::lock_guard<std::mutex> l (r.lock);
        r.inertial.push_back (m);
        r.changed.notify_all();
    }, &received);

    VANTOR_connection_add_notification_callback (connection, [] (VANTOR_NotificationMessage m, void* context)
    {
        auto& r = *static_cast<Received*> (context);
        std::lock_guard<std::mutex> l (r.lock);
        // Builds the string from the given length instead of looking for a NUL, and copies it
        // during the callback, so the test does not depend on the message's memory afterwards.
        r.notifications.emplace_back (m.text, (std::size_t) m.text_length);
        r.changed.notify_all();
    }, &received);

    VANTOR_connection_open_async (connection, [] (VANTOR_Result result, void* context)
    {
        auto& r = *static_cast<Received*> (context);
        std::lock_guard<std::mutex> l (r.lock);
        r.lastResult = result;
        ++r.results;
        r.changed.notify_all();
    }, &received);

    {
        // The block ends the lock before the module sends, so the callbacks can take it and the
        // name `l` is free for the second wait.
        std::unique_lock<std::mutex> l (received.lock);
        ASSERT_TRUE (received.changed.wait_for (l, std::chrono::seconds (10), [&] { return received.results == 1; }));
        EXPECT_EQ (received.lastResult, VANTOR_ResultOk);
    }

    // Two lines in one write, sent without any command asking for them, so the receiver has to
    // split them at the newline and pass each to the callback of its kind.
    module.send ("I,77,1,2,3,4,5,6\nN,78,battery low\n");

    std::unique_lock<std::mutex> l (received.lock);
    ASSERT_TRUE (received.changed.wait_for (l, std::chrono::seconds (10), [&]
    {
        // Asks for exactly one of each: a message delivered twice would make the wait run out or
        // fail.
        return received.inertial.size() == 1 && received.notifications.size() == 1;
    }));
    EXPECT_EQ (received.inertial[0].timestamp, 77u);
    // The last of the six values after the timestamp is the accelerometer's z.
    EXPECT_FLOAT_EQ (received.inertial[0].accelerometer_z, 6.0f);
    EXPECT_EQ (received.notifications[0], "battery low");
    // Released before the free, so that a callback still waiting for this mutex can finish and
    // cannot hold up the clean-up.
    l.unlock();

    // Has to happen while `received` still exists, since the callbacks hold a pointer to it.
    VANTOR_connection_free (connection);
}
