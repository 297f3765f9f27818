/*
 * Checks the list of discovered devices: how sightings are merged, looked up, filtered, sorted and
 * expired. An entry is known by its identifier together with its connection type. The first
 * sighting returns the new entry; a later one stamps the existing entry and returns null, so the
 * tests keep the first pointer and watch the entry through it. Where age matters,
 * ManualDiscoveryClock takes the place of both clocks, and a test moves time by hand before asking
 * for old entries to be removed. Change messages arrive through the message loop, so they are
 * counted only after pumping it.
 */
#include "support/TestSupport.h"

#include "devices/DiscoveredDevice.h"

using namespace vorlet::test;

namespace
{
    /** Both clocks of the discoverers, set by hand while it exists. */
    struct ManualDiscoveryClock
    {
        ManualDiscoveryClock()
        {
            // The lambdas read this object's members, so the destructor has to withdraw them. The
            // tests declare the clock before the manager, which makes it outlive the manager.
            DiscoveredDeviceManager::setClocksForTesting ([this] { return wall.load(); }, [this] { return steady.load(); });
        }

        ~ManualDiscoveryClock()    { DiscoveredDeviceManager::setClocksForTesting ({}, {}); }
        // Moves both clocks together, as real time does; the steady-clock test changes them one by
        // one instead.
        void advance (juce::int64 ms)   { wall += ms; steady += ms; }

        std::atomic<juce::int64> wall { 1'700'000'000'000 }, steady { 5000 };
    };

    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // Gives "name/type" for each entry in list order, so one string comparison checks content and
    // order together.
    juce::StringArray namesOf (const std::vector<std::shared_ptr<DiscoveredDevice>>& list)
    {
        juce::StringArray names;
        for (auto& d : list)
            names.add (d->name + "/" + getConnectionTypeName (d->connectionType));
        return names;
    }

    const juce::IPAddress addressA ("127.0.0.2"), addressB ("127.0.0.3");
}

TEST (DiscoveredDeviceTest, ConnectionTypeNamesCoverTheSevenTypes)
{
    EXPECT_EQ (connectionTypeNames().joinIntoString (","), "Unknown,Any,USB,Serial,UDP,TCP,Bluetooth");
    EXPECT_EQ (getConnectionTypeName (6), "Bluetooth");
    // Valid numbers are 0 to 6; one below and one above both fall back to "Unknown".
    EXPECT_EQ (getConnectionTypeName (-1), "Unknown");
    EXPECT_EQ (getConnectionTypeName (7), "Unknown");
}

TEST (DiscoveredDeviceTest, ARefreshOnlyStampsTheEntryAndReturnsNothing)
{
    ManualDiscoveryClock clock;
    DiscoveredDeviceManager manager;

    auto usb = manager.addOrUpdateUSBDevice ("Glove L", "SN1", "/dev/ttyACM0");
    ASSERT_NE (usb, nullptr);
    EXPECT_EQ (usb->connectionType, DiscoveredDevice::usb);
    EXPECT_EQ (usb->lastSeenTime, clock.wall.load());

    clock.advance (2500);
    // SN1 is already known as a USB device, so the new name and port are ignored and only
    // lastSeenTime moves, here by 2500 ms.
    EXPECT_EQ (manager.addOrUpdateUSBDevice ("Other", "SN1", "/dev/ttyACM9"), nullptr);
    EXPECT_EQ (manager.devices.size(), 1u);
    EXPECT_EQ (usb->name, "Glove L");
    EXPECT_EQ (dynamic_cast<USBDiscoveredDevice&> (*usb).portName, "/dev/ttyACM0");
    EXPECT_EQ (usb->lastSeenTime, clock.wall.load());

    // Bluetooth and serial entries follow the same rule: port, baud rate and flow control stay as
    // first seen.
    auto bt = manager.addOrUpdateBluetoothDevice ("Ring", "aa:bb", "p");
    ASSERT_NE (bt, nullptr);
    EXPECT_EQ (manager.addOrUpdateBluetoothDevice ("Ring", "aa:bb", "q"), nullptr);
    EXPECT_EQ (dynamic_cast<BluetoothDiscoveredDevice&> (*bt).portName, "p");

    auto serial = manager.addOrUpdateSerialDevice ("Board", "S", "/dev/ttyUSB0", 115200, true);
    ASSERT_NE (serial, nullptr);
    EXPECT_EQ (manager.addOrUpdateSerialDevice ("Board", "S", "/dev/ttyUSB1", 9600, false), nullptr);
    auto& s = dynamic_cast<SerialDiscoveredDevice&> (*serial);
    EXPECT_EQ (s.baudRate, 115200);
    EXPECT_TRUE (s.rtsCtsFlowControl);
}

