/*
 * Runs the micro:bit driver against simulated Bluetooth peripherals, from the link through
 * MicrobitManager to the inputs of a Microbit device. The fixture installs the simulated central
 * first; a test then starts the manager, waits for connection and for set-up, sends values on the
 * central's thread and pumps until they arrive. What the manager passes on lands in a shared
 * recorder, what a device makes of it in a DeviceInputLog. Tests of smoothing and mapping skip the
 * radio and call the device's listener methods directly. Teardown removes the recorder, the
 * devices, the manager and the central's factory, in that order.
 */
#include "devices/DeviceFactory.h"
#include "devices/drivers/Microbit.h"
#include "support/DeviceTestSupport.h"
#include "support/SimulatedMicrobit.h"

#include "GenkiWaveTestSupport.h"   // DeviceInputLog
#include "ui/toolkit/DialogWindowManager.h"
#include "ui/toolkit/DeviceDiscoveryComponent.h"

#include <cmath>
#include <random>

using namespace vorlet;
using namespace vorlet::test;
namespace U = MicrobitUuids;

namespace
{
    /** Everything the manager passes on, in order. */
    struct RecordingMicrobitListener : MicrobitManager::Listener
    {
        // Mutable so that the const readers below can take the lock as well.
        mutable std::mutex lock;
        std::vector<std::string> calls;

        void add (std::string s)  { std::lock_guard<std::mutex> l (lock); calls.push_back (std::move (s)); }
        std::vector<std::string> get() const { std::lock_guard<std::mutex> l (lock); return calls; }
        void clear()              { std::lock_guard<std::mutex> l (lock); calls.clear(); }
        // Counts entries that start with the prefix. Because rfind looks at position 0 only,
        // "connected" does not match "disconnected ...", while "button" matches the entries of
        // both buttons.
        int count (const std::string& prefix) const
        {
            std::lock_guard<std::mutex> l (lock);
            return (int) std::count_if (calls.begin(), calls.end(), [&] (auto& c) { return c.rfind (prefix, 0) == 0; });
        }

        // Only the two connection entries carry the identifier. Data entries leave it out, so
        // tests with one micro:bit can compare whole lists of calls without knowing its
        // identifier.
        void microbitConnected (const std::string& id) override            { add ("connected " + id); }
        void microbitDisconnected (const std::string& id) override         { add ("disconnected " + id); }
        void accelerometerDataReceived (const std::string&, int x, int y, int z) override
        { add ("accel " + std::to_string (x) + " " + std::to_string (y) + " " + std::to_string (z)); }
        void buttonStateReceived (const std::string&, int b, int s) override { add ("button " + std::to_string (b) + " " + std::to_string (s)); }
        void pinStateReceived (const std::string&, int pin, bool s) override { add ("pin " + std::to_string (pin) + (s ? " high" : " low")); }
        void magnetometerBearingReceived (const std::string&, int b) override { add ("bearing " + std::to_string (b)); }
    };

    // Counts callbacks, not causes: JUCE may merge several change messages sent close together
    // into one callback.
    struct ChangeCounter : juce::ChangeListener
    {
        int changes = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    };

