#pragma once

#include "devices/DeviceFactory.h"
#include "devices/drivers/GenkiWave.h"
#include "support/DeviceTestSupport.h"
#include "support/FakeWaveRing.h"
#include "support/ScriptedPrompts.h"

#include <map>
#include <set>

namespace vorlet::test
{

/** Every input change of one device, recorded on the device-manager thread. */
class DeviceInputLog
{
public:
    explicit DeviceInputLog (std::shared_ptr<Device> d) : device (d)
    {
        runOnDeviceThread ([&] { for (int i = 0; i < d->getNumInputs(); ++i) d->addInputListener (i, &recorder); });
    }

    ~DeviceInputLog()
    {
        if (auto d = device.lock())
            if (! runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&recorder); }))
                d->removeListenerFromAllInputs (&recorder);
    }

    /** The values each input received, in order (after the device thread caught up). */
    std::map<juce::String, std::vector<float>> values()
    {
        waitForDeviceJobs();
        std::map<juce::String, std::vector<float>> m;
        for (auto& e : recorder.getEntries())
            m[e.inputName].push_back (e.record.value);
        return m;
    }

    std::vector<juce::String> names()
    {
        waitForDeviceJobs();
        std::vector<juce::String> n;
        for (auto& e : recorder.getEntries())
            n.push_back (e.inputName);
        return n;
    }

    void clear()     { waitForDeviceJobs(); recorder.clear(); }

    RecordingInputListener recorder;

private:
    std::weak_ptr<Device> device;   // the log does not keep the device alive
};

/** Status values a device sent. */
struct StatusLog : Device::StatusListener
{
    std::vector<std::pair<juce::String, juce::var>> entries;
    void deviceStatusChanged (int, const juce::Identifier& status, const juce::var& value) override
    {
        entries.emplace_back (status.toString(), value);
    }
};

/** A device manager, a simulated central that every Bluetooth LE user gets, a fresh
    ring discoverer, and a Wave ring in range (not added until the test says so). */
class GenkiWaveTest : public DeviceThreadTest
{
protected:
    void SetUp() override
    {
        DeviceThreadTest::SetUp();
        central = std::make_shared<SimulatedBleCentral>();
        central->setAdvertisingIntervalMs (20);
        BleCentralBackend::setFactoryForTesting ([c = central] { return c; });
        GenkiWaveDiscoverer::allowRecreationForTesting();
        ring = std::make_shared<FakeWaveRing>();
    }

    void TearDown() override
    {
        DeviceThreadTest::TearDown();         // releases the devices, then the discoverer
        GenkiWaveDiscoverer::deleteInstance();
        BleCentralBackend::setFactoryForTesting ({});
        pump (5);
    }

    GenkiWaveDiscoverer& discoverer()     { return *GenkiWaveDiscoverer::getInstance(); }

    std::shared_ptr<GenkiWave> addRingDevice (int hand = 2)
    {
        juce::ValueTree node (DeviceIds::DEVICE);
        node.setProperty (DeviceIds::deviceType, DeviceTypes::genkiWave, nullptr);
        node.setProperty (GenkiWaveIds::handToUse, hand, nullptr);
        auto device = std::make_shared<GenkiWave> (node);
        manager->addCreatedDevice (device);
        return device;
    }

    /** Puts the ring in range and waits until the discoverer lists it. */
    std::shared_ptr<DiscoveredDevice> bringRingIntoRange (std::shared_ptr<FakeWaveRing> r = {})
    {
        if (r == nullptr)
            r = ring;
        discoverer();   // scanning starts once the radio reports on
        if (added.insert (r.get()).second)
            central->addPeripheral (r);
        std::shared_ptr<DiscoveredDevice> entry;
        pumpUntil ([&] { return (entry = discoverer().findDevice (r->getIdentifier(), DiscoveredDevice::bluetooth)) != nullptr; });
        return entry;
    }

    /** Connects the device to the ring in range, subscribes, and has the timer ask for
        the battery, whose answer completes the connection. */
    bool connect (GenkiWave& device)
    {
        auto entry = bringRingIntoRange();
        if (entry == nullptr)
            return false;
        device.connectToDevice (entry);
        if (! waitForSubscription())
            return false;
        device.timerCallback();
        return pumpUntil ([&] { return (int) device.connectionState.getValue() == 1; });
    }

    /** Waits until the ring is subscribed (the link's set-up is through). */
    bool waitForSubscription()
    {
        return pumpUntil ([&]
        {
            bool on = false;
            central->runAndWait ([&] { on = ring->isNotifying (genki::Wave::characteristicUuid); });
            return on;
        });
    }

    std::shared_ptr<SimulatedBleCentral> central;
    std::shared_ptr<FakeWaveRing> ring;
    std::set<SimulatedBlePeripheral*> added;
};

/** Query helpers. */
inline genki::Wave::Api::Query header (uint8_t id, uint16_t size = 0)
{
    genki::Wave::Api::Query q;
    q.type = 2;
    q.id = id;
    q.payloadSize = size;
    return q;
}

inline std::vector<uint8_t> payloadOf (const std::vector<uint8_t>& message)
{
    return std::vector<uint8_t> (message.begin() + 4, message.end());
}

} // namespace vorlet::test
