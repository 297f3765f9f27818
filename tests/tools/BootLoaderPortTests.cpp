/*
 * Exercises the serial-port layer of the sorvik engine against a pseudo-terminal, with the test
 * playing the target at the far end. A Port holds the terminal, the recorder and the engine
 * context; the engine takes its settings from the recorder's options and its messages come back
 * through the recorder's text. Modem lines and the clock are reached through replaceable function
 * pointers, which tests swap for fakes and then put back. Those pointers, the recorded modem calls
 * and the fake time are process-wide, so tests using them must not run in parallel threads.
 */
#include "support/BootLoaderTestSupport.h"
#include "support/PseudoTerminal.h"
#include "support/TestSupport.h"
#include "tools/setup/bootloader/sorvik_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

using vorlet::test::PseudoTerminal;
using vorlet::test::SorvikRecorder;
using Clock = std::chrono::steady_clock;

namespace
{
    struct ModemCall
    {
        unsigned long request;
        int bits;
    };

    // Shared by all tests that install ModemHook. Clear it before a step whose calls are checked
    // by index, or older entries shift the positions.
    std::vector<ModemCall> modemCalls;

    // Copies the bits at once, because the pointer belongs to the caller, and returns 0 so the
    // engine carries on as if the lines had changed.
    int recordModemIoctl (int, unsigned long request, int* bits)
    {
        modemCalls.push_back ({ request, *bits });
        return 0;
    }

    /** Routes the modem-line requests to a recorder for one test. */
    struct ModemHook
    {
        ModemHook()
        {
            modemCalls.clear();
            // Save the old pointer before replacing it. The destructor puts it back even when a
            // failed ASSERT leaves the test early.
            previous = sorvik_uart_modem_ioctl;
            sorvik_uart_modem_ioctl = recordModemIoctl;
        }
        ~ModemHook() { sorvik_uart_modem_ioctl = previous; }
        int (*previous) (int, unsigned long, int*);
    };

    /** A port opened through the engine's UART functions on a pseudo-terminal. */
    struct Port
    {
        // A constructor cannot use ASSERT, so a failed open is only stored in fd and the tests
        // check it first.
        Port()
        {
            recorder.options.comm_type = SORVIK_COMM_UART;
            sorvik_context_init (&context, &recorder.options);
            fd = sorvik_uart_open (&context, pty.name().c_str());
        }
        ~Port()
        {
            if (fd >= 0)
                sorvik_uart_close (&context, fd);
        }

        // Declared ahead of the context and destroyed after it, so the terminal and the options
        // the context was given outlive it.
        PseudoTerminal pty { false };
        SorvikRecorder recorder;
        sorvik_context context;
        int fd = -1;
    };

    // Rounds down to whole milliseconds, so 199.9 ms counts as 199; lower bounds in the tests need
    // a little slack.
    long msSince (Clock::time_point start)
    {
        return (long) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    }

    sorvik_time fakeNow {};
    int fakeClock (sorvik_time* stamp)
    {
        *stamp = fakeNow;
        return 0;
    }
}