    // Holds the simulated central and the recorder for one test. The inherited `manager` owns the
    // devices and is not the MicrobitManager, which is a singleton reached through getInstance().
    class MicrobitTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            central = std::make_shared<SimulatedBleCentral>();
            central->setAdvertisingIntervalMs (20);
            // The lambda keeps its own reference to the central, so the central lives at least
            // until TearDown replaces the factory with an empty one.
            BleCentralBackend::setFactoryForTesting ([c = central] { return c; });
        }

        void TearDown() override
        {
            // Looks the manager up without creating it, since a test may never have started it or
            // may have deleted it already. The recorder is a member of the fixture and has to be
            // off the listener list before it is destroyed.
            if (auto* m = MicrobitManager::getInstanceWithoutCreating())
                m->removeListener (&recorder);
            DeviceThreadTest::TearDown();   // the devices, then the manager
            MicrobitManager::deleteInstance();
            BleCentralBackend::setFactoryForTesting ({});
            pump (5);
        }

        // Creates the manager on first use and attaches the recorder. Tests that need peripherals
        // to be absent during the first scans call this before adding any.
        MicrobitManager& startManager()
        {
            auto* m = MicrobitManager::getInstance();
            m->addListener (&recorder);
            return *m;
        }

        std::shared_ptr<SimulatedMicrobit> addMicrobit (const juce::String& address, const juce::String& nick = "zuzat")
        {
            auto mb = std::make_shared<SimulatedMicrobit> (address, nick);
            central->addPeripheral (mb);
            return mb;
        }

        /** Waits until the manager has the micro:bit: scanning, connecting and reading its
            services take several turns of the central's thread, which a loaded machine
            running a sanitizer build stretches well past a few seconds. */
        bool waitForConnected (const SimulatedMicrobit& mb)
        {
            // Being listed by the manager does not yet mean that all subscriptions are on. A test
            // that sends values waits for waitForSetUp as well, or early ones could be lost.
            const auto id = mb.getIdentifier();
            return pumpUntil ([&] { return MicrobitManager::getInstance()->findDevice (id, DiscoveredDevice::bluetooth) != nullptr; },
                              30000);
        }

        /** Waits until the micro:bit is subscribed to everything the link subscribes to:
            its set-up is through (the last subscriptions follow the last discoveries). */
        bool waitForSetUp (SimulatedMicrobit& mb)
        {
            return pumpUntil ([&]
            {
                bool on = true;
                // The subscriptions are looked at on the central's thread. The call has to block,
                // because the lambda writes to the local `on`, which is read right after it.
                central->runAndWait ([&]
                {
                    for (auto c : { U::accelerometerData, U::magnetometerBearing, U::buttonAState, U::buttonBState, U::pinData,
                                    U::modelNumber, U::temperature })
                        on = on && mb.isNotifying (c);
                });
                return on;
            }, 30000);
        }

        // Builds the device straight from a tree, without DeviceFactory. An empty boundId gives a
        // device bound to no micro:bit; the model matters for how pin levels are turned into input
        // values.
        std::shared_ptr<Microbit> addDevice (const juce::String& boundId = {}, int model = 1)
        {
            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::microbit, nullptr);
            node.setProperty (MicrobitIds::connectedMicrobitId, boundId, nullptr);
            node.setProperty (MicrobitIds::microbitModel, model, nullptr);
            auto device = std::make_shared<Microbit> (node);
            manager->addCreatedDevice (device);
            return device;
        }

        std::shared_ptr<SimulatedBleCentral> central;
        RecordingMicrobitListener recorder;
    };

    // The last value logged for an input, or -100 if there was none. That lies far outside the 0
    // to 1 range of the inputs, so a missing value fails the comparison. Indexing the map adds an
    // empty entry for an absent name, hence the non-const reference.
    float last (std::map<juce::String, std::vector<float>>& m, const char* name)
    {
        auto& v = m[name];
        return v.empty() ? -100.0f : v.back();
    }
}

//==============================================================================
TEST_F (MicrobitTest, TheLinkTakesOnlyMicrobitsAndConnectsOnePerScan)
{
    // The manager's start-up scans are through before anything advertises.
    auto& m = startManager();
    m.getLink().waitUntilIdle();

    auto notMine = std::make_shared<SimulatedMicrobit> ("F0:00:00:00:00:09");
    // The bare name is not enough for the link to connect, although it is the very name under
    // which the manager lists a connected micro:bit.
    notMine->name = "micro:bit";
    auto nameless = std::make_shared<SimulatedMicrobit> ("F0:00:00:00:00:0A");
    nameless->hasName = false;
    central->addPeripheral (notMine);
    central->addPeripheral (nameless);
    auto first = addMicrobit ("F0:00:00:00:00:01", "zuzat");
    auto second = addMicrobit ("F0:00:00:00:00:02", "gatov");

    ASSERT_TRUE (pumpUntil ([&] { return m.getNumDevices() == 1; }));
    // Checking the count once would only show that one came first. The extra rounds give the
    // second micro:bit every chance to connect as well, which it must not do before a new scan.
    pump (200);   // ten more advertising rounds
    ASSERT_EQ (m.getNumDevices(), 1);
    EXPECT_FALSE (central->isScanning());
    // Both micro:bits advertise, so either may win. The checks accept both, and the one on the
    // recorder below compares only the word before the identifier.
    const auto connectedId = m.devices[0]->identifier;
    EXPECT_TRUE (connectedId == first->getIdentifier() || connectedId == second->getIdentifier());
    EXPECT_EQ (m.devices[0]->name, "micro:bit");
    EXPECT_EQ (m.devices[0]->connectionType, DiscoveredDevice::bluetooth);
    EXPECT_EQ (central->getPeripheralState (notMine->getIdentifier()), BleCentralBackend::PeripheralState::disconnected);
    EXPECT_EQ (central->getPeripheralState (nameless->getIdentifier()), BleCentralBackend::PeripheralState::disconnected);

    // The chooser opening scans again: the other micro:bit connects.
    m.startScanning();
    ASSERT_TRUE (pumpUntil ([&] { return m.getNumDevices() == 2; }));
    EXPECT_EQ (juce::String (recorder.get()[0]).upToFirstOccurrenceOf (" ", false, false), "connected");

    // Identifiers: 36 characters, upper case, stable for the peripheral.
    for (auto& d : m.devices)
    {
        EXPECT_EQ (d->identifier.length(), 36);
        EXPECT_EQ (d->identifier, d->identifier.toUpperCase());
    }
    // The identifier is derived from the adapter's and the peripheral's address alone, so a
    // binding saved in a device's tree still matches when the same micro:bit is found again.
    EXPECT_EQ (first->getIdentifier(), makeBlePeripheralIdentifier (SimulatedBleCentral::adapterAddress, "F0:00:00:00:00:01"));
}

