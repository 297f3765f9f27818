// The Wave ring and micro:bit drivers, unchanged, through the BlueZ backend and a fake
// Bluetooth service on a private D-Bus.

#include "devices/drivers/Microbit.h"
#include "devices/drivers/MicrobitManager.h"
#include "support/FakeBlueZ.h"

#include "GenkiWaveTestSupport.h"   // DeviceInputLog, StatusLog, FakeWaveRing's message making

#include <cmath>

using namespace vorlet;
using namespace vorlet::test;
namespace BleIds = genki::BleIds;
namespace Wave = genki::Wave;
namespace U = MicrobitUuids;

namespace
{
    const juce::String ringAddress = "F0:00:57:A7:E0:01";
    const juce::String microbitAddress = "E4:11:22:33:44:55";

    // Returns -100 when nothing has arrived, a value the tests never expect, so a comparison fails
    // cleanly where back() on an empty vector would be undefined. The map is not const because
    // operator[] adds a missing name.
    float last (std::map<juce::String, std::vector<float>>& m, const char* name)
    {
        auto& v = m[name];
        return v.empty() ? -100.0f : v.back();
    }

    class BlueZDriverTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs
            // against a service that did not start.
            ASSERT_TRUE (bluez.isRunning()) << bluez.getError();
            // Has to happen before a test first asks for the discoverer or the micro:bit manager,
            // so that they find the fake service and not the machine's own Bluetooth.
            bluez.installAsFactory();
            // Teardown deletes the discoverer after each test, and the next test needs a new one
            // in the same process.
            GenkiWaveDiscoverer::allowRecreationForTesting();
        }

        void TearDown() override
        {
            DeviceThreadTest::TearDown();   // the devices, then the driver services
            GenkiWaveDiscoverer::deleteInstance();
            MicrobitManager::deleteInstance();
            // Lets messages posted during teardown be delivered while the fake service still
            // exists; it is a member and goes only after this function.
            pump (5);
        }

        GenkiWaveDiscoverer& discoverer()   { return *GenkiWaveDiscoverer::getInstance(); }

        std::shared_ptr<DiscoveredDevice> waitForEntry (const juce::String& address)
        {
            std::shared_ptr<DiscoveredDevice> entry;
            // The assignment inside the condition keeps the entry that ended the wait. After 15
            // seconds without one the result is null, which callers have to check.
            pumpUntil ([&] { return (entry = discoverer().findDevice (FakeBlueZ::identifierOf (address), DiscoveredDevice::bluetooth)) != nullptr; }, 15000);
            return entry;
        }

        int entriesOf (const juce::String& address)
        {
            int n = 0;
            const auto id = FakeBlueZ::identifierOf (address);
            for (auto& e : discoverer().getDevices())
                n += e->identifier == id ? 1 : 0;
            return n;
        }

        std::shared_ptr<GenkiWave> addRingDevice()
        {
            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::genkiWave, nullptr);
            node.setProperty (GenkiWaveIds::handToUse, 2, nullptr);
            auto device = std::make_shared<GenkiWave> (node);
            // Handing the device to the manager puts it under the fixture's teardown, so a test
            // does not have to remove it.
            manager->addCreatedDevice (device);
            return device;
        }

        /** The user connects the device to the listed ring; the battery answer completes it. */
        bool connectRing (GenkiWave& device)
        {
            auto entry = waitForEntry (ringAddress);
            if (entry == nullptr)
                return false;
            // Connecting needs an entry from the discoverer, so the ring must be listed first. The
            // next wait ends when the ring's notifications are on, because an answer sent before
            // that would not reach the driver.
            device.connectToDevice (entry);
            if (! pumpUntil ([&] { return bluez.isNotifying (ringAddress, Wave::characteristicUuid); }, 15000))
                return false;
            // Runs the timer's work at once and does not wait for it to fall due. The state
            // becomes 1 only after the ring has answered.
            device.timerCallback();
            return pumpUntil ([&] { return (int) device.connectionState.getValue() == 1; }, 15000);
        }

        int startDiscoveries()
        {
            int n = 0;
            for (auto& c : bluez.calls())
                n += c.rfind ("StartDiscovery", 0) == 0 ? 1 : 0;
            return n;
        }

        // As a member it is built before SetUp() and destroyed after TearDown(), so the service
        // outlives the drivers that talk to it.
        FakeBlueZ bluez;
    };
}

