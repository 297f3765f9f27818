/*
 * Checks the listing of serial ports and the traffic over one port without any hardware. The list
 * tests scan a made-up device folder, or compare with the ports the machine already has, since
 * those differ between computers. The device tests open a SerialDevice on a pseudo-terminal and
 * play the attached device from its other end, sending, receiving and hanging up. Extra ports and
 * the environment variable belong to the whole process, so the test that adds them also takes them
 * away.
 */
#include "support/TestSupport.h"
#include "support/PseudoTerminal.h"

#include "platform/SerialPortAccess.h"

#include <chrono>
#include <cstdlib>

using namespace vorlet;

namespace
{
    using Bytes = std::vector<uint8_t>;

    /** A made-up /sys/class/tty with the entries the listing looks at. */
    void addTty (const juce::File& root, const char* name, bool withDevice, const char* type = nullptr)
    {
        auto entry = root.getChildFile (name);
        entry.createDirectory();
        if (withDevice)
            entry.getChildFile ("device").createDirectory();
        // A null type writes no file at all, which the scan has to tell apart from a type of 0.
        if (type != nullptr)
            entry.getChildFile ("type").replaceWithText (type);
    }

    std::vector<std::pair<std::string, SerialPortKind>> flatten (const std::vector<SerialPortInfo>& ports)
    {
        std::vector<std::pair<std::string, SerialPortKind>> result;
        for (auto& p : ports)
            result.emplace_back (p.name, p.kind);
        return result;
    }
}

TEST (SerialPortList, TakesOnlyRealPortsInAStableOrder)
{
    test::TempFolder sys;
    addTty (sys.get(), "ttyUSB10", true);
    addTty (sys.get(), "ttyUSB2", true);
    addTty (sys.get(), "ttyACM0", true);
    addTty (sys.get(), "ttyACM1", false);        // no device behind it
    addTty (sys.get(), "rfcomm0", false);
    addTty (sys.get(), "ttyS0", true, "4\n");    // a real UART
    addTty (sys.get(), "ttyS1", true, "0\n");    // a legacy stub
    addTty (sys.get(), "ttyS2", true);           // no type: not listed
    addTty (sys.get(), "tty5", false);
    addTty (sys.get(), "console", false);
    addTty (sys.get(), "ptmx", false);

    const auto ports = SerialPortList::scan (sys.get().getFullPathName().toStdString(), "/dev");

    // The order is compared too. USB ports go by number, so 2 comes before 10, although plain text
    // order would put "ttyUSB10" first. rfcomm0 is listed without a device folder, while ttyACM1
    // without one is left out.
    const std::vector<std::pair<std::string, SerialPortKind>> expected {
        { "/dev/ttyUSB2", SerialPortKind::usbSerial },
        { "/dev/ttyUSB10", SerialPortKind::usbSerial },
        { "/dev/ttyACM0", SerialPortKind::usbModem },
        { "/dev/rfcomm0", SerialPortKind::bluetooth },
        { "/dev/ttyS0", SerialPortKind::builtIn },
    };
    EXPECT_EQ (flatten (ports), expected);

    EXPECT_TRUE (SerialPortList::scan ("/no/such/folder", "/dev").empty());
}

TEST (SerialPortList, ExtraPortsComeAfterTheMachinesOwn)
{
    // The machine may have ports of its own, so the checks below count from this list and not from
    // an empty one.
    const auto before = SerialPortList::names();

    SerialPortList::registerExtraPort ("/tmp/vorlet-a");
    SerialPortList::registerExtraPort ("/tmp/vorlet-b", SerialPortKind::bluetooth);
    SerialPortList::registerExtraPort ("/tmp/vorlet-a");

    ::setenv ("VORLET_EXTRA_SERIAL_PORTS", "/tmp/vorlet-env1:/tmp/vorlet-env2", 1);
    auto names = SerialPortList::names();
    ::unsetenv ("VORLET_EXTRA_SERIAL_PORTS");

    // Four more, not five: /tmp/vorlet-a is registered twice and counts once. The two from the
    // environment come before the two registered ones.
    ASSERT_EQ (names.size(), before.size() + 4);
    EXPECT_EQ (std::vector<std::string> (names.end() - 4, names.end()),
               (std::vector<std::string> { "/tmp/vorlet-env1", "/tmp/vorlet-env2", "/tmp/vorlet-a", "/tmp/vorlet-b" }));
    EXPECT_EQ (SerialPortList::list().back().kind, SerialPortKind::bluetooth);

    SerialPortList::unregisterExtraPort ("/tmp/vorlet-a");
    SerialPortList::unregisterExtraPort ("/tmp/vorlet-b");
    EXPECT_EQ (SerialPortList::names(), before);
    EXPECT_FALSE (SerialPortList::contains ("/tmp/vorlet-a"));
}