TEST_F (MicrobitTest, SetUpWritesThePinConfigurationAndEveryUpdateAsksOneMoreRead)
{
    auto mb = addMicrobit ("F0:00:00:00:00:01");
    startManager();
    ASSERT_TRUE (waitForConnected (*mb));
    ASSERT_TRUE (waitForSetUp (*mb));
    central->settle();

    // Keyed by characteristic, so a repeated write keeps only its last value. The size check then
    // says that exactly two different characteristics were written, with nothing sent to any
    // other.
    std::map<juce::String, BleBytes> configuration;
    for (auto& w : central->getWrites())
        configuration[BleUuid::normalise (w.characteristic)] = w.value;
    ASSERT_EQ (configuration.size(), 2u);
    EXPECT_EQ (configuration[BleUuid::normalise (U::pinAdConfiguration)], (BleBytes { 0x00, 0x00, 0x00, 0x00 }));
    EXPECT_EQ (configuration[BleUuid::normalise (U::pinIoConfiguration)], (BleBytes { 0xdf, 0xf7, 0xff, 0xff }));

    // Notifications on everything read; the pin data read once at discovery.
    const auto log = central->getRequestLog();
    for (auto c : { U::accelerometerData, U::buttonAState, U::buttonBState, U::pinData, U::magnetometerBearing, U::modelNumber, U::temperature })
        EXPECT_NE (std::find (log.begin(), log.end(), "setNotify " + BleUuid::normalise (c) + " on"), log.end()) << c;
    const auto id = mb->getIdentifier();
    EXPECT_EQ (central->getReadCount (id, U::pinData), 1);

    // Five accelerometer updates, one bearing and one temperature should lead to 5, 1 and 1 reads.
    // The bearing is sent after the accelerometer values, so its arrival marks those as passed on.
    central->runAndWait ([&] { for (int i = 0; i < 5; ++i) mb->sendAccelerometer (i, 0, 0); mb->sendBearing (90); mb->sendRaw (U::temperature, { 21 }); });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("bearing") == 1; }));
    // The recorder never hears of temperatures, and a read follows its update, so seeing the
    // bearing is not enough. The link has to be idle before the read counts are final.
    MicrobitManager::getInstance()->getLink().waitUntilIdle();
    EXPECT_EQ (central->getReadCount (id, U::accelerometerData), 5);
    EXPECT_EQ (central->getReadCount (id, U::magnetometerBearing), 1);
    EXPECT_EQ (central->getReadCount (id, U::temperature), 1);
    // No button update was sent, so no read either: it is the updates that ask for reads, not the
    // subscription.
    EXPECT_EQ (central->getReadCount (id, U::buttonAState), 0);
}