//==============================================================================
TEST_F (BlueZDriverTest, TheWaveRingDriverFindsConnectsAndReadsTheRingAndFollowsTheRadio)
{
    bluez.addRing (ringAddress, "Wave XYZ");
    auto device = addRingDevice();
    StatusLog status;
    device->addStatusListener (&status);
    // Declared after the log, so it runs before the log is destroyed, also when an assertion
    // leaves the test early.
    ScopeExit removeStatus ([&] { device->removeStatusListener (&status); });

    ASSERT_TRUE (connectRing (*device));
    EXPECT_EQ (device->getValueTree()[GenkiWaveIds::deviceAddress].toString(), FakeBlueZ::identifierOf (ringAddress));

    // Requests went out as acknowledged writes of COBS frames, answered by the ring.
    bool sawBatteryRequest = false;
    for (auto& w : bluez.writes (ringAddress))
    {
        EXPECT_EQ (w.type, "request");
        // Undoing the COBS framing by hand: 3 means two bytes follow, 1 and 2, and then a zero;
        // the next 1 stands for another zero; the last 1 ends the data and 0 closes the frame. The
        // message is therefore 1, 2, 0, 0.
        sawBatteryRequest = sawBatteryRequest || w.value == std::vector<uint8_t> { 3, 1, 2, 1, 1, 0 };
    }
    EXPECT_TRUE (sawBatteryRequest);
    ASSERT_TRUE (pumpUntil ([&]
    {
        // The battery status may come after other entries or not be there yet, so the log is
        // searched again on every pass. The tolerance allows for 0.87 having no exact float form.
        for (auto& e : status.entries)
            if (e.first == DeviceIds::batteryPercentage.toString())
                return std::abs ((float) e.second - 0.87f) < 1e-4f;
        return false;
    }));

    // Data, button and tap payloads become input values.
    DeviceInputLog log (device);
    const float pi = juce::MathConstants<float>::pi;
    // The angle of pi/2 is expected as a roll of 0.75 and the angle 0 as a pitch of 0.5. That fits
    // a range of -pi to pi laid over 0 to 1: (pi/2 + pi) / (2 pi) = 0.75.
    ASSERT_TRUE (bluez.sendWaveMessage (ringAddress, FakeWaveRing::makeDataStream (pi / 2, 0, 0, true, 0.5f)));
    // The first payload byte picks the button: 1 gives ButtonStateB here, and 0 gives ButtonStateA
    // in the reconnection test.
    ASSERT_TRUE (bluez.sendWaveMessage (ringAddress, FakeWaveRing::message (Wave::buttonEvent, { 1, 1 })));
    // Waits for both names because the two messages are separate, and the values checked below
    // come from both.
    ASSERT_TRUE (pumpUntil ([&] { auto v = log.values(); return ! v["ButtonStateB"].empty() && ! v["Roll"].empty(); }));
    auto v = log.values();
    EXPECT_FLOAT_EQ (last (v, "Roll"), 0.75f);
    EXPECT_FLOAT_EQ (last (v, "Pitch"), 0.5f);
    EXPECT_FLOAT_EQ (last (v, "TapSignal"), 0.5f);
    EXPECT_FLOAT_EQ (last (v, "ButtonStateB"), 1.0f);

    // A stream at the ring's rate arrives whole and in order.
    log.clear();
    bluez.stream (ringAddress, 100);
    ASSERT_TRUE (pumpUntil ([&] { return log.values()["TapSignal"].size() >= 50; }, 15000));
    v = log.values();
    // Neighbouring values must differ by one step of 1/1048576, a power of two that float holds
    // exactly. A lost message would show as a double step, a repeated one as zero and a swapped
    // pair as a negative step.
    for (size_t i = 1; i < v["TapSignal"].size(); ++i)
        ASSERT_FLOAT_EQ (v["TapSignal"][i] - v["TapSignal"][i - 1], 1.0f / 1048576.0f) << i;

    // The adapter switched off mid-stream: the radio reads as off and the ring as lost;
    // switched on, the discoverer scans again and lists the ring.
    auto adapter = discoverer().getAdapterTree();
    bluez.setPowered (false);
    ASSERT_TRUE (pumpUntil ([&] { return (int) adapter[BleIds::status] == 1; }));
    EXPECT_EQ (adapter[BleIds::statusMessage].toString(), "Bluetooth is not available: the adapter is off.");
    EXPECT_EQ (discoverer().getUnavailableReason(), "Bluetooth is not available: the adapter is off.");
    EXPECT_TRUE (pumpUntil ([&] { return (int) device->connectionState.getValue() == 0; }));
    EXPECT_EQ (discoverer().findDevice (FakeBlueZ::identifierOf (ringAddress), DiscoveredDevice::bluetooth), nullptr);

    // Taken before the power returns, so that only a scan started afterwards counts. The wait asks
    // for exactly one more.
    const int before = startDiscoveries();
    bluez.setPowered (true);
    ASSERT_TRUE (pumpUntil ([&] { return (int) adapter[BleIds::status] == 2; }));
    EXPECT_EQ (adapter[BleIds::statusMessage].toString(), "");
    EXPECT_EQ (discoverer().getUnavailableReason(), "");
    EXPECT_TRUE (pumpUntil ([&] { return startDiscoveries() == before + 1; }));
    EXPECT_NE (waitForEntry (ringAddress), nullptr);
}

