/*
 * Runs the C port-scanner functions against fake modules on pseudo-terminals and checks which
 * devices and port names they report. A scanner hands its lists to a callback, which stores what
 * the test needs in a context object, and the test body waits on that object with a time limit.
 * Ports enter and leave the listing through SerialPortList's extra ports or through the life of a
 * fake module. The context is a local of the test, so it has to stay alive until
 * VANTOR_port_scanner_free returns. Lists received from the C functions are given back with the
 * matching free function once their contents have been copied or checked.
 */
#include "vantor/FakeSensorModule.h"

#include "vantor/vantor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vantor;
using vorlet::test::FakeSensorModule;

namespace
{
    /** Keeps the scanner's latest list and counts its callbacks. */
    struct ScanRecord
    {
        // Guards devices and calls, which the callback writes while the test body waits or reads.
        std::mutex lock;
        std::condition_variable changed;
        std::vector<VANTOR_Device> devices;
        int calls = 0;

        static void callback (VANTOR_Devices list, void* context)
        {
            // The cast relies on the context given to VANTOR_port_scanner_new being a ScanRecord.
            auto& r = *static_cast<ScanRecord*> (context);
            {
                std::lock_guard<std::mutex> l (r.lock);
                // The structs are copied before the list is freed below. Assigning replaces the
                // earlier contents, so a device missing from the new list disappears here too.
                r.devices.assign (list.array, list.array + list.length);
                ++r.calls;
            }
            VANTOR_devices_free (list);
            // Notifying after the lock is released lets the woken waiter take it at once.
            r.changed.notify_all();
        }

        // Tests the condition before the first wait, so a list that has already arrived counts,
        // and again after each wake-up. The condition runs with the lock held and must not take it
        // itself. Returns false if it still fails at the timeout.
        bool waitUntil (const std::function<bool (const std::vector<VANTOR_Device>&)>& condition, int timeoutMs = 15000)
        {
            std::unique_lock<std::mutex> l (lock);
            return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return condition (devices); });
        }
    };

    // Looks through the port names of all three interfaces, so the caller need not know which one
    // a device uses. The result points into the vector and is valid only until that changes; with
    // a ScanRecord, keep its lock while using it.
    const VANTOR_Device* findOn (const std::vector<VANTOR_Device>& devices, const std::string& port)
    {
        for (auto& d : devices)
            for (auto* name : { d.usb_connection_info.port_name, d.serial_connection_info.port_name, d.bluetooth_connection_info.port_name })
                if (port == name)
                    return &d;
        return nullptr;
    }

    template <typename Record>
    bool isAllZero (const Record& r)
    {
        // Compares raw memory, so padding between fields has to be zero as well as the fields
        // themselves.
        auto* bytes = reinterpret_cast<const unsigned char*> (&r);
        return std::all_of (bytes, bytes + sizeof (r), [] (unsigned char b) { return b == 0; });
    }

    /** A second name for a serial port, as a symbolic link in a test folder, listed as a port. */
    struct PortAlias
    {
        PortAlias (const vorlet::test::TempFolder& folder, const std::string& name, const std::string& target)
            : path ((folder / juce::String (name)).getFullPathName().toStdString())
        {
            // The link exists before its path is registered, so a scan never meets a listed name
            // with nothing behind it. An already existing path makes create_symlink throw.
            std::filesystem::create_symlink (target, path);
            vorlet::SerialPortList::registerExtraPort (path);
        }

        ~PortAlias()   { unplug(); }

        // Takes the name off the list but leaves the link on disk. After an explicit call the
        // destructor unregisters the same path once more.
        void unplug()
        {
            vorlet::SerialPortList::unregisterExtraPort (path);
        }

        std::string path;
    };
}