TEST_F (MicrobitTest, ValuesDecodeByTheirLayoutsAndShortOnesAreIgnored)
{
    auto mb = addMicrobit ("F0:00:00:00:00:01");
    startManager();
    ASSERT_TRUE (waitForConnected (*mb));
    ASSERT_TRUE (waitForSetUp (*mb));
    recorder.clear();

    central->runAndWait ([&]
    {
        // Three signed 16-bit values, low byte first: 00 04 is 0x0400 = 1024, and 00 fc is 0xfc00
        // = 64512, which less 65536 gives -1024.
        mb->sendRaw (U::accelerometerData, { 0x00, 0x04, 0x00, 0xfc, 0xff, 0x7f });   // 1024, -1024, 32767
        mb->sendRaw (U::accelerometerData, { 0x01, 0x02, 0x03, 0x04, 0x05 });         // 5 bytes
        // Low byte first: 0x0167 = 256 + 103 = 359.
        mb->sendRaw (U::magnetometerBearing, { 0x67, 0x01 });                         // 359
        mb->sendRaw (U::magnetometerBearing, { 0x10 });                               // 1 byte
        mb->sendRaw (U::buttonAState, {});                                            // empty
        // The button number comes from the characteristic and the state from the byte, so this
        // arrives as "button 1 2". The empty value for button A before it yields no entry.
        mb->sendRaw (U::buttonBState, { 2 });
        // Pin data is a run of pairs, pin then level: (0, 1) is pin 0 high and (2, 0) is pin 2
        // low.
        mb->sendRaw (U::pinData, { 0x00, 0x01, 0x02, 0x00 });
        // Any level other than 0 counts as high, so (3, 5) is pin 3 high. The final 4 has no level
        // to go with it and is dropped.
        mb->sendRaw (U::pinData, { 0x03, 0x05, 0x04 });                               // trailing odd byte
        // The pin number is read as a signed byte, so 0xff becomes -1. It is sent last, so once it
        // is recorded everything before it has been handled.
        mb->sendRaw (U::pinData, { 0xff, 0x01 });                                     // pin -1
    });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("pin -1") == 1; }));

    EXPECT_EQ (recorder.get(), (std::vector<std::string> { "accel 1024 -1024 32767", "bearing 359", "button 1 2",
                                                           "pin 0 high", "pin 2 low", "pin 3 high", "pin -1 high" }));

    // The pin decoder alone, on exactly sized buffers: nothing past the end is read.
    for (size_t n = 0; n < 8; ++n)
    {
        // Each complete pair gives one report: 0 or 1 bytes give none, 7 bytes give three.
        BleBytes v (n, 1);
        int reports = 0;
        MicrobitConnectionManager::decodePinData (v, [&] (int, bool) { ++reports; });
        EXPECT_EQ (reports, (int) n / 2);
    }
}

TEST_F (MicrobitTest, TheManagerPassesButtonChangesOnlyAndListsConnectedMicrobits)
{
    auto mb = addMicrobit ("F0:00:00:00:00:01");
    auto& m = startManager();
    ChangeCounter changes;
    m.addChangeListener (&changes);
    // Takes the counter off the manager even when an ASSERT leaves the test early. Declared after
    // `changes`, it runs before the counter is destroyed.
    ScopeExit stop ([&] { m.removeChangeListener (&changes); });

    ASSERT_TRUE (waitForConnected (*mb));
    ASSERT_TRUE (waitForSetUp (*mb));
    // The change message can arrive on a later turn of the message loop than the connection
    // itself.
    pump (20);
    EXPECT_EQ (changes.changes, 1);
    EXPECT_EQ (recorder.count ("connected"), 1);
    recorder.clear();

    // The first 0 equals the state a button starts in and the second 1 repeats the one before, so
    // of five values only 1, 2 and 0 are passed on.
    central->runAndWait ([&] { for (uint8_t s : { 0, 1, 1, 2, 0 }) mb->sendButton (0, s); });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("button") == 3; }));
    pump (20);
    EXPECT_EQ (recorder.get(), (std::vector<std::string> { "button 0 1", "button 0 2", "button 0 0" }));

    // Lost and found again: the entry goes and comes back, the scan restarts by itself,
    // and the button states survive (a released button is still not passed on).
    central->runAndWait ([&] { mb->sendButton (1, 1); });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("button 1 1") == 1; }));
    changes.changes = 0;
    // Advertising stops before the connection drops. Otherwise the automatic rescan could bring
    // the micro:bit back before the empty list is checked.
    central->runAndWait ([&] { mb->advertising = false; });
    central->dropConnection (mb);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("disconnected") == 1; }));
    pump (20);
    EXPECT_EQ (changes.changes, 1);
    EXPECT_EQ (m.getNumDevices(), 0);
    EXPECT_TRUE (central->isScanning());
    central->runAndWait ([&] { mb->advertising = true; });
    ASSERT_TRUE (waitForConnected (*mb));
    ASSERT_TRUE (waitForSetUp (*mb));
    EXPECT_EQ (m.getNumDevices(), 1);
    EXPECT_EQ (changes.changes, 2);

    recorder.clear();
    // Button 1 was last seen at 1 and button 0 at 0, both before the connection was lost, so the
    // first two values are no change. Only the last one is, and its arrival shows that the others
    // were held back.
    central->runAndWait ([&] { mb->sendButton (1, 1); mb->sendButton (0, 0); mb->sendButton (0, 1); });
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("button") == 1; }));
    pump (20);
    EXPECT_EQ (recorder.get(), (std::vector<std::string> { "button 0 1" }));
}