TEST_F (BlueZDriverTest, TheDiscovererListsNamedRingsOnceAndARingWhoseNameComesLater)
{
    bluez.addRing (ringAddress, "");                          // named only later
    bluez.addRing ("F0:00:57:A7:E0:02", "My Wave ring");      // "Wave" after other words
    bluez.addRing ("F0:00:57:A7:E0:03", "wave lower case");
    bluez.addMicrobit (microbitAddress, "BBC micro:bit [zotag]");

    ASSERT_NE (waitForEntry ("F0:00:57:A7:E0:02"), nullptr);
    auto adapter = discoverer().getAdapterTree();
    EXPECT_EQ ((int) adapter[BleIds::status], 2);
    // Waits until the adapter knows the three devices that must not be listed. Without this, their
    // absence from the discoverer's list could just mean that they had not been seen yet.
    ASSERT_TRUE (pumpUntil ([&] { return discoverer().getAdapter()->findDevice (FakeBlueZ::identifierOf (microbitAddress)).isValid()
                                      && discoverer().getAdapter()->findDevice (FakeBlueZ::identifierOf ("F0:00:57:A7:E0:03")).isValid()
                                      && discoverer().getAdapter()->findDevice (FakeBlueZ::identifierOf (ringAddress)).isValid(); }));
    pump (200);   // several advertisements of each
    // Only "My Wave ring" qualifies: one ring has no name so far, "wave lower case" fails because
    // the match respects case, and the micro:bit is no ring.
    EXPECT_EQ (discoverer().getDevices().size(), 1u);
    EXPECT_EQ (entriesOf ("F0:00:57:A7:E0:02"), 1);

    // The name arrives in a later advertisement: the ring is offered once.
    bluez.setName (ringAddress, "Wave 42");
    // The adapter already knew this device without a name, so the discoverer has to look at it
    // again when the name changes and not only when a device first appears.
    auto entry = waitForEntry (ringAddress);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->name, "Wave 42");
    pump (200);
    EXPECT_EQ (entriesOf (ringAddress), 1);
    EXPECT_EQ (discoverer().getDevices().size(), 2u);

}

TEST_F (BlueZDriverTest, ARingThatGoesAwayOrDropsIsShownDisconnectedAndConnectsAgainWhenBack)
{
    bluez.addRing (ringAddress, "Wave XYZ");
    auto device = addRingDevice();
    juce::int64 now = 0;
    ASSERT_NE (waitForEntry (ringAddress), nullptr);
    // The adapter now takes its time from this variable, so the test decides when a ring counts as
    // stale and does not have to wait for real seconds to pass.
    discoverer().getAdapter()->setClockForTesting ([&] { return now; });

    // Each round loses the ring in a different way, and both must end with the device
    // disconnected, no link left and the ring connectable again.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (connectRing (*device)) << round;

        if (round == 0)
        {
            // Out of range: the service forgets the ring; the adapter follows once it is unseen.
            bluez.vanish (ringAddress);
            auto node = discoverer().getAdapter()->findDevice (FakeBlueZ::identifierOf (ringAddress));
            ASSERT_TRUE (pumpUntil ([&] { return ! (bool) node[BleIds::isConnected]; }));
            // Counted from the ring's own last sighting, so it holds whatever time that was. If it
            // was last seen at 2000, the clock moves to 7001, which is late enough for
            // removeStaleDevices() to drop it.
            now = (juce::int64) node[BleIds::lastSeen] + 5001;
            discoverer().getAdapter()->removeStaleDevices();
        }
        else
        {
            // The ring ends the link and advertises on: the loss alone ends the device's connection.
            bluez.dropConnection (ringAddress);
        }

        ASSERT_TRUE (pumpUntil ([&] { return (int) device->connectionState.getValue() == 0; })) << round;
        EXPECT_FALSE (device->hasLink());

        bluez.comeBack (ringAddress);
        // The next connectRing() needs a listed entry, so the round ends only when the ring has
        // been found again.
        ASSERT_NE (waitForEntry (ringAddress), nullptr) << round;
    }

    // A third connection, after both kinds of loss. The button message then shows that data really
    // flows again and that the state is not merely reported as connected.
    ASSERT_TRUE (connectRing (*device));
    DeviceInputLog log (device);
    ASSERT_TRUE (bluez.sendWaveMessage (ringAddress, FakeWaveRing::message (Wave::buttonEvent, { 0, 1 })));
    EXPECT_TRUE (pumpUntil ([&] { return ! log.values()["ButtonStateA"].empty(); }));
}

