/*
 * Drives a SerialPort against pseudo-terminals, so that a test plays the device side: it sends
 * bytes to the port, reads what the port writes and closes the device when it likes. A Recorder
 * gathers bytes and status reports under a mutex, and the tests poll copies of them with waitFor
 * because incoming data and later closes arrive in their own time. Descriptors open on a terminal
 * are counted to show that opens and closes balance. The recorder is declared before the port, so
 * even an early return from an ASSERT destroys the port first.
 */
#include "support/TestSupport.h"
#include "support/PseudoTerminal.h"

#include "osc/SerialPort.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace vorlet;
using vorlet::test::waitFor;

namespace
{
    using Bytes = std::vector<uint8_t>;

    // One status call as the listener got it. Equality takes in all three fields, so comparing
    // whole vectors of these fixes the number, order and exact text of the reports.
    struct Status
    {
        std::string port;
        bool open;
        std::string text;
        bool operator== (const Status& o) const { return port == o.port && open == o.open && text == o.text; }
    };

    // Found by argument-dependent lookup, so it must stay in the namespace of Status. Without it a
    // failed comparison prints raw bytes instead of the report.
    std::ostream& operator<< (std::ostream& os, const Status& s)
    {
        return os << "{" << s.port << ", " << s.open << ", \"" << s.text << "\"}";
    }

    struct Recorder : SerialPort::Listener
    {
        // Appends to what came before under the same name, so the borders between chunks are lost
        // and a test can compare the stream however the reads split it.
        void serialDataRecieved (const std::string& name, const char* bytes, size_t count) override
        {
            std::lock_guard<std::mutex> g (lock);
            auto& d = data[name];
            d.insert (d.end(), bytes, bytes + count);
        }

        void serialPortStatusChanged (const std::string& name, bool open, const std::string& text) override
        {
            std::lock_guard<std::mutex> g (lock);
            statuses.push_back ({ name, open, text });
        }

        // Returns a copy, which stays valid after the lock is released while more bytes arrive. A
        // name with no data yet gives an empty result.
        Bytes received (const std::string& name)
        {
            std::lock_guard<std::mutex> g (lock);
            return data[name];
        }

        std::vector<Status> reports()
        {
            std::lock_guard<std::mutex> g (lock);
            return statuses;
        }

        std::mutex lock;
        std::map<std::string, Bytes> data;
        std::vector<Status> statuses;
    };

    /** How many of this process's descriptors are open on `path`. */
    int descriptorsOn (const std::string& path)
    {
        // Stays 0 if the directory cannot be opened.
        int count = 0;
        if (auto* dir = ::opendir ("/proc/self/fd"))
        {
            while (auto* e = ::readdir (dir))
            {
                // readlink adds no terminator; the zeroed buffer and the length of one less than
                // its size keep the text terminated. Entries that are not links, such as "." and
                // "..", make readlink fail and are passed over.
                char target[512] = {};
                const auto link = std::string ("/proc/self/fd/") + e->d_name;
                // The terminal's node is gone once the device side has closed.
                if (::readlink (link.c_str(), target, sizeof (target) - 1) > 0
                     && (path == target || path + " (deleted)" == target))
                    ++count;
            }
            ::closedir (dir);
        }
        return count;
    }

    // Byte i is i * 7 modulo 256, so index 37 gives 259, stored as 3. As 7 is odd the pattern
    // repeats only after 256 bytes, which makes lost, doubled or swapped bytes show in a
    // comparison.
    Bytes counting (size_t n)
    {
        Bytes b (n);
        for (size_t i = 0; i < n; ++i)
            b[i] = (uint8_t) (i * 7);
        return b;
    }
}

TEST (SerialPort, AnUnlistedNameIsReportedAndNothingIsQueued)
{
    Recorder rec;   // declared first: the port may call it until the port is gone
    SerialPort port;
    port.addListener (&rec);

    EXPECT_FALSE (port.requestOpen ("/dev/vorlet-not-a-port"));
    EXPECT_EQ (rec.reports(), (std::vector<Status> { { "/dev/vorlet-not-a-port", false, "Serial port error: Port does not exist: /dev/vorlet-not-a-port" } }));

    // Leaves time for a late second report, which the count below would catch.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (rec.reports().size(), 1u);
    port.removeListener (&rec);
}