TEST (BootLoaderPort, ConfiguresRaw8N1AtTheSupportedSpeeds)
{
    Port port;
    ASSERT_GE (port.fd, 0);

    // 115200 must stay last: the settings read back below are those of the final call.
    for (uint32_t baud : { 9600u, 19200u, 38400u, 57600u, 115200u })
        EXPECT_EQ (0, sorvik_uart_configure (&port.context, port.fd, baud)) << baud;

    termios t;
    ASSERT_EQ (0, ::tcgetattr (port.fd, &t));
    EXPECT_EQ (B115200, ::cfgetospeed (&t));
    EXPECT_EQ ((tcflag_t) CS8, t.c_cflag & CSIZE);
    EXPECT_EQ (0u, t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ (0u, t.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_EQ (0u, t.c_iflag & (IXON | ICRNL));

    // A refused speed returns -1. The exact text also shows that the five accepted speeds logged
    // nothing.
    EXPECT_EQ (-1, sorvik_uart_configure (&port.context, port.fd, 230400));
    EXPECT_EQ ("Unsupported baud rate: 230400\n", port.recorder.text());
}

TEST (BootLoaderPort, ModemLinesGoThroughTheHook)
{
    Port port;
    ASSERT_GE (port.fd, 0);

    {
        // A pseudo-terminal has no modem lines: configuring still succeeds.
        EXPECT_EQ (0, sorvik_uart_configure (&port.context, port.fd, 115200));
    }

    // Installed after the port, so it is destroyed first and the port closes with the original
    // function back in place.
    ModemHook hook;
    ASSERT_EQ (0, sorvik_uart_configure (&port.context, port.fd, 115200));
    ASSERT_EQ (2u, modemCalls.size());
    // TIOCMBIC clears the given bits and TIOCMBIS sets them, so configuring lowers DTR first and
    // then RTS.
    EXPECT_EQ ((unsigned long) TIOCMBIC, modemCalls[0].request);
    EXPECT_EQ (TIOCM_DTR, modemCalls[0].bits);
    EXPECT_EQ ((unsigned long) TIOCMBIC, modemCalls[1].request);
    EXPECT_EQ (TIOCM_RTS, modemCalls[1].bits);

    modemCalls.clear();
    EXPECT_EQ (0, sorvik_uart_set_pin (&port.context, port.fd, SORVIK_PIN_DTR, true));
    EXPECT_EQ (0, sorvik_uart_set_pin (&port.context, port.fd, SORVIK_PIN_DTR, false));
    ASSERT_EQ (2u, modemCalls.size());
    EXPECT_EQ ((unsigned long) TIOCMBIS, modemCalls[0].request);
    EXPECT_EQ ((unsigned long) TIOCMBIC, modemCalls[1].request);

    EXPECT_EQ (-1, sorvik_uart_set_pin (&port.context, port.fd, 2, true));
    EXPECT_EQ ("Unhandled uart pin\n", port.recorder.text());
}

TEST (BootLoaderPort, TheInactivityTimeOutRestartsWithEveryByte)
{
    Port port;
    ASSERT_GE (port.fd, 0);
    ASSERT_EQ (0, sorvik_uart_configure (&port.context, port.fd, 115200));

    // Six bytes 100 ms apart: 600 ms in all, read with a 250 ms inactivity time-out.
    std::thread device ([&]
    {
        // Values start at 1 so that each byte equals its position, and buffer[5] must hold 6. A
        // limit on the whole read would expire at 250 ms with about two bytes; each 100 ms gap
        // stays below the inactivity limit.
        for (uint8_t i = 1; i <= 6; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            port.pty.send ({ i });
        }
    });

    uint8_t buffer[6] = {};
    const auto start = Clock::now();
    const int n = sorvik_uart_read (&port.context, port.fd, buffer, 6, 250);
    const auto elapsed = msSince (start);
    // Join before checking, since the thread uses the port by reference.
    device.join();

    EXPECT_EQ (6, n);
    EXPECT_EQ (6, buffer[5]);
    // The sleeps add up to at least 600 ms, but the thread may begin before start is taken; 500
    // leaves room for that.
    EXPECT_GE (elapsed, 500);
}

TEST (BootLoaderPort, AShortReadReturnsWhatCameAfterTheTimeOut)
{
    Port port;
    ASSERT_GE (port.fd, 0);
    ASSERT_EQ (0, sorvik_uart_configure (&port.context, port.fd, 115200));
    port.pty.send ({ 0x4B, 0xC1 });

    uint8_t buffer[3] = {};
    const auto start = Clock::now();
    // Three bytes are wanted and two are already sent, so the read must wait out 200 ms of silence
    // and then return 2, not an error.
    EXPECT_EQ (2, sorvik_uart_read (&port.context, port.fd, buffer, 3, 200));
    const auto elapsed = msSince (start);
    EXPECT_GE (elapsed, 195);
    EXPECT_LT (elapsed, 3000);
    EXPECT_EQ (0xC1, buffer[1]);

    EXPECT_FALSE (sorvik_uart_data_is_available (&port.context, port.fd));
    port.pty.send ({ 1 });
    EXPECT_TRUE (vorlet::test::waitFor ([&] { return sorvik_uart_data_is_available (&port.context, port.fd); }, 2000));
}

TEST (BootLoaderPort, APeerHangingUpEndsTheReadAtOnce)
{
    Port port;
    ASSERT_GE (port.fd, 0);
    ASSERT_EQ (0, sorvik_uart_configure (&port.context, port.fd, 115200));

    std::thread device ([&]
    {
        port.pty.send ({ 7 });
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        port.pty.closeDevice();
    });

    uint8_t buffer[4] = {};
    const auto start = Clock::now();
    // The 10 s time-out is far above the 5 s bound below, so a quick return can only come from the
    // hang-up. The byte that arrived before it is still counted.
    const int n = sorvik_uart_read (&port.context, port.fd, buffer, 4, 10000);
    const auto elapsed = msSince (start);
    device.join();

    EXPECT_EQ (1, n);
    EXPECT_LT (elapsed, 5000);
}

TEST (BootLoaderPort, SendsEveryByteAndOpensExclusively)
{
    Port port;
    ASSERT_GE (port.fd, 0);
    ASSERT_EQ (0, sorvik_uart_configure (&port.context, port.fd, 115200));

    // The values wrap at 256, so 3000 bytes cover all byte values, including control characters
    // that a terminal not in raw mode would alter or swallow.
    std::vector<uint8_t> bytes (3000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t) i;

    std::vector<uint8_t> received;
    // Reads while the send is running, so the send need not fit into the terminal's buffer. The
    // result may be read only after the join.
    std::thread device ([&] { received = port.pty.receive (bytes.size(), 10000); });
    EXPECT_EQ (bytes.size(), sorvik_uart_send (&port.context, port.fd, bytes.data(), bytes.size()));
    device.join();
    EXPECT_EQ (bytes, received);

    // A second context with its own recorder, while the first still holds the port, keeps the
    // refusal message apart.
    SorvikRecorder other;
    sorvik_context context;
    sorvik_context_init (&context, &other.options);
    EXPECT_EQ (-1, sorvik_uart_open (&context, port.pty.name().c_str()));
    EXPECT_EQ ("Port " + port.pty.name() + " is in use\n", other.text());
}

TEST (BootLoaderPort, ClearingDropsWhatCameButKeepsWhatWasSent)
{
    Port port;
    ASSERT_GE (port.fd, 0);
    ASSERT_EQ (0, sorvik_uart_configure (&port.context, port.fd, 115200));

    // What the target sent before the clear is dropped.
    ASSERT_TRUE (port.pty.send ({ 'x', 'y' }));
    // Wait until the bytes have arrived; otherwise the clear could run too early and have nothing
    // to drop.
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return sorvik_uart_data_is_available (&port.context, port.fd); }, 5000));

    // More than the target's side takes in at once, ending in a reset command: the command
    // is still on its way when the port is cleared, and must arrive all the same.
    std::vector<uint8_t> sent (8192, '.');
    sent.push_back ('R');
    sent.push_back ('\n');
    ASSERT_EQ (sent.size(), sorvik_comm_send (&port.context, port.fd, 0, 0, 0, sent.data(), sent.size()));
    sorvik_comm_clear (&port.context, port.fd);

    EXPECT_FALSE (sorvik_uart_data_is_available (&port.context, port.fd));
    EXPECT_EQ (sent, port.pty.receive (sent.size(), 10000));
}