TEST (PortScannerTest, PortNamesLeaveOutCalloutDevices)
{
    // On macOS one serial device appears under two names, cu for calling out and tty for dialling
    // in. Listing both would show the same port twice, so only the tty name is expected.
    vorlet::SerialPortList::registerExtraPort ("/dev/cu.usbmodem1");
    vorlet::SerialPortList::registerExtraPort ("/dev/tty.usbmodem1");

    auto list = VANTOR_port_scanner_get_port_names();
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < list.length; ++i)
        names.emplace_back (list.array[i]);
    VANTOR_char_arrays_free (list);

    EXPECT_NE (std::find (names.begin(), names.end(), "/dev/tty.usbmodem1"), names.end());
    EXPECT_EQ (std::find (names.begin(), names.end(), "/dev/cu.usbmodem1"), names.end());

    vorlet::SerialPortList::unregisterExtraPort ("/dev/cu.usbmodem1");
    vorlet::SerialPortList::unregisterExtraPort ("/dev/tty.usbmodem1");
}

TEST (PortScannerTest, ModulesAreReportedByTheirInterfaceAndRemovedWhenUnplugged)
{
    // Held by pointer so that the test can destroy this module alone while the scanner runs. The
    // first identity field decides which connection type is expected below.
    auto usb = std::make_unique<FakeSensorModule> (FakeSensorModule::Link::pseudoTerminal, FakeSensorModule::Identity { "USB", "Glove L", "A1" });
    FakeSensorModule bluetooth (FakeSensorModule::Link::pseudoTerminal, { "Bluetooth", "Glove R", "B2" });
    FakeSensorModule serial (FakeSensorModule::Link::pseudoTerminal, { "Serial", "Module", "C3" });
    // Copied now because the name is still needed after the module has been destroyed.
    const auto usbPort = usb->portName();

    ScanRecord record;
    auto* scanner = VANTOR_port_scanner_new (ScanRecord::callback, &record);
    ASSERT_NE (scanner, nullptr);

    // Modules may be found one after another, so earlier lists with one or two entries are passed
    // over.
    ASSERT_TRUE (record.waitUntil ([] (auto& d) { return d.size() == 3; }));
    {
        std::lock_guard<std::mutex> l (record.lock);

        auto* u = findOn (record.devices, usbPort);
        ASSERT_NE (u, nullptr);
        EXPECT_EQ (u->connection_type, VANTOR_ConnectionTypeUsb);
        EXPECT_STREQ (u->device_name, "Glove L");
        EXPECT_STREQ (u->serial_number, "A1");
        // Only the section matching connection_type may be filled; the other two have to be blank.
        EXPECT_TRUE (isAllZero (u->serial_connection_info));
        EXPECT_TRUE (isAllZero (u->bluetooth_connection_info));

        auto* b = findOn (record.devices, bluetooth.portName());
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->connection_type, VANTOR_ConnectionTypeBluetooth);
        EXPECT_TRUE (isAllZero (b->usb_connection_info));

        auto* s = findOn (record.devices, serial.portName());
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->connection_type, VANTOR_ConnectionTypeSerial);
        EXPECT_EQ (s->serial_connection_info.baud_rate, 115200u);
        EXPECT_FALSE (s->serial_connection_info.rts_cts_enabled);
    }

    auto current = VANTOR_port_scanner_get_devices (scanner);
    EXPECT_EQ (current.length, 3u);
    VANTOR_devices_free (current);

    usb.reset();   // unplugged: its port leaves the list
    // The size alone would also accept the loss of a wrong module, so the missing port is checked
    // by name.
    ASSERT_TRUE (record.waitUntil ([&] (auto& d) { return d.size() == 2 && findOn (d, usbPort) == nullptr; }));

    VANTOR_port_scanner_free (scanner);
}

