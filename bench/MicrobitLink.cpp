// The micro:bit's road, on the simulated Bluetooth LE central:
//
//   notification (central thread) -> the link's delegate queue: decoding, one more read
//   -> micro:bit manager (listener lock) -> micro:bit device -> input queue ->
//   device-manager thread
//
// Each simulated micro:bit streams four values per period (accelerometer, bearing,
// button A, pin data). Every accelerometer notification gives exactly one "Roll" record,
// in order, so the k-th "Roll" record of a device is matched with the moment its
// micro:bit sent the k-th accelerometer value. The simulated radio adds no latency.
//
// Prints, for one and for four micro:bits at 50 Hz per stream and at 10 times that:
// latency p50/p99/max (notification to device input) and the device input values per
// second that arrived.
//
// Usage: bench_MicrobitLink [seconds per run, default 3]

#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/drivers/Microbit.h"
#include "support/SimulatedMicrobit.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace vorlet;

namespace
{
    void pumpFor (double ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    bool pumpUntil (const std::function<bool()>& done, double timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return true;
    }

    double percentile (std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;
        std::sort (v.begin(), v.end());
        return v[(size_t) std::min<double> ((double) v.size() - 1, p * (double) (v.size() - 1) + 0.5)];
    }

    /** One device's records on the device-manager thread. */
    struct Probe : DeviceInput::Listener
    {
        std::vector<Clock::time_point> sentAt = std::vector<Clock::time_point> (1 << 20);
        std::atomic<int64_t> values { 0 };
        int64_t rolls = 0;
        int rollIndex = -1;
        std::vector<double> latenciesUs;

        void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override
        {
            const auto now = Clock::now();
            ++values;
            if (r.inputIndex != rollIndex)
                return;
            const auto k = (size_t) rolls++;
            if (k < sentAt.size())
                latenciesUs.push_back (std::chrono::duration<double, std::micro> (now - sentAt[k]).count());
        }
        void deviceRemoved (int) override {}
        void deviceInputsShouldBeRebuilt() override {}
    };

    void run (int count, double hz, double seconds)
    {
        auto central = std::make_shared<SimulatedBleCentral>();
        central->setLatencyMs (0);
        central->setAdvertisingIntervalMs (10);
        BleCentralBackend::setFactoryForTesting ([central] { return central; });
        auto* dm = DeviceManager::getInstance();
        auto* m = MicrobitManager::getInstance();

        std::vector<std::shared_ptr<test::SimulatedMicrobit>> microbits;
        std::vector<std::shared_ptr<Microbit>> devices;
        std::vector<std::unique_ptr<Probe>> probes;

        for (int i = 0; i < count; ++i)
        {
            auto mb = std::make_shared<test::SimulatedMicrobit> ("F0:00:00:00:02:0" + juce::String (i), "bench" + juce::String (i));
            mb->x = 100;
            central->addPeripheral (mb);
            m->startScanning();
            if (! pumpUntil ([&] { return m->findDevice (mb->getIdentifier(), DiscoveredDevice::bluetooth) != nullptr; }, 5000))
            {
                std::printf ("  could not connect micro:bit %d\n", i);
                return;
            }

            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::microbit, nullptr);
            node.setProperty (MicrobitIds::connectedMicrobitId, mb->getIdentifier(), nullptr);
            auto device = std::make_shared<Microbit> (node);
            dm->addCreatedDevice (device);

            auto probe = std::make_unique<Probe>();
            probe->rollIndex = device->findFirstInputIndex ("Roll");
            auto* p = probe.get();
            mb->onStreamed = [p] (int64_t n) { if ((size_t) n < p->sentAt.size()) p->sentAt[(size_t) n] = Clock::now(); };
            juce::WaitableEvent added;
            dm->callOnDeviceThread ([device, p, &added] { for (int k = 0; k < device->getNumInputs(); ++k) device->addInputListener (k, p); added.signal(); });
            added.wait (5000);

            microbits.push_back (mb);
            devices.push_back (device);
            probes.push_back (std::move (probe));
        }

        pumpFor (300);   // set-up through
        const auto start = Clock::now();
        for (auto& mb : microbits)
            central->runAndWait ([&] { mb->streamHz = hz; mb->notificationsChanged (MicrobitUuids::accelerometerData, false);
                                       mb->notificationsChanged (MicrobitUuids::accelerometerData, true); });
        pumpFor (seconds * 1000.0);
        for (auto& mb : microbits)
            central->runAndWait ([&] { mb->streamHz = 0; });
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        pumpFor (200);

        juce::WaitableEvent removed;
        dm->callOnDeviceThread ([&] { for (size_t k = 0; k < devices.size(); ++k) devices[k]->removeListenerFromAllInputs (probes[k].get()); removed.signal(); });
        removed.wait (5000);

        std::vector<double> all;
        int64_t values = 0, sent = 0;
        for (size_t k = 0; k < probes.size(); ++k)
        {
            all.insert (all.end(), probes[k]->latenciesUs.begin(), probes[k]->latenciesUs.end());
            values += probes[k]->values.load();
            sent += microbits[k]->getNumStreamed();
        }

        std::printf ("  %d micro:bit%s, %5.0f Hz per stream: %8.0f input values/s (%lld periods sent), latency p50 %7.1f us, p99 %7.1f us, max %8.1f us\n",
                     count, count == 1 ? " " : "s", hz, (double) values / elapsed, (long long) sent,
                     percentile (all, 0.5), percentile (all, 0.99), all.empty() ? 0.0 : *std::max_element (all.begin(), all.end()));

        for (auto& d : devices)
            dm->destroyDevice (d->getUniqueId());
        devices.clear();
        MicrobitManager::deleteInstance();
        BleCentralBackend::setFactoryForTesting ({});
        pumpFor (20);
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;
    juce::ScopedJuceInitialiser_GUI juce;   // this thread is the message thread

    std::printf ("micro:bit link: notification to device input (simulated radio, no added latency)\n");
    for (int count : { 1, 4 })
        for (double hz : { 50.0, 500.0 })
            run (count, hz, seconds);

    DeviceManager::deleteInstance();
    return 0;
}