//==============================================================================
TEST_F (MicrobitTest, BuildsItsInputsAndOutput)
{
    // The kind has to be registered before DeviceFactory can build it from a tree that holds
    // nothing but the type. The properties checked below are therefore the defaults the device
    // fills in itself.
    Microbit::registerDeviceKind();
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, DeviceTypes::microbit, nullptr);
    auto device = std::dynamic_pointer_cast<Microbit> (DeviceFactory::build (node));
    ASSERT_NE (device, nullptr);

    EXPECT_EQ (device->getValueTree()[DeviceIds::userDeviceName].toString(), "Microbit");
    EXPECT_EQ (device->getValueTree()[MicrobitIds::colour].toString(), "ffcc06c4");
    EXPECT_EQ ((int) device->getValueTree()[MicrobitIds::microbitModel], 1);
    EXPECT_EQ (device->getInputSetNames(), juce::StringArray ({ "Orientation", "Buttons", "Drum Hits", "Direction", "Pins (Digital)" }));
    // Twelve other inputs come first, then 19 for the pins. Up to pin 16 the index is 12 plus the
    // pin number; pins 17 and 18 have no input, so 12 + 17 is pin 19 and 12 + 18 is pin 20.
    ASSERT_EQ (device->getNumInputs(), 12 + 19);
    EXPECT_EQ (device->getInput (11)->identifier.toString(), "CurrentDirection");
    EXPECT_EQ (device->getInput (11)->kind, InputKind::qualifierSet);
    EXPECT_EQ (device->getInput (12)->identifier.toString(), "DigitalPin0");
    EXPECT_EQ (device->getInput (12 + 3)->displayName, "Digital Pin 3 [v1]");
    EXPECT_EQ (device->getInput (12 + 5)->displayName, "Digital Pin 5 [X]");
    EXPECT_EQ (device->getInput (12 + 17)->identifier.toString(), "DigitalPin19");
    EXPECT_EQ (device->getInput (12 + 18)->displayName, "Digital Pin 20 [v2]");
    EXPECT_EQ (device->getInput (12 + 16)->displayName, "Digital Pin 16");
    ASSERT_EQ (device->getNumOutputs(), 1);
    EXPECT_EQ (device->getOutput (0)->identifier.toString(), "SetForwards");
    EXPECT_EQ (device->getIconName(), "microbit");
}

TEST_F (MicrobitTest, YawFollowsTheBearingAroundTheForwardBearing)
{
    const std::string id = "5E5E5E5E-0000-3000-8000-000000000001";
    auto device = addDevice (id);
    DeviceInputLog log (device);

    // The first sample moves the smoothed value from 0 by 20 % of the sample.
    struct Case { int bearing; float sample; };
    // The sample is 0.5 plus the signed angle from the forward bearing divided by 360. With
    // forward at 0, bearing 180 gives 0.5 + 0.5 = 1, while 181 wraps to -179 and gives 0.5 -
    // 0.4972 = 0.0028.
    for (auto c : { Case { 0, 0.5f }, Case { 180, 1.0f }, Case { 181, 0.0028f } })
    {
        // Each case needs a new device, because the smoothed value carries over from sample to
        // sample. From 0, the first Yaw is the sample times 0.19999999, so dividing by that factor
        // recovers the sample.
        auto fresh = addDevice (id);
        DeviceInputLog l (fresh);
        fresh->magnetometerBearingReceived (id, c.bearing);
        auto v = l.values();
        EXPECT_NEAR (last (v, "Yaw") / 0.19999999f, c.sample, 1e-4) << c.bearing;
        manager->destroyDevice (fresh->getUniqueId());
    }

    // Set Forwards takes the last bearing; a step then moves 20 % of the way each sample.
    device->magnetometerBearingReceived (id, 90);
    juce::Identifier setForwards ("SetForwards");
    // Even a value of 0 triggers this output; what it stores is the bearing received last, here
    // 90.
    device->outputValueReceived (setForwards, 0, 0.0f);
    EXPECT_EQ (device->getForwardBearing(), 90);
    log.clear();
    // Every sample leaves 0.8 of the remaining distance. After 60 of them about 0.0000015 of it is
    // left, well inside the tolerance of 0.0001.
    for (int i = 0; i < 60; ++i)
        device->magnetometerBearingReceived (id, 90);
    auto v = log.values();
    EXPECT_NEAR (last (v, "Yaw"), 0.5f, 1e-4);
    device->magnetometerBearingReceived (id, 180);   // +90: sample 0.75
    v = log.values();
    EXPECT_NEAR (last (v, "Yaw"), 0.5f + 0.25f * 0.19999999f, 1e-4);

    // Data of another micro:bit, or after the user disconnected, changes nothing.
    log.clear();
    device->magnetometerBearingReceived ("OTHER", 0);
    // One extra character is enough to be ignored: the whole identifier has to match, not just its
    // start.
    device->accelerometerDataReceived (id + "X", 0, 0, 0);
    device->disconnectByUser();
    device->magnetometerBearingReceived (id, 0);
    EXPECT_TRUE (log.names().empty());
}