TEST (BootLoaderPort, OpenReportsAMissingPort)
{
    SorvikRecorder recorder;
    sorvik_context context;
    sorvik_context_init (&context, &recorder.options);
    EXPECT_EQ (-1, sorvik_uart_open (&context, "/dev/vorlet-no-such-port"));
    EXPECT_EQ ("Failed to query port write access, errno=2: No such file or directory\n", recorder.text());
}

TEST (BootLoaderPort, TransportDispatch)
{
    SorvikRecorder recorder;
    sorvik_context context;
    sorvik_context_init (&context, &recorder.options);
    uint8_t byte = 0x55;

    // The order of the calls fixes the order of the messages expected below. Clearing has no
    // result to check, so it shows only in the text.
    auto callAll = [&]
    {
        sorvik_comm_clear (&context, 0);
        EXPECT_EQ (-1, sorvik_comm_close (&context, 0));
        EXPECT_EQ (-1, sorvik_comm_configure (&context, 0, 115200));
        EXPECT_FALSE (sorvik_comm_data_available (&context, 0));
        EXPECT_EQ (-1, sorvik_comm_open (&context, "/dev/null"));
        EXPECT_EQ (-1, sorvik_comm_read (&context, 0, &byte, 1, 10));
        EXPECT_EQ (0u, sorvik_comm_send (&context, 0, 1, 8, 0, &byte, 1));
    };

    // Changed after the context was set up, and still obeyed: the transport is chosen from the
    // options at the time of the call. Type 3 fails silently, while type 9 logs a line per call.
    recorder.options.comm_type = 3;
    callAll();
    EXPECT_EQ ("", recorder.text());

    recorder.options.comm_type = 9;
    callAll();
    EXPECT_EQ ("comm_clear() not implemented\n"
               "comm_close() not implemented\n"
               "comm_configure() not implemented\n"
               "comm_data_is_available() not implemented\n"
               "comm_open() not implemented\n"
               "comm_read() not implemented\n"
               "comm_send() not implemented\n",
               recorder.text());

    // The UART path, through a pseudo-terminal.
    Port port;
    ASSERT_GE (port.fd, 0);
    EXPECT_EQ (0, sorvik_comm_configure (&port.context, port.fd, 57600));
    EXPECT_EQ (2u, sorvik_comm_send_string (&port.context, port.fd, 1, "hi"));
    EXPECT_EQ ((std::vector<uint8_t> { 'h', 'i' }), port.pty.receive (2));
}

