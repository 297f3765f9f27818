// The Genki Wave ring's road, on the simulated Bluetooth LE central:
//
//   ring notification (central thread) -> message thread (adapter) -> Wave API link:
//   COBS frames -> ring device's query handler -> input queue -> device-manager thread
//
// Each data-stream message carries its number in the tap value (n / 2^20, exact after
// the device's clamping), so a listener on the device-manager thread measures every
// message's latency from the moment the ring handed it to the radio. The simulated
// radio adds no latency of its own here: the figures are the program's path alone.
//
// Prints latency p50/p99/max and messages/s delivered at 100 Hz and 1000 Hz, then the
// time for one LED message (51 bytes framed) to reach the ring in pieces of 20 bytes,
// each written after the previous one was acknowledged, with a radio of 0 and 1 ms
// latency per request.
//
// Usage: bench_WaveRing [seconds per rate, default 3]

#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/drivers/GenkiWave.h"
#include "support/FakeWaveRing.h"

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
    constexpr int maxMessages = 1 << 20;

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

    /** Latency of every numbered data message, taken on the device-manager thread. */
    struct LatencyProbe : DeviceInput::Listener
    {
        std::vector<Clock::time_point> sentAt = std::vector<Clock::time_point> (maxMessages);
        std::vector<double> latenciesUs;
        std::atomic<int> received { 0 };
        std::mutex lock;

        void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override
        {
            const auto now = Clock::now();
            const auto n = (size_t) (r.value * 1048576.0f + 0.5f);
            if (n >= sentAt.size())
                return;
            std::lock_guard<std::mutex> l (lock);
            latenciesUs.push_back (std::chrono::duration<double, std::micro> (now - sentAt[n]).count());
            ++received;
        }
        void deviceRemoved (int) override {}
        void deviceInputsShouldBeRebuilt() override {}
    };

    double percentile (std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;
        std::sort (v.begin(), v.end());
        return v[(size_t) std::min<double> ((double) v.size() - 1, p * (double) (v.size() - 1) + 0.5)];
    }

    struct Rig
    {
        std::shared_ptr<SimulatedBleCentral> central = std::make_shared<SimulatedBleCentral>();
        std::shared_ptr<test::FakeWaveRing> ring = std::make_shared<test::FakeWaveRing>();
        std::shared_ptr<GenkiWave> device;

        bool connect()
        {
            central->setLatencyMs (0);
            central->setAdvertisingIntervalMs (20);
            BleCentralBackend::setFactoryForTesting ([c = central] { return c; });
            GenkiWaveDiscoverer::allowRecreationForTesting();
            auto* discoverer = GenkiWaveDiscoverer::getInstance();

            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::genkiWave, nullptr);
            device = std::make_shared<GenkiWave> (node);
            DeviceManager::getInstance()->addCreatedDevice (device);

            ring->numberMessages = true;
            central->addPeripheral (ring);
            std::shared_ptr<DiscoveredDevice> entry;
            if (! pumpUntil ([&] { return (entry = discoverer->findDevice (ring->getIdentifier(), DiscoveredDevice::bluetooth)) != nullptr; }, 5000))
                return false;
            device->connectToDevice (entry);
            bool subscribed = false;
            if (! pumpUntil ([&] { central->runAndWait ([&] { subscribed = ring->isNotifying (genki::Wave::characteristicUuid); }); return subscribed; }, 5000))
                return false;
            device->timerCallback();   // the battery answer completes the connection
            return pumpUntil ([&] { return (int) device->connectionState.getValue() == 1; }, 5000);
        }

        ~Rig()
        {
            if (device != nullptr)
                DeviceManager::getInstance()->destroyDevice (device->getUniqueId());
            device.reset();
            GenkiWaveDiscoverer::deleteInstance();
            BleCentralBackend::setFactoryForTesting ({});
            pumpUntil ([] { return false; }, 20);
        }
    };

    void stream (double hz, double seconds)
    {
        Rig rig;
        if (! rig.connect())
        {
            std::printf ("  %6.0f Hz: could not connect\n", hz);
            return;
        }

        LatencyProbe probe;
        auto* dm = DeviceManager::getInstance();
        const int tapSignal = rig.device->findFirstInputIndex ("TapSignal");
        const auto device = rig.device;
        dm->callOnDeviceThread ([&] { device->addInputListener (tapSignal, &probe); });

        rig.ring->onDataSent = [&probe] (uint32_t n)
        {
            if (n < probe.sentAt.size())
                probe.sentAt[n] = Clock::now();
        };

        const auto start = Clock::now();
        rig.central->runAndWait ([&] { rig.ring->streamHz = hz; rig.ring->notificationsChanged (genki::Wave::characteristicUuid, false);
                                        rig.ring->notificationsChanged (genki::Wave::characteristicUuid, true); });
        pumpUntil ([] { return false; }, seconds * 1000.0);
        rig.central->runAndWait ([&] { rig.ring->streamHz = 0; });
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        pumpUntil ([] { return false; }, 200);

        juce::WaitableEvent removed;
        dm->callOnDeviceThread ([&] { device->removeListenerFromAllInputs (&probe); removed.signal(); });
        removed.wait (5000);

        std::vector<double> lat;
        {
            std::lock_guard<std::mutex> l (probe.lock);
            lat = probe.latenciesUs;
        }
        const auto sent = rig.ring->getNumDataMessagesSent();
        std::printf ("  %6.0f Hz: %7.1f messages/s delivered (%lld sent), latency p50 %7.1f us, p99 %7.1f us, max %8.1f us\n",
                     hz, (double) lat.size() / elapsed, (long long) sent,
                     percentile (lat, 0.5), percentile (lat, 0.99), lat.empty() ? 0.0 : *std::max_element (lat.begin(), lat.end()));
    }

    void ledMessage (double radioLatencyMs)
    {
        Rig rig;
        if (! rig.connect())
        {
            std::printf ("  could not connect\n");
            return;
        }
        rig.central->setLatencyMs (radioLatencyMs);

        std::vector<double> times;
        juce::MemoryBlock pattern (45, true);
        pattern[0] = 1;
        juce::Identifier updateDisplay ("UpdateDisplay");

        for (int i = 0; i < 50; ++i)
        {
            const auto before = rig.ring->getReceivedMessages().size();
            const auto start = Clock::now();
            rig.device->outputValueReceived (updateDisplay, pattern.toBase64Encoding(), 1.0f);
            pumpUntil ([&] { return rig.ring->getReceivedMessages().size() > before; }, 5000);
            times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        }

        std::printf ("  radio latency %.0f ms per request: LED message (3 writes of 20/20/11) p50 %.2f ms, p99 %.2f ms\n",
                     radioLatencyMs, percentile (times, 0.5), percentile (times, 0.99));
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;
    juce::ScopedJuceInitialiser_GUI juce;   // this thread is the message thread

    std::printf ("Genki Wave ring: notification to device input (simulated radio, no added latency)\n");
    stream (100, seconds);
    stream (1000, seconds);

    std::printf ("Genki Wave ring: one LED message, output to ring\n");
    ledMessage (0);
    ledMessage (1);

    DeviceManager::deleteInstance();
    return 0;
}