TEST_F (MicrobitTest, RollPitchDirectionsDrumHitsButtonsAndPins)
{
    const std::string id = "5E5E5E5E-0000-3000-8000-000000000001";
    auto device = addDevice (id);
    DeviceInputLog log (device);

    // An axis maps to (value / 1024 + 1) / 2, held within 0 to 1. So 2048 would be 1.5 and becomes
    // 1, and -5000 becomes 0; after one smoothing step Roll is 0.2 and Pitch is still 0, which
    // reads as Down.
    device->accelerometerDataReceived (id, 2048, -5000, 0);   // beyond the range: samples 1 and 0
    auto v = log.values();
    EXPECT_NEAR (last (v, "Roll"), 0.19999999f, 1e-6);
    EXPECT_NEAR (last (v, "Pitch"), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ (last (v, "Down"), 1.0f);
    EXPECT_FLOAT_EQ (last (v, "CurrentDirection"), 0.0f);

    // Pitch settles in a gap (0.3, 0.65): the last sample sets no direction at all.
    for (float target : { 0.3f, 0.65f })
    {
        // Inverts the axis mapping to get the raw value for a wanted pitch: 0.3 gives -409.6,
        // rounded to -410, and 0.65 gives 307.2, rounded to 307.
        const int y = (int) std::lround ((target * 2.0f - 1.0f) * 1024.0f);
        // Pitch is smoothed, so on its way to the target it may pass through other directions. The
        // log is cleared after it has settled, and only one further sample is judged.
        for (int i = 0; i < 80; ++i)
            device->accelerometerDataReceived (id, 0, y, 0);
        log.clear();
        device->accelerometerDataReceived (id, 0, y, 0);
        auto names = log.names();
        EXPECT_EQ (names, (std::vector<juce::String> { "Roll", "Pitch" })) << target;
    }

    for (int i = 0; i < 80; ++i)
        device->accelerometerDataReceived (id, 0, 0, 0);
    log.clear();
    device->accelerometerDataReceived (id, 0, 0, 0);
    v = log.values();
    // A raw 0 settles at pitch 0.5, which is Forwards. The other two directions are reported along
    // with it, so an input that was on before gets its 0.
    EXPECT_EQ (log.names(), (std::vector<juce::String> { "Roll", "Pitch", "Down", "Forwards", "Up", "CurrentDirection" }));
    EXPECT_FLOAT_EQ (last (v, "Forwards"), 1.0f);
    EXPECT_FLOAT_EQ (last (v, "Up"), 0.0f);
    EXPECT_FLOAT_EQ (last (v, "CurrentDirection"), 1.0f);

    // A sharp rise of x is a drum hit once the peak has passed.
    log.clear();
    for (int x : { 0, 0, 2000, 3000, 0, 0, 0, 0 })
        device->accelerometerDataReceived (id, x, 0, 0);
    v = log.values();
    // The rise spans two samples, 2000 and 3000, but must count as one hit. This has to be an
    // ASSERT, as the next lines index the first element.
    ASSERT_EQ (v["DrumHit"].size(), 1u);
    EXPECT_GT (v["DrumHit"][0], 0.0f);
    EXPECT_LE (v["DrumHit"][0], 1.0f);

    log.clear();
    // State 2 sets both the button and its long press. The release sends 0 to ButtonA only, which
    // is why the long press list holds a single 1.
    device->buttonStateReceived (id, 0, 2);
    device->buttonStateReceived (id, 0, 0);
    device->buttonStateReceived (id, 1, 1);
    device->buttonStateReceived (id, 2, 1);     // no such button
    v = log.values();
    EXPECT_EQ (v["ButtonA"], (std::vector<float> { 1, 0 }));
    EXPECT_EQ (v["ButtonALongPress"], (std::vector<float> { 1 }));
    EXPECT_EQ (v["ButtonB"], (std::vector<float> { 1 }));

    log.clear();
    // With model 1, pin 17 lands on DigitalPin19 and pin 0 on its own input. The other numbers,
    // among them 5, 11 and the ends of the signed byte range, must produce nothing and not index
    // outside the inputs.
    for (int pin : { 17, 0, 5, 11, 19, -1, 127, -128 })
        device->pinStateReceived (id, pin, true);
    EXPECT_EQ (log.names(), (std::vector<juce::String> { "DigitalPin19", "DigitalPin0" }));
    EXPECT_FLOAT_EQ (log.recorder.getValues()[0], 1.0f);

    // Copies of a juce::ValueTree share their data, so setting the property on this temporary
    // changes the device's own tree. The running device follows: under model 2 these levels come
    // out inverted, high on 17 as 0 and low on 3 as 1.
    juce::ValueTree (device->getValueTree()).setProperty (MicrobitIds::microbitModel, 2, nullptr);
    log.clear();
    device->pinStateReceived (id, 17, true);
    device->pinStateReceived (id, 3, false);
    EXPECT_EQ (log.names(), (std::vector<juce::String> { "DigitalPin19", "DigitalPin3" }));
    EXPECT_EQ (log.recorder.getValues(), (std::vector<float> { 0, 1 }));
}

TEST_F (MicrobitTest, ConnectionStateFollowsTheBoundMicrobitAndTheUser)
{
    auto mb = addMicrobit ("F0:00:00:00:00:01");
    startManager();
    auto device = addDevice();
    EXPECT_EQ ((int) device->connectedState.getValue(), 0);

    ASSERT_TRUE (waitForConnected (*mb));
    EXPECT_EQ ((int) device->connectedState.getValue(), 0);   // not bound yet

    auto entry = MicrobitManager::getInstance()->devices[0];
    // Binds the device by writing the identifier into its tree, and the state turns to 1 at once
    // because that micro:bit is already connected.
    device->connectToDevice (entry);
    EXPECT_EQ (device->getValueTree()[MicrobitIds::connectedMicrobitId].toString(), mb->getIdentifier());
    EXPECT_EQ ((int) device->connectedState.getValue(), 1);

    // The user disconnects: reconnections of the micro:bit leave it at 0 until connect().
    device->disconnectByUser();
    EXPECT_EQ ((int) device->connectedState.getValue(), 0);
    // The micro:bit keeps advertising, so it reconnects without help. Waiting for the second
    // "connected" makes sure the device has had its chance to react wrongly before the state is
    // checked.
    central->dropConnection (mb);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("disconnected") == 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count ("connected") == 2; }));
    EXPECT_EQ ((int) device->connectedState.getValue(), 0);
    // The binding outlived the user's disconnection, so connect() needs no chooser here and takes
    // up the same micro:bit again.
    device->connect();
    EXPECT_EQ ((int) device->connectedState.getValue(), 1);

    // The bound micro:bit goes: the state follows, and returns with it.
    central->runAndWait ([&] { mb->advertising = false; });
    central->dropConnection (mb);
    ASSERT_TRUE (pumpUntil ([&] { return (int) device->connectedState.getValue() == 0; }));
    central->runAndWait ([&] { mb->advertising = true; });
    ASSERT_TRUE (pumpUntil ([&] { return (int) device->connectedState.getValue() == 1; }));

    // A device bound to a connected micro:bit is connected from its start.
    auto second = addDevice (mb->getIdentifier());
    EXPECT_EQ ((int) second->connectedState.getValue(), 1);
}