TEST (SerialPort, OpensReadsAndWritesInOrder)
{
    test::PseudoTerminal pty;
    Recorder rec;
    SerialPort port;
    port.addListener (&rec);
    // Added twice on purpose: the reports compared below hold a single entry for each event, so a
    // listener is called once however often it was added.
    port.addListener (&rec);
    EXPECT_TRUE (port.isRunning());

    ASSERT_TRUE (port.requestOpen (pty.name()));
    // Compared without waiting, so the report has to be delivered by the time requestOpen returns.
    EXPECT_EQ (rec.reports(), (std::vector<Status> { { pty.name(), true, "" } }));

    // Writing to a port that is not open does nothing and reports nothing.
    test::PseudoTerminal notOpened;
    port.write (notOpened.name(), Bytes { 1, 2, 3 }.data(), 3);
    EXPECT_TRUE (notOpened.receiveFor (30).empty());
    EXPECT_TRUE (pty.receiveFor (10).empty());
    EXPECT_EQ (rec.reports().size(), 1u);

    // Two writes queued together go out in the order they were queued.
    const auto first = counting (3000), second = Bytes (500, 0xAB);
    port.write (pty.name(), first.data(), first.size());
    port.write (pty.name(), second.data(), second.size());
    auto expected = first;
    expected.insert (expected.end(), second.begin(), second.end());
    EXPECT_EQ (pty.receive (expected.size()), expected);

    const auto incoming = counting (10000);
    ASSERT_TRUE (pty.send (incoming));
    // Waits for at least the expected size, so that surplus bytes end the wait too and then fail
    // the exact comparison.
    EXPECT_TRUE (waitFor ([&] { return rec.received (pty.name()).size() >= incoming.size(); }));
    EXPECT_EQ (rec.received (pty.name()), incoming);

    port.closeAllPorts();
    // The close is waited for, not expected on return from closeAllPorts. Its empty text sets a
    // requested close apart from one caused by an error.
    EXPECT_TRUE (waitFor ([&] { return rec.reports().size() == 2; }));
    EXPECT_EQ (rec.reports().back(), (Status { pty.name(), false, "" }));
    EXPECT_EQ (descriptorsOn (pty.name()), 1);   // only the test's own
    port.removeListener (&rec);
}

TEST (SerialPort, ASecondRequestForAnOpenPortKeepsOneDescriptor)
{
    test::PseudoTerminal pty;
    Recorder rec;
    SerialPort port;
    port.addListener (&rec);

    // The terminal keeps a descriptor of its own, so the port's share is measured against this
    // count.
    const int before = descriptorsOn (pty.name());
    ASSERT_TRUE (port.requestOpen (pty.name()));
    ASSERT_TRUE (port.requestOpen (pty.name()));
    EXPECT_EQ (descriptorsOn (pty.name()), before + 1);

    // One reader gets the whole stream; one write goes out once.
    const auto incoming = counting (8000);
    ASSERT_TRUE (pty.send (incoming));
    EXPECT_TRUE (waitFor ([&] { return rec.received (pty.name()).size() >= incoming.size(); }));
    EXPECT_EQ (rec.received (pty.name()), incoming);

    port.write (pty.name(), Bytes { 9, 8, 7 }.data(), 3);
    // Listens for a fixed time instead of stopping at three bytes, so a second copy of the write
    // would be seen.
    EXPECT_EQ (pty.receiveFor (100), (Bytes { 9, 8, 7 }));
    port.removeListener (&rec);
}

TEST (SerialPort, AFailedOpenIsNeverReportedAsSuccess)
{
    test::PseudoTerminal pty;
    SerialDevice holder;
    ASSERT_TRUE (holder.open (pty.name()));   // someone else has the port

    Recorder rec;
    SerialPort port;
    port.addListener (&rec);

    EXPECT_FALSE (port.requestOpen (pty.name()));
    const auto text = "Serial error: failed to open port: " + pty.name();
    EXPECT_EQ (rec.reports(), (std::vector<Status> { { pty.name(), false, text } }));
    port.removeListener (&rec);
}

TEST (SerialPort, AnOpenMayWaitForAPortAnotherOpenerLetsGo)
{
    test::PseudoTerminal pty;
    auto holder = std::make_unique<SerialDevice>();
    ASSERT_TRUE (holder->open (pty.name()));

    Recorder rec;
    SerialPort port;
    port.addListener (&rec);
    const auto failed = Status { pty.name(), false, "Serial error: failed to open port: " + pty.name() };

    // Held for the whole wait: given up when it ends, and heard of once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (port.requestOpen (pty.name(), 300));
    // The start is taken before the call and the clock is steady, so a full wait can never measure
    // less than 300 ms.
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (300));
    EXPECT_EQ (rec.reports(), (std::vector<Status> { failed }));

    // Let go while the open waits: it opens, and the tries before are not reported.
    std::thread release ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); holder->close(); });
    // The limit is far above the 200 ms after which the holder lets go, so a slow machine does not
    // fail the test. EXPECT, not ASSERT, because the thread must still be joined if this fails.
    EXPECT_TRUE (port.requestOpen (pty.name(), 30000));
    release.join();
    EXPECT_EQ (rec.reports(), (std::vector<Status> { failed, { pty.name(), true, {} } }));
    port.removeListener (&rec);
}