TEST (DiscoveredDeviceTest, AUdpDeviceFoundAtANewAddressIsReachedThereWithItsNewPorts)
{
    DiscoveredDeviceManager manager;
    auto entry = manager.addOrUpdateUDPDevice ("Glove R", "SN2", addressA, 9000, 9001);
    ASSERT_NE (entry, nullptr);
    // Refers into the object that entry keeps alive, so later updates by the manager can be read
    // through it.
    auto& udp = dynamic_cast<UDPDiscoveredDevice&> (*entry);
    EXPECT_EQ (udp.addresses.size(), 1);

    // Same address again: nothing but the time changes.
    EXPECT_EQ (manager.addOrUpdateUDPDevice ("Glove R", "SN2", addressA, 9000, 9001), nullptr);
    EXPECT_EQ (udp.addresses.size(), 1);

    // UDP is the exception to the stamp-only rule: a new address is appended and becomes the
    // current one, and both ports are replaced. The name still stays.
    EXPECT_EQ (manager.addOrUpdateUDPDevice ("Renamed", "SN2", addressB, 9100, 9101), nullptr);
    EXPECT_EQ (manager.devices.size(), 1u);
    EXPECT_EQ (udp.name, "Glove R");
    EXPECT_EQ (udp.addresses, juce::Array<juce::IPAddress> ({ addressA, addressB }));
    EXPECT_EQ (udp.getCurrentAddress(), addressB);
    EXPECT_EQ (udp.sendPort, 9100);
    EXPECT_EQ (udp.receivePort, 9101);

    // Back at the first address: it is the current one again, listed once.
    manager.addOrUpdateUDPDevice ("Glove R", "SN2", addressA, 9100, 9101);
    // The address seen last moves to the end of the list, which is where the current one is: A, B
    // becomes B, A without a second A.
    EXPECT_EQ (udp.addresses, juce::Array<juce::IPAddress> ({ addressB, addressA }));
}

TEST (DiscoveredDeviceTest, OneIdentifierMayLiveOncePerTypeAndIsFoundAndRemovedAcrossTypes)
{
    DiscoveredDeviceManager manager;
    // These make four separate entries: SN1 exists once as USB and once as UDP, and "sn1" differs
    // from "SN1" because case counts.
    manager.addOrUpdateUSBDevice ("Glove L", "SN1", "/dev/ttyACM0");
    manager.addOrUpdateUDPDevice ("Glove L", "SN1", addressA, 1, 2);
    manager.addOrUpdateUDPDevice ("Glove R", "SN2", addressA, 1, 2);
    manager.addOrUpdateUDPDevice ("Glove R", "sn1", addressA, 1, 2);

    EXPECT_EQ (manager.devices.size(), 4u);
    // Two entries match when any type is allowed, and the one added first is returned.
    EXPECT_EQ (manager.findDevice ("SN1", DiscoveredDevice::any)->connectionType, DiscoveredDevice::usb);
    EXPECT_EQ (manager.findDevice ("SN1", DiscoveredDevice::udp)->connectionType, DiscoveredDevice::udp);
    EXPECT_EQ (manager.findDevice ("SN1", DiscoveredDevice::bluetooth), nullptr);
    EXPECT_EQ (manager.findDevice ("SN3", DiscoveredDevice::any), nullptr);

    // Removal takes no type, so both SN1 entries go, while SN2 and the lower-case sn1 remain.
    manager.removeDiscoveredDevice ("SN1");
    EXPECT_EQ (namesOf (manager.getDevices()).joinIntoString (","), "Glove R/UDP,Glove R/UDP");
    EXPECT_EQ (manager.devices[1]->identifier, "sn1");
    manager.removeDiscoveredDevice ("nothing");
    EXPECT_EQ (manager.devices.size(), 2u);
}