TEST_F (MicrobitTest, ConnectOpensTheChooserUnlessTheBoundMicrobitIsConnected)
{
    DeviceDiscoveryComponent::registerAsDeviceChooser();   // as the interface does at start-up
    startManager();
    auto device = addDevice();
    auto* dialogs = DialogWindowManager::getInstance();
    // Skips null entries in the list. The tests compare with the count taken beforehand, so
    // windows that were already open do not matter.
    auto openWindows = [&] { int n = 0; for (auto* w : dialogs->getOpenWindows()) n += w != nullptr; return n; };
    const int before = openWindows();

    device->connect();
    EXPECT_EQ (openWindows(), before + 1);

    auto mb = addMicrobit ("F0:00:00:00:00:01");
    ASSERT_TRUE (waitForConnected (*mb));
    // Binds through the tree instead of connectToDevice. The chooser opened by the first connect()
    // is still there, so an unchanged count means that the second one opened no other.
    juce::ValueTree (device->getValueTree()).setProperty (MicrobitIds::connectedMicrobitId, mb->getIdentifier(), nullptr);
    device->connect();
    EXPECT_EQ (openWindows(), before + 1);
    EXPECT_EQ ((int) device->connectedState.getValue(), 1);

    for (auto* w : dialogs->getOpenWindows())
        delete w;
}