TEST (SerialPort, AVanishedDeviceIsClosedAndReportedOnce)
{
    test::PseudoTerminal pty;
    Recorder rec;
    SerialPort port;
    port.addListener (&rec);
    ASSERT_TRUE (port.requestOpen (pty.name()));

    ASSERT_TRUE (pty.send ({ 'h', 'i' }));
    // Both bytes must be in before the device closes, so that its end cannot overtake them.
    ASSERT_TRUE (waitFor ([&] { return rec.received (pty.name()).size() == 2; }));

    pty.closeDevice();
    ASSERT_TRUE (waitFor ([&] { return rec.reports().size() == 2; }));
    // Time for a repeated report to turn up before the list is compared.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    EXPECT_EQ (rec.reports(), (std::vector<Status> {
        { pty.name(), true, "" },
        { pty.name(), false, "SerialPortError: Error reading from the serial input" } }));
    EXPECT_EQ (descriptorsOn (pty.name()), 1);
    port.removeListener (&rec);
}

// select() cannot watch descriptors from FD_SETSIZE, usually 1024, upwards. The test makes the
// port work with such high numbers.
TEST (SerialPort, WorksWithDescriptorsAbove1024)
{
    rlimit limit {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 1400)
    {
        // Raises the soft limit as far as the hard limit lets it: 1024 with a hard limit of 4096
        // becomes 1400, but with a hard limit of 1024 it stays there and the test is skipped.
        limit.rlim_cur = std::min<rlim_t> (limit.rlim_max, 1400);
        ::setrlimit (RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 1200)
        GTEST_SKIP() << "cannot open enough descriptors";

    // New descriptors take the lowest free number, so 1100 duplicates use up those below 1024 and
    // push the terminal's and the port's above it.
    std::vector<int> fillers;
    for (int i = 0; i < 1100; ++i)
        fillers.push_back (::dup (0));

    {
        // The inner scope ends the port and terminal before the fillers are closed.
        test::PseudoTerminal pty;
        Recorder rec;
        SerialPort port;
        port.addListener (&rec);
        ASSERT_TRUE (port.requestOpen (pty.name()));

        ASSERT_TRUE (pty.send ({ 'o', 'k' }));
        EXPECT_TRUE (waitFor ([&] { return rec.received (pty.name()) == Bytes { 'o', 'k' }; }));
        port.write (pty.name(), Bytes { 'y', 'e', 's' }.data(), 3);
        EXPECT_EQ (pty.receive (3), (Bytes { 'y', 'e', 's' }));
        port.removeListener (&rec);
    }

    for (int fd : fillers)
        ::close (fd);
}

TEST (SerialPort, AFailedWriteClosesEveryPort)
{
    test::PseudoTerminal stalled, other;
    Recorder rec;
    SerialPort port;
    port.addListener (&rec);
    ASSERT_TRUE (port.requestOpen (stalled.name()));
    ASSERT_TRUE (port.requestOpen (other.name()));

    // Nobody reads the stalled device: once its buffers are full the write gives up.
    const Bytes lots (4 * 1024 * 1024, 0x55);
    port.write (stalled.name(), lots.data(), lots.size());

    // Two opens and two closes make four reports. The long timeout covers the time the write takes
    // to give up, and ASSERT guards the indexing below.
    ASSERT_TRUE (waitFor ([&] { return rec.reports().size() == 4; }, 15000));
    auto reports = rec.reports();
    EXPECT_EQ (reports[2].open, false);
    EXPECT_EQ (reports[3].open, false);
    EXPECT_EQ (reports[2].text, "");
    port.removeListener (&rec);
}

TEST (SerialPort, DestructionClosesOpenPorts)
{
    test::PseudoTerminal pty;
    const int before = descriptorsOn (pty.name());
    {
        SerialPort port;
        ASSERT_TRUE (port.requestOpen (pty.name()));
        EXPECT_EQ (descriptorsOn (pty.name()), before + 1);
        port.write (pty.name(), Bytes { 5 }.data(), 1);
    }
    // Checked straight after the block, without a wait, so the destructor must have closed the
    // descriptor before it returns, even with a write just queued.
    EXPECT_EQ (descriptorsOn (pty.name()), before);
}