TEST (BootLoaderPort, PortConnectOpensConfiguresAndRaisesLines)
{
    ModemHook hook;
    PseudoTerminal pty (false);
    SorvikRecorder recorder;
    recorder.options.comm_type = SORVIK_COMM_UART;
    recorder.options.verbose = 1;
    recorder.options.activate_dtr = 1;
    recorder.options.activate_rts = 1;
    // Kept in a local because port_name holds just a pointer to the characters, which must stay
    // valid through the later connects.
    const auto name = pty.name();
    recorder.options.port_name = name.c_str();
    sorvik_context context;
    sorvik_context_init (&context, &recorder.options);

    ASSERT_EQ (0, port_connect (&context, 115200));
    EXPECT_GE (recorder.options.port_fd, 0);
    port_disconnect (&context);
    EXPECT_EQ (-1, recorder.options.port_fd);
    EXPECT_EQ ("Opening port " + name + "...ok\nConfiguring port...ok\nBringing dtr high...ok\nBringing rts high...ok\n"
               "Closing port...ok\n",
               recorder.text());
    // Entries 0 and 1 are the two clears made while configuring; 2 and 3 raise DTR and RTS. A
    // total of four shows that disconnecting touches no line.
    ASSERT_EQ (4u, modemCalls.size());
    EXPECT_EQ ((unsigned long) TIOCMBIS, modemCalls[2].request);
    EXPECT_EQ (TIOCM_DTR, modemCalls[2].bits);
    EXPECT_EQ (TIOCM_RTS, modemCalls[3].bits);

    recorder.clear();
    // With verbose off the progress lines vanish, but errors are still written.
    recorder.options.verbose = 0;
    recorder.options.port_name = "/dev/vorlet-no-such-port";
    EXPECT_EQ (-1, port_connect (&context, 115200));
    EXPECT_NE (std::string::npos, recorder.text().find ("Failed to open port /dev/vorlet-no-such-port\n"));

    recorder.clear();
    recorder.options.port_name = name.c_str();
    // Here the open succeeds and configuring fails, so port_fd must be back at -1 afterwards.
    EXPECT_EQ (-1, port_connect (&context, 230400));
    EXPECT_EQ ("Unsupported baud rate: 230400\nFailed to configure port\n", recorder.text());
    EXPECT_EQ (-1, recorder.options.port_fd);
}

TEST (BootLoaderPort, ClockDifferencesInMilliseconds)
{
    // Use only EXPECT until the pointer is restored: a failing ASSERT would return and leave the
    // fake clock in place for later tests.
    auto previous = sorvik_clock_source;
    sorvik_clock_source = fakeClock;

    sorvik_time stamp { 100, 900000000 };
    fakeNow = { 102, 400000000 };   // 1.5 s later, the nanoseconds went back
    // Two seconds forward and 500,000,000 ns back: 2000 - 500 = 1500 ms. Without the borrow the
    // unsigned result would be wrong.
    EXPECT_EQ (1500u, sorvik_get_time_diff_ms (nullptr, &stamp));
    fakeNow = { 103, 400000000 };
    EXPECT_EQ (2500u, sorvik_get_time_diff_ms (nullptr, &stamp));
    fakeNow = { 110, 900000000 };
    EXPECT_EQ (10000u, sorvik_get_time_diff_ms (nullptr, &stamp));

    // A cleared stamp stands for a moment long past.
    sorvik_time_clear (&stamp);
    // The cleared stamp counts as time zero, so the difference is the whole fake time: 110.9 s, or
    // 110900 ms.
    EXPECT_EQ (110900u, sorvik_get_time_diff_ms (nullptr, &stamp));

    sorvik_clock_source = previous;

    sorvik_time real;
    sorvik_get_time (nullptr, &real);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    // One millisecond of slack for rounding down, and no upper bound because a sleep may overrun.
    EXPECT_GE (sorvik_get_time_diff_ms (nullptr, &real), 29u);
}