TEST (SerialDevice, CarriesEveryByteValueBothWays)
{
    test::PseudoTerminal pty;
    ASSERT_TRUE (pty.isValid());

    SerialDevice port;
    ASSERT_TRUE (port.open (pty.name())) << port.getLastErrorText();

    Bytes all;
    // The 256 values include control characters such as 3, 10, 13 and 17, which a terminal in its
    // usual mode would act on or change. They come through unchanged only if the port is in raw
    // mode.
    for (int i = 0; i < 256; ++i)
        all.push_back ((uint8_t) i);

    ASSERT_TRUE (port.write (all.data(), all.size()));
    EXPECT_EQ (pty.receive (all.size()), all);

    ASSERT_TRUE (pty.send (all));
    Bytes got;
    uint8_t buf[512];
    // The bytes may arrive in pieces, so they are gathered over several reads. The limit of 100
    // makes lost bytes end in a failed comparison and not in an endless loop.
    for (int i = 0; i < 100 && got.size() < all.size(); ++i)
    {
        auto r = port.read (buf, sizeof (buf), 50);
        ASSERT_NE (r.status, SerialDevice::ReadStatus::error);
        got.insert (got.end(), buf, buf + r.count);
    }
    EXPECT_EQ (got, all);

    // Nothing waiting: a time-out, not an error.
    EXPECT_EQ (port.read (buf, sizeof (buf), 5).status, SerialDevice::ReadStatus::timeout);
}

TEST (SerialDevice, AVanishedDeviceReadsAsClosedAtOnce)
{
    test::PseudoTerminal pty;
    SerialDevice port;
    ASSERT_TRUE (port.open (pty.name()));

    ASSERT_TRUE (pty.send ({ 1, 2, 3 }));
    pty.closeDevice();

    // Bytes sent before the hang-up are still read; then the end is reported, without waiting.
    uint8_t buf[16];
    auto r = port.read (buf, sizeof (buf), 1000);
    // The hang-up may be reported with or without the three bytes coming first, so both are
    // accepted; if data comes, it must be all three.
    if (r.status == SerialDevice::ReadStatus::data)
    {
        EXPECT_EQ (r.count, 3u);
        r = port.read (buf, sizeof (buf), 1000);
    }

    // The three reads in the loop each allow a wait of 1000 but must together take under 900 ms,
    // so a single one that waited out its time would fail the check.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (r.status, SerialDevice::ReadStatus::closed);
        r = port.read (buf, sizeof (buf), 1000);
    }
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (900));
    EXPECT_FALSE (port.write (buf, 1, 100));
}

TEST (SerialDevice, ExclusiveUseAndOpenErrors)
{
    test::PseudoTerminal pty;

    SerialDevice first;
    ASSERT_TRUE (first.open (pty.name()));

    SerialDevice second;
    EXPECT_FALSE (second.open (pty.name()));
    EXPECT_EQ (second.getLastError(), SerialDevice::Error::busy);
    EXPECT_FALSE (second.isOpen());

    // Shared use when asked for, and free again once the first lets go.
    SerialSettings shared;
    shared.exclusive = false;
    // first is still open, so it is the second opener's own settings that decide: the same port
    // was busy a moment ago with the default ones.
    EXPECT_TRUE (second.open (pty.name(), shared));
    second.close();
    first.close();
    EXPECT_TRUE (second.open (pty.name()));

    SerialDevice other;
    EXPECT_FALSE (other.open ("/dev/vorlet-no-such-port"));
    EXPECT_EQ (other.getLastError(), SerialDevice::Error::openFailed);
    EXPECT_FALSE (other.getLastErrorText().empty());

    // This path exists and can be opened, but it is no terminal, which has an error of its own
    // apart from openFailed.
    EXPECT_FALSE (other.open ("/dev/null"));
    EXPECT_EQ (other.getLastError(), SerialDevice::Error::notATerminal);

    SerialSettings odd;
    odd.baudRate = 12345;
    // second still has the port open here, yet the error is the odd rate and not busy.
    EXPECT_FALSE (other.open (pty.name(), odd));
    EXPECT_EQ (other.getLastError(), SerialDevice::Error::unsupportedBaudRate);
}

TEST (SerialDevice, ModemLinesWhereThereAreNone)
{
    // A pseudo-terminal has no modem lines: asking to raise DTR does not fail the open.
    test::PseudoTerminal pty;
    SerialSettings settings;
    settings.assertDtr = true;
    settings.rtsCts = true;
    settings.baudRate = 9600;

    SerialDevice port;
    ASSERT_TRUE (port.open (pty.name(), settings)) << port.getLastErrorText();
    // open let the missing line pass, but the same request made directly reports failure, so a
    // caller can tell.
    EXPECT_FALSE (port.setDtr (true));
    EXPECT_FALSE (port.setRts (false));
    EXPECT_TRUE (port.discardPending());

    // Moving keeps the one descriptor.
    SerialDevice moved (std::move (port));
    // The moved-from object must read as closed. If both owned the descriptor, the end of one
    // would close it under the other.
    EXPECT_FALSE (port.isOpen());
    EXPECT_TRUE (moved.isOpen());
    EXPECT_EQ (moved.getName(), pty.name());
}