//==============================================================================
TEST_F (MicrobitTest, HostilePeripheralsCrashNothingAndOtherMicrobitsGoOn)
{
    auto hostile = addMicrobit ("F0:00:00:00:00:01", "hostile");
    startManager();
    ASSERT_TRUE (waitForConnected (*hostile));
    ASSERT_TRUE (waitForSetUp (*hostile));
    // A scan ends once it has connected one micro:bit, so the second needs a new one.
    MicrobitManager::getInstance()->startScanning();
    auto good = addMicrobit ("F0:00:00:00:00:02", "good");
    ASSERT_TRUE (waitForConnected (*good));
    ASSERT_TRUE (waitForSetUp (*good));

    auto device = addDevice (good->getIdentifier());
    // Bound to the hostile micro:bit, so that its data runs through a device's decoding too and
    // not just through the link and the manager.
    auto bystander = addDevice (hostile->getIdentifier());
    DeviceInputLog log (device);

    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random (45);
    central->runAndWait ([&]
    {
        for (auto c : { U::accelerometerData, U::magnetometerBearing, U::buttonAState, U::buttonBState, U::pinData,
                        U::temperature, U::modelNumber })
            for (size_t n = 0; n < 12; ++n)
            {
                // Lengths from 0 to 11 cover empty, too short, exact and overlong values for each
                // characteristic.
                BleBytes v (n);
                for (auto& b : v)
                    b = (uint8_t) random();
                hostile->sendRaw (c, v);
            }
        for (int s = 3; s < 256; ++s)
            hostile->sendButton (0, (uint8_t) s);
        // As signed bytes these pins are -128, -2 and 127, none of which has an input.
        hostile->sendPins ({ 0x80, 1, 0xfe, 1, 0x7f, 0 });
    });

    // Gone in the middle of its set-up: a third micro:bit removed as it connects.
    auto vanishing = addMicrobit ("F0:00:00:00:00:03", "vanishing");
    MicrobitManager::getInstance()->startScanning();
    // Any state but disconnected will do, as the aim is to remove the peripheral while the link is
    // still busy with it.
    ASSERT_TRUE (pumpUntil ([&] { return central->getPeripheralState (vanishing->getIdentifier()) != BleCentralBackend::PeripheralState::disconnected; }));
    central->removePeripheral (vanishing);
    central->removePeripheral (hostile);

    central->runAndWait ([&] { good->sendAccelerometer (1024, 0, 0); });
    ASSERT_TRUE (pumpUntil ([&] { return log.values().count ("Roll") == 1; }));
    // Raw 1024 is sample 1, so the first Roll is 0.2. Being the first value logged, it also shows
    // that nothing from the hostile micro:bit reached this device.
    EXPECT_NEAR (log.values()["Roll"][0], 0.19999999f, 1e-6);
    pump (50);
}

TEST_F (MicrobitTest, ADeviceDestroyedWhileFourMicrobitsStreamLeavesTheOthersRunning)
{
    // Each micro:bit is set up before any streams: the set-up of one goes through the
    // delegate queue several times, behind whatever the streams of the others put there.
    std::vector<std::shared_ptr<SimulatedMicrobit>> microbits;
    startManager();
    for (int i = 0; i < 4; ++i)
    {
        auto mb = std::make_shared<SimulatedMicrobit> ("F0:00:00:00:01:0" + juce::String (i), "mb" + juce::String (i));
        mb->x = 100 * i;
        central->addPeripheral (mb);
        ASSERT_TRUE (waitForConnected (*mb));
        ASSERT_TRUE (waitForSetUp (*mb));
        // Starts the scan for the next one; each scan connects a single micro:bit.
        MicrobitManager::getInstance()->startScanning();
        microbits.push_back (mb);
    }

    std::vector<std::shared_ptr<Microbit>> devices;
    for (auto& mb : microbits)
        devices.push_back (addDevice (mb->getIdentifier()));

    // As the board sends by default; all four together, so each device's packets come
    // in turn with the others'.
    central->runAndWait ([&] { for (auto& mb : microbits) mb->startStreaming (50); });
    ASSERT_TRUE (pumpUntil ([&] { return devices[3]->getOrientationAnalyser()->getNumPackets() > 20; }, 30000));

    // The device manager's reference goes with destroyDevice and the test's own with reset. If the
    // weak pointer has not expired then, something in the data path still holds the device.
    std::weak_ptr<Microbit> weak = devices[0];
    manager->destroyDevice (devices[0]->getUniqueId());
    devices[0].reset();
    EXPECT_TRUE (weak.expired());

    const auto before = devices[1]->getOrientationAnalyser()->getNumPackets();
    // Counting on from `before` shows that packets still arrive after the neighbour is gone,
    // rather than having arrived earlier.
    ASSERT_TRUE (pumpUntil ([&] { return devices[1]->getOrientationAnalyser()->getNumPackets() > before + 20; }, 30000));

    // Shutdown of the manager while all stream: later data reaches no one.
    MicrobitManager::deleteInstance();
    // Lets whatever was already queued run out before the reference count of packets is taken;
    // from then on the number must stand still although the peripherals keep sending.
    pump (50);
    const auto after = devices[2]->getOrientationAnalyser()->getNumPackets();
    pump (50);
    EXPECT_EQ (devices[2]->getOrientationAnalyser()->getNumPackets(), after);
}