TEST (PortScannerTest, APortWhoseNameBeginsAnotherIsScannedOnItsOwn)
{
    // "ttyV1" is the beginning of "ttyV10", so matching ports by prefix instead of by whole name
    // would confuse the two.
    vorlet::test::TempFolder folder;
    FakeSensorModule one (FakeSensorModule::Link::pseudoTerminal, { "USB", "One", "1" });
    FakeSensorModule ten (FakeSensorModule::Link::pseudoTerminal, { "USB", "Ten", "10" });

    // Only the aliases are listed while the scanner runs.
    vorlet::SerialPortList::unregisterExtraPort (one.portName());
    vorlet::SerialPortList::unregisterExtraPort (ten.portName());
    PortAlias aliasTen (folder, "ttyV10", ten.portName());
    auto aliasOne = std::make_unique<PortAlias> (folder, "ttyV1", one.portName());
    const auto onePath = aliasOne->path;

    ScanRecord record;
    auto* scanner = VANTOR_port_scanner_new (ScanRecord::callback, &record);

    ASSERT_TRUE (record.waitUntil ([&] (auto& d) { return findOn (d, onePath) != nullptr && findOn (d, aliasTen.path) != nullptr; }));

    aliasOne->unplug();
    ASSERT_TRUE (record.waitUntil ([&] (auto& d) { return findOn (d, onePath) == nullptr; }));
    // A wrong removal of ttyV10 could arrive in a later list than the one that drops ttyV1, so
    // later scans get time to show it.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    {
        std::lock_guard<std::mutex> l (record.lock);
        EXPECT_NE (findOn (record.devices, aliasTen.path), nullptr) << "unplugging ttyV1 leaves ttyV10's module";
    }

    VANTOR_port_scanner_free (scanner);
}

TEST (PortScannerTest, AReportedModulesPortCanBeOpenedAtOnce)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, { "USB", "Glove", "7" });

    struct Context
    {
        std::string port;
        // Atomic because the callback counts while the test body polls the sum.
        std::atomic<int> opened { 0 }, failed { 0 };
    } context;
    context.port = module.portName();

    // The callback opens the port the way a glove does on hearing of its module.
    auto* scanner = VANTOR_port_scanner_new ([] (VANTOR_Devices list, void* p)
    {
        auto& c = *static_cast<Context*> (p);
        if (list.length > 0)
        {
            auto* connection = VANTOR_connection_new_usb (list.array[0].usb_connection_info);
            (VANTOR_connection_open (connection) == VANTOR_ResultOk ? c.opened : c.failed)++;
            VANTOR_connection_free (connection);
        }
        VANTOR_devices_free (list);
    }, &context);

    ASSERT_TRUE (vorlet::test::waitFor ([&] { return context.opened + context.failed > 0; }, 15000));
    // Freed before the counts are compared, so they can no longer change. Exactly one success also
    // means that the list was not reported a second time.
    VANTOR_port_scanner_free (scanner);
    EXPECT_EQ (context.failed.load(), 0);
    EXPECT_EQ (context.opened.load(), 1);
}

TEST (PortScannerTest, FreeingWaitsForARunningCallbackAndEndsThemAll)
{
    FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal);

    struct Context
    {
        std::atomic<bool> entered { false }, finished { false };
        std::atomic<int> calls { 0 };
    } context;

    auto* scanner = VANTOR_port_scanner_new ([] (VANTOR_Devices list, void* p)
    {
        auto& c = *static_cast<Context*> (p);
        ++c.calls;
        // Set before the sleep, while finished follows it. The test calls free on seeing entered,
        // normally within these 300 ms, so free has to block for finished to be true afterwards.
        c.entered = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        c.finished = true;
        VANTOR_devices_free (list);
    }, &context);

    ASSERT_TRUE (vorlet::test::waitFor ([&] { return context.entered.load(); }, 15000));
    VANTOR_port_scanner_free (scanner);
    EXPECT_TRUE (context.finished.load());

    // Taken after the free. The disconnect that follows would change the device list, so a scanner
    // still at work would raise the count.
    const int calls = context.calls;
    module.disconnect();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (context.calls.load(), calls);
}

TEST (PortScannerTest, NoModuleMeansNoCallback)
{
    FakeSensorModule quiet (FakeSensorModule::Link::pseudoTerminal);
    quiet.setSilent (true);

    ScanRecord record;
    auto* scanner = VANTOR_port_scanner_new (ScanRecord::callback, &record);
    // Five pings show that the scanner reached the port repeatedly, so the missing callback is not
    // just a scan that had yet to start.
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return quiet.timesReceived ("ping") >= 5; }, 15000)) << "the port was probed";
    VANTOR_port_scanner_free (scanner);

    std::lock_guard<std::mutex> l (record.lock);
    EXPECT_EQ (record.calls, 0);
}