TEST_F (BlueZDriverTest, TheMicrobitLinkSetsUpTheProfileAndItsValuesReachTheDevice)
{
    bluez.setReadDelayMs (30);   // a read takes about a connection interval
    bluez.addMicrobit (microbitAddress, "BBC micro:bit [zotag]");
    const auto id = FakeBlueZ::identifierOf (microbitAddress);

    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, DeviceTypes::microbit, nullptr);
    // The node already names its micro:bit, so the link comes up without the explicit connect call
    // that the ring tests make.
    node.setProperty (MicrobitIds::connectedMicrobitId, id, nullptr);
    node.setProperty (MicrobitIds::microbitModel, 1, nullptr);
    auto device = std::make_shared<Microbit> (node);
    manager->addCreatedDevice (device);
    DeviceInputLog log (device);

    MicrobitManager::getInstance();
    ASSERT_TRUE (pumpUntil ([&] { return MicrobitManager::getInstance()->findDevice (id, DiscoveredDevice::bluetooth) != nullptr; }, 15000));
    ASSERT_TRUE (pumpUntil ([&]
    {
        // All six characteristics must be notifying before values are sent; a notification for one
        // that is not yet switched on would not reach the driver.
        for (auto c : { U::accelerometerData, U::magnetometerBearing, U::buttonAState, U::buttonBState, U::pinData, U::temperature })
            if (! bluez.isNotifying (microbitAddress, c))
                return false;
        return true;
    }, 15000));
    EXPECT_TRUE (pumpUntil ([&] { return (int) device->connectedState.getValue() == 1; }));

    // The two pin configurations, as acknowledged writes.
    std::map<juce::String, std::vector<uint8_t>> written;
    for (auto& w : bluez.writes (microbitAddress))
    {
        EXPECT_EQ (w.type, "request");
        // UUIDs are normalised on both sides so that differences in spelling do not matter. If a
        // characteristic is written more than once, the map keeps the last value.
        written[BleUuid::normalise (w.characteristic)] = w.value;
    }
    EXPECT_EQ (written[BleUuid::normalise (U::pinAdConfiguration)], (std::vector<uint8_t> { 0, 0, 0, 0 }));
    EXPECT_EQ (written[BleUuid::normalise (U::pinIoConfiguration)], (std::vector<uint8_t> { 0xdf, 0xf7, 0xff, 0xff }));

    // Accelerometer, button and pin values reach the device's inputs.
    ASSERT_TRUE (bluez.notify (microbitAddress, U::buttonAState, { 1 }));
    // The payload is a pair of pin number and value: 0 and 1 set DigitalPin0 to 1.
    ASSERT_TRUE (bluez.notify (microbitAddress, U::pinData, { 0, 1 }));
    // The value is stored as well as notified, so a read of the characteristic gives the same
    // sample as the notification.
    bluez.setValue (microbitAddress, U::accelerometerData, { 0x00, 0x04, 0, 0, 0, 0 });
    ASSERT_TRUE (bluez.notify (microbitAddress, U::accelerometerData, { 0x00, 0x04, 0, 0, 0, 0 }));
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto v = log.values();
        // Until a value arrives last() returns -100, so the condition is simply false. The roll
        // only has to be present; its size is not checked.
        return last (v, "ButtonA") == 1.0f && last (v, "DigitalPin0") == 1.0f && ! v["Roll"].empty();
    }, 15000));

    // Dropped: the link scans again and connects it once more.
    bluez.dropConnection (microbitAddress);
    // The loss has to be seen first. Otherwise the next wait could be met by the old connection,
    // before the link had noticed the drop.
    ASSERT_TRUE (pumpUntil ([&] { return (int) device->connectedState.getValue() == 0; }));
    EXPECT_TRUE (pumpUntil ([&] { return (int) device->connectedState.getValue() == 1; }, 15000));

    // The service stops: the chooser learns why nothing can be found.
    EXPECT_EQ (MicrobitManager::getInstance()->getUnavailableReason(), "");
    bluez.stopService();
    // Checks only for this phrase, so the reason may carry other words around it. Before the
    // service stopped, the reason was empty.
    EXPECT_TRUE (pumpUntil ([&] { return MicrobitManager::getInstance()->getUnavailableReason().contains ("the Bluetooth service is not running"); }));
}