TEST (DiscoveredDeviceTest, FiltersMatchNamesCaseSensitivelyAndTypesExactlyOrAny)
{
    DiscoveredDeviceManager manager;
    manager.addOrUpdateUDPDevice ("Pexa Left", "1", addressA, 1, 2);
    manager.addOrUpdateUSBDevice ("Pexa Left", "2", "p");
    manager.addOrUpdateUDPDevice ("Pexa left", "3", addressA, 1, 2);
    manager.addOrUpdateUDPDevice ("Pexa Right", "4", addressA, 1, 2);

    struct Case { juce::String filter; int type; juce::String expected; };
    // An empty filter matches every name, and a non-empty one may match anywhere in the name. The
    // type unknown is not a wildcard; only any is. Results keep the order of adding.
    const Case cases[] = {
        { "",     DiscoveredDevice::any, "Pexa Left/UDP,Pexa Left/USB,Pexa left/UDP,Pexa Right/UDP" },
        { "Left", DiscoveredDevice::udp, "Pexa Left/UDP" },
        { "Left", DiscoveredDevice::any, "Pexa Left/UDP,Pexa Left/USB" },
        { "",     DiscoveredDevice::usb, "Pexa Left/USB" },
        { "",     DiscoveredDevice::tcp, "" },
        { "",     DiscoveredDevice::unknown, "" },
        { "Up",   DiscoveredDevice::any, "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (namesOf (manager.getDevices (c.filter, c.type)).joinIntoString (","), c.expected) << c.filter << " " << c.type;

    EXPECT_EQ (manager.getNumDevices(), 4);
    EXPECT_EQ (manager.getNumDevices ("Left"), 2);
    EXPECT_EQ (manager.getNumDevices ("left"), 1);
}

TEST (DiscoveredDeviceTest, EntriesSeenTenSecondsAgoStayAndOlderOnesGoWithOneChangeMessage)
{
    ManualDiscoveryClock clock;
    DiscoveredDeviceManager manager;
    ChangeCounter changes;
    manager.addChangeListener (&changes);

    auto old = manager.addOrUpdateUDPDevice ("Old", "1", addressA, 1, 2);
    // Makes Old one millisecond older than Fresh, so that a later check can catch one past the
    // limit and the other exactly on it.
    clock.advance (1);
    manager.addOrUpdateUSBDevice ("Fresh", "2", "p");
    auto held = manager.getDevices();

    // 10000 ms after the first sighting: both stay, no message.
    clock.advance (9999);
    manager.removeDevicesWithOldTimestamps();
    // A wrongly sent message would arrive only through the message loop, so it gets 50 ms to show
    // up before the count is checked.
    pump (50);
    EXPECT_EQ (manager.devices.size(), 2u);
    EXPECT_EQ (changes.count, 0);

    // 10001 ms: the first goes, one message follows.
    clock.advance (1);
    // Old is now 10001 ms old and Fresh exactly 10000, so only Old is removed: the limit itself
    // still counts as alive.
    manager.removeDevicesWithOldTimestamps();
    EXPECT_TRUE (pumpUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (namesOf (manager.getDevices()).joinIntoString (","), "Fresh/USB");

    // What callers still hold stays valid.
    EXPECT_EQ (old->name, "Old");
    EXPECT_EQ (held[0]->identifier, "1");

    // A refresh keeps an entry alive.
    clock.advance (9000);
    // Without this sighting Fresh would be 28000 ms old at the next removal; with it the age is
    // 9000.
    manager.addOrUpdateUSBDevice ("Fresh", "2", "p");
    clock.advance (9000);
    manager.removeDevicesWithOldTimestamps();
    pump (50);
    EXPECT_EQ (manager.devices.size(), 1u);
    EXPECT_EQ (changes.count, 1);

    manager.removeChangeListener (&changes);
}

TEST (DiscoveredDeviceTest, ExpiryFollowsTheSteadyClockNotWallClockSteps)
{
    ManualDiscoveryClock clock;
    DiscoveredDeviceManager manager;
    manager.addOrUpdateUSBDevice ("A", "1", "p");

    // Only the wall clock moves, so by the steady clock the entry has no age at all and must stay.
    clock.wall += 3'600'000;     // the system clock jumps an hour ahead
    manager.removeDevicesWithOldTimestamps();
    EXPECT_EQ (manager.devices.size(), 1u);

    // The wall clock now stands an hour before the sighting, yet the entry has to go because 10001
    // steady milliseconds have passed.
    clock.wall -= 7'200'000;     // and back behind
    clock.steady += 10001;
    manager.removeDevicesWithOldTimestamps();
    EXPECT_TRUE (manager.devices.empty());
}

TEST (DiscoveredDeviceTest, SortingPutsUpperCaseFirstAndPrefixesBeforeLongerNames)
{
    DiscoveredDeviceManager manager;
    for (auto* n : { "b", "B", "a", "ab", "Ä" })
        manager.addOrUpdateUSBDevice (juce::CharPointer_UTF8 (n), juce::CharPointer_UTF8 (n), "p");

    manager.sortDevicesByName();
    juce::StringArray names;
    for (auto& d : manager.devices)
        names.add (d->name);

    // The order is that of the character codes: B (0x42), a (0x61), b (0x62), then Ä (0xC4). "a"
    // comes before "ab" because it is a prefix of it.
    EXPECT_EQ (names.joinIntoString (","), juce::String (juce::CharPointer_UTF8 ("B,a,ab,b,\xc3\x84")));
}

TEST (DiscoveredDeviceTest, DefaultScanningHooksDoNothingHoweverOftenCalled)
{
    DiscoveredDeviceManager manager;
    manager.addOrUpdateUSBDevice ("A", "1", "p");
    DiscoveredDeviceManager& base = manager;
    for (int i = 0; i < 3; ++i)
    {
        base.startScanning();
        base.stopScanning();
    }
    // One stop more than there were starts: this too must leave the list alone.
    base.stopScanning();
    EXPECT_EQ (manager.devices.size(), 1u);
}
