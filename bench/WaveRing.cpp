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
// Prints latency p50/p99/max, messages/s delivered and this process's CPU time per
// 1,000 messages at 100 Hz (the ring's rate) and 1000 Hz, then the time for one LED
// message (51 bytes framed) to reach the ring in pieces of 20 bytes, each written after
// the previous one was acknowledged, with a radio of 0 and 1 ms latency per request.
//
// Then the same road through the BlueZ backend: a fake Bluetooth service
// (tests/support/fake_bluez.py) on a private D-Bus streams the messages as changes of
// the characteristic's Value; latency runs from the moment it sends each signal
// (CLOCK_MONOTONIC, recorded by the fake) to the input value, and every missing
// message number counts as lost. Beside it, the backend alone: from the fake's signal
// to the central's listener call (its own thread), without the program's path.
// Needs dbus-daemon, python3-dbus and python3-gi.
//
// Usage: bench_WaveRing [seconds per rate, default 3]

#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/drivers/GenkiWave.h"
#include "devices/drivers/genki/WaveFraming.h"
#include "support/FakeBlueZ.h"
#include "support/FakeWaveRing.h"

#include <sys/resource.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <mutex>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace vorlet;

namespace
{
    // Both the number of slots in each arrival table and the divisor of the tap value: message n
    // travels as n / 1048576, so numbers 0 to 1048575 give values below 1 and each has its own
    // slot. At 1000 Hz the numbers last for about 1048 s of streaming.
    constexpr int maxMessages = 1 << 20;

    // Runs the message loop in slices of about 1 ms until done() holds, so it must be called on
    // the message thread. Passing a condition that is never true turns it into a timed wait that
    // still dispatches messages; callers that do so ignore the false it returns.
    bool pumpUntil (const std::function<bool()>& done, double timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! done())
        {
            // The clock is looked at only after done() has failed, so a condition that already
            // holds succeeds whatever the timeout.
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return true;
    }

    /** Latency of every numbered data message, taken on the device-manager thread. */
    struct LatencyProbe : DeviceInput::Listener
    {
        // Indexed by message number and sized once, so filling a slot never moves the storage
        // while another thread uses the table.
        std::vector<Clock::time_point> sentAt = std::vector<Clock::time_point> (maxMessages);
        std::vector<double> latenciesUs;
        std::atomic<int> received { 0 };
        // Guards latenciesUs, which the device-manager thread appends to and stream() copies out.
        std::mutex lock;

        void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override
        {
            // Read before the lock is taken, so that waiting for the lock does not count as
            // latency.
            const auto now = Clock::now();
            // Turns the tap value back into the message number. Adding 0.5 before the cast rounds
            // to the nearest integer: message 3 arrives as 3 / 1048576, is scaled to 3.0, becomes
            // 3.5 and is cut to 3.
            const auto n = (size_t) (r.value * 1048576.0f + 0.5f);
            // A value of 1.0 would give 1048576, one past the last slot, and is dropped here.
            if (n >= sentAt.size())
                return;
            std::lock_guard<std::mutex> l (lock);
            latenciesUs.push_back (std::chrono::duration<double, std::micro> (now - sentAt[n]).count());
            ++received;
        }
        void deviceRemoved (int) override {}
        void deviceInputsShouldBeRebuilt() override {}
    };

    /** CPU time this process has used so far (user and system), in ms. */
    double cpuMs()
    {
        // Zeroed first, so a failed getrusage yields 0 rather than garbage. RUSAGE_SELF covers all
        // threads of this process but no child process. 1 s and 250,000 us add up to 1250 ms.
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return (double) (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
             + (double) (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    }

    // Takes the vector by value because it sorts it; the caller's order stays as it was.
    double percentile (std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;
        std::sort (v.begin(), v.end());
        // Picks the nearest rank without interpolating. With 300 values, p = 0.99 gives 0.99 * 299
        // + 0.5 = 296.51, so index 296; with 50 values it gives 49.01, index 49, which is the
        // largest. The min keeps p = 1 on the last element.
        return v[(size_t) std::min<double> ((double) v.size() - 1, p * (double) (v.size() - 1) + 0.5)];
    }

    // One simulated ring connected to one GenkiWave device, built by connect() and taken down by
    // the destructor. It replaces the process-wide backend factory and the discoverer instance, so
    // two rigs must not exist at the same time.
    struct Rig
    {
        std::shared_ptr<SimulatedBleCentral> central = std::make_shared<SimulatedBleCentral>();
        std::shared_ptr<test::FakeWaveRing> ring = std::make_shared<test::FakeWaveRing>();
        std::shared_ptr<GenkiWave> device;

        bool connect()
        {
            central->setLatencyMs (0);
            central->setAdvertisingIntervalMs (20);
            // The lambda holds its own reference to the central, which lasts until the destructor
            // clears the factory. It is set before the discoverer is fetched, so that backends
            // created from here on are this central.
            BleCentralBackend::setFactoryForTesting ([c = central] { return c; });
            // An earlier run has deleted the discoverer instance, so creating another one has to
            // be allowed before getInstance is called.
            GenkiWaveDiscoverer::allowRecreationForTesting();
            auto* discoverer = GenkiWaveDiscoverer::getInstance();

            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::genkiWave, nullptr);
            device = std::make_shared<GenkiWave> (node);
            DeviceManager::getInstance()->addCreatedDevice (device);

            // Set before the ring is added to the central, so no message can go out without its
            // number.
            ring->numberMessages = true;
            central->addPeripheral (ring);
            std::shared_ptr<DiscoveredDevice> entry;
            // The assignment inside the condition keeps the entry that was found, for
            // connectToDevice below. The search is repeated between slices of the message loop,
            // for up to 5 s.
            if (! pumpUntil ([&] { return (entry = discoverer->findDevice (ring->getIdentifier(), DiscoveredDevice::bluetooth)) != nullptr; }, 5000))
                return false;
            device->connectToDevice (entry);
            bool subscribed = false;
            // The ring's subscription state is read in a job on the central's thread. runAndWait
            // returns once the job is done, which is why the lambda may write to a local variable
            // by reference.
            if (! pumpUntil ([&] { central->runAndWait ([&] { subscribed = ring->isNotifying (genki::Wave::characteristicUuid); }); return subscribed; }, 5000))
                return false;
            // Called by hand, so the connection need not wait for the timer's next tick.
            device->timerCallback();   // the battery answer completes the connection
            return pumpUntil ([&] { return (int) device->connectionState.getValue() == 1; }, 5000);
        }

        // Also runs after a failed connect(). The manager lets go of the device first, then the
        // rig drops its own reference, and only then do the discoverer and the factory go. The
        // last 20 ms of dispatching let messages still queued run while central and ring exist,
        // since members are destroyed after this body.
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

    // Measures one rate over the simulated central: the ring's send hook notes when message n
    // leaves, the probe notes when its value arrives on the device-manager thread, and the
    // difference is its latency.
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
        // The listener is added and later removed in jobs on the device-manager thread, the thread
        // that also calls it.
        dm->callOnDeviceThread ([&] { device->addInputListener (tapSignal, &probe); });

        // Installed before streaming starts, so that the first numbered messages have a send time
        // too.
        rig.ring->onDataSent = [&probe] (uint32_t n)
        {
            if (n < probe.sentAt.size())
                probe.sentAt[n] = Clock::now();
        };

        const auto start = Clock::now();
        const auto cpuBefore = cpuMs();
        // The rate is set first, then the ring is told of an unsubscribe and a new subscribe, so
        // it sees a fresh subscription with the new rate in place. All three happen in one job, so
        // no other job of the central comes between them.
        rig.central->runAndWait ([&] { rig.ring->streamHz = hz; rig.ring->notificationsChanged (genki::Wave::characteristicUuid, false);
                                        rig.ring->notificationsChanged (genki::Wave::characteristicUuid, true); });
        // The message thread is itself a station on the measured path, so it has to keep
        // dispatching here; a plain sleep would hold up the messages.
        pumpUntil ([] { return false; }, seconds * 1000.0);
        rig.central->runAndWait ([&] { rig.ring->streamHz = 0; });
        // Taken before the 200 ms of draining below. Late messages still count as delivered, but
        // the rate is divided by the streaming time only: 300 messages in 3.0 s are 100 per
        // second.
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        pumpUntil ([] { return false; }, 200);
        // Read after draining, so the work for the last messages is included.
        const double cpu = cpuMs() - cpuBefore;

        juce::WaitableEvent removed;
        // The probe lives on this stack frame, so the removal has to have run before the function
        // returns. The event reports that; the wait is limited to 5 s.
        dm->callOnDeviceThread ([&] { device->removeListenerFromAllInputs (&probe); removed.signal(); });
        removed.wait (5000);

        std::vector<double> lat;
        {
            std::lock_guard<std::mutex> l (probe.lock);
            lat = probe.latenciesUs;
        }
        const auto sent = rig.ring->getNumDataMessagesSent();
        // CPU time is scaled to 1,000 delivered messages: 60 ms for 300 messages prints as 200.
        // The checks for an empty list avoid a division by zero and reading through the end
        // iterator when nothing arrived.
        std::printf ("  %6.0f Hz: %7.1f messages/s delivered (%lld sent), latency p50 %7.1f us, p99 %7.1f us, max %8.1f us, "
                     "CPU %.1f ms per 1000\n",
                     hz, (double) lat.size() / elapsed, (long long) sent,
                     percentile (lat, 0.5), percentile (lat, 0.99), lat.empty() ? 0.0 : *std::max_element (lat.begin(), lat.end()),
                     lat.empty() ? 0.0 : cpu * 1000.0 / (double) lat.size());
    }

    /** The BlueZ backend alone: a listener on the central decodes each notified frame. */
    void backendAlone (double hz, double seconds)
    {
        test::FakeBlueZ bluez;
        if (! bluez.isRunning())
        {
            std::printf ("  %6.0f Hz: no fake Bluetooth service (%s)\n", hz, bluez.getError().c_str());
            return;
        }

        const juce::String address = "F0:00:57:A7:E0:01";
        const auto id = test::FakeBlueZ::identifierOf (address);
        bluez.addRing (address, "Wave XYZ");

        // Filled by callbacks on the central's own thread while the calling thread polls the
        // atomic members.
        struct Listener : BleCentralBackend::Listener
        {
            // Arrival time in nanoseconds by message number; 0 means not arrived.
            std::vector<int64_t> at = std::vector<int64_t> (maxMessages, 0);
            std::atomic<int> received { 0 };
            std::atomic<bool> seen { false }, connected { false }, subscribed { false };

            void advertisementReceived (const BleCentralBackend::Advertisement&) override   { seen = true; }
            void peripheralConnected (const juce::String&) override                         { connected = true; }
            void notificationStateChanged (const juce::String&, const juce::String&, bool on) override { subscribed = on; }
            void valueUpdated (const juce::String&, const juce::String&, const BleBytes& value) override
            {
                // Taken before decoding, so the cost of decoding stays out of the latency.
                const auto now = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
                std::vector<uint8_t> message;
                // The last byte of the frame is its delimiter and is not passed to the decoder;
                // the size check comes first so that size() - 1 cannot wrap around on an empty
                // value. The decoded message needs a 4-byte header and at least 97 bytes of
                // payload, with the message kind in byte 1.
                if (value.size() < 2 || ! genki::cobs::decode (value.data(), value.size() - 1, message)
                     || message.size() < 4 + 97 || message[1] != genki::Wave::dataStream)
                    return;
                float tap;
                // The tap value occupies bytes 97 to 100, the last four of the 101 required above.
                // It is copied with memcpy because that offset is not aligned for a float.
                std::memcpy (&tap, message.data() + 4 + 93, sizeof (tap));
                const auto n = (size_t) (tap * 1048576.0f + 0.5f);
                // Only the first arrival of a number counts. A repeat neither changes the time nor
                // raises received, so received is the number of distinct messages and can be
                // compared with the number sent.
                if (n < at.size() && at[n] == 0)
                {
                    at[n] = now;
                    ++received;
                }
            }
        } listener;

        auto central = bluez.makeCentral();
        central->setListener (&listener);
        // Polls every 2 ms, up to 10,000 times, so it gives up after 20 s or a little more.
        // Sleeping is enough here because the callbacks come on the central's thread and need no
        // message loop.
        auto waitFor = [] (const std::function<bool()>& done)
        {
            for (int i = 0; i < 10000 && ! done(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            return done();
        };

        waitFor ([&] { return central->getState() == BleCentralBackend::State::poweredOn; });
        central->startScan ({});
        // Each request is made only once the step before it has been confirmed: advertisement
        // seen, then connect, then subscribe. The comma operator issues the request and then
        // waits; the first wait that times out makes the chain false and skips the rest.
        const bool ready = waitFor ([&] { return listener.seen.load(); })
                        && (central->connect (id), waitFor ([&] { return listener.connected.load(); }))
                        && (central->setNotify (id, genki::Wave::characteristicUuid, true), waitFor ([&] { return listener.subscribed.load(); }));
        central->stopScan();

        if (! ready)
        {
            std::printf ("  %6.0f Hz: could not connect\n", hz);
            // The listener is a local object, so the central must forget it before this return as
            // well.
            central->setListener (nullptr);
            return;
        }

        const auto cpuBefore = cpuMs();
        const auto start = Clock::now();
        bluez.stream (address, hz);
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        bluez.stream (address, 0);
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        // Element n is the send time of message n in nanoseconds. The fake reads CLOCK_MONOTONIC,
        // the clock behind steady_clock on Linux, so times from the two processes can be
        // subtracted directly.
        const auto sentAt = bluez.sendTimes (address);
        // Gives messages still under way time to arrive. If any is lost the count is never reached
        // and the full wait of about 20 s passes; elapsed has been taken already, so the rate is
        // unaffected.
        waitFor ([&] { return listener.received.load() >= (int) sentAt.size(); });
        const double cpu = cpuMs() - cpuBefore;
        // Detached before the table is read below, and before the listener goes out of scope.
        central->setListener (nullptr);

        std::vector<double> lat;
        size_t lost = 0;
        for (size_t n = 0; n < sentAt.size() && n < listener.at.size(); ++n)
        {
            // A slot still at 0 is a lost message and adds no latency. Otherwise nanoseconds
            // become microseconds: sent at 5,000,000 and received at 5,250,000 gives 250.
            if (listener.at[n] == 0)
                ++lost;
            else
                lat.push_back ((double) (listener.at[n] - (int64_t) sentAt[n]) / 1000.0);
        }

        std::printf ("  %6.0f Hz: %7.1f notifications/s (%zu sent, %zu lost), latency p50 %7.1f us, p99 %7.1f us, "
                     "max %8.1f us, CPU %.1f ms per 1000\n",
                     hz, (double) lat.size() / elapsed, sentAt.size(), lost,
                     percentile (lat, 0.5), percentile (lat, 0.99), lat.empty() ? 0.0 : *std::max_element (lat.begin(), lat.end()),
                     lat.empty() ? 0.0 : cpu * 1000.0 / (double) lat.size());
    }

    /** The same stream through the BlueZ backend and the fake service on a private bus. */
    void streamThroughBlueZ (double hz, double seconds)
    {
        test::FakeBlueZ bluez;
        if (! bluez.isRunning())
        {
            std::printf ("  %6.0f Hz: no fake Bluetooth service (%s)\n", hz, bluez.getError().c_str());
            return;
        }
        // Comes before the discoverer is fetched, for the same reason as the factory in
        // Rig::connect.
        bluez.installAsFactory();
        const juce::String address = "F0:00:57:A7:E0:01";
        bluez.addRing (address, "Wave XYZ");

        GenkiWaveDiscoverer::allowRecreationForTesting();
        auto* discoverer = GenkiWaveDiscoverer::getInstance();
        auto* dm = DeviceManager::getInstance();
        juce::ValueTree node (DeviceIds::DEVICE);
        node.setProperty (DeviceIds::deviceType, DeviceTypes::genkiWave, nullptr);
        auto device = std::make_shared<GenkiWave> (node);
        dm->addCreatedDevice (device);

        // Shared by the exits that follow the device's registration, which have to undo it. The
        // order is that of the Rig destructor: manager, own reference, discoverer, then a short
        // pump for queued messages while the fake service still exists.
        auto finish = [&]
        {
            dm->destroyDevice (device->getUniqueId());
            device.reset();
            GenkiWaveDiscoverer::deleteInstance();
            pumpUntil ([] { return false; }, 20);
        };

        std::shared_ptr<DiscoveredDevice> entry;
        const auto id = test::FakeBlueZ::identifierOf (address);
        if (! pumpUntil ([&] { return (entry = discoverer->findDevice (id, DiscoveredDevice::bluetooth)) != nullptr; }, 20000))
        {
            std::printf ("  %6.0f Hz: the ring was not found\n", hz);
            finish();
            return;
        }
        device->connectToDevice (entry);
        // The fake service is asked rather than the device, so this confirms that the subscription
        // has reached the far end of the bus.
        if (! pumpUntil ([&] { return bluez.isNotifying (address, genki::Wave::characteristicUuid); }, 20000))
        {
            std::printf ("  %6.0f Hz: could not connect\n", hz);
            finish();
            return;
        }
        device->timerCallback();   // the battery answer completes the connection
        pumpUntil ([&] { return (int) device->connectionState.getValue() == 1; }, 10000);

        // Arrival time of every numbered message, taken on the device-manager thread.
        struct Arrivals : DeviceInput::Listener
        {
            // As in backendAlone, 0 marks a message that has not arrived.
            std::vector<int64_t> at = std::vector<int64_t> (maxMessages, 0);
            std::atomic<int> received { 0 };
            void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override
            {
                const auto now = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
                const auto n = (size_t) (r.value * 1048576.0f + 0.5f);
                // Counts distinct numbers only, so the wait for the last messages can compare
                // received with the number sent.
                if (n < at.size() && at[n] == 0)
                {
                    at[n] = now;
                    ++received;
                }
            }
            void deviceRemoved (int) override {}
            void deviceInputsShouldBeRebuilt() override {}
        } arrivals;

        const int tapSignal = device->findFirstInputIndex ("TapSignal");
        dm->callOnDeviceThread ([&] { device->addInputListener (tapSignal, &arrivals); });

        const auto cpuBefore = cpuMs();
        const auto start = Clock::now();
        bluez.stream (address, hz);
        pumpUntil ([] { return false; }, seconds * 1000.0);
        bluez.stream (address, 0);
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        const auto sentAt = bluez.sendTimes (address);
        // Pumps rather than sleeps, since the remaining messages still have to pass through the
        // message thread. With a lost message the wait ends after 2 s.
        pumpUntil ([&] { return arrivals.received.load() >= (int) sentAt.size(); }, 2000);
        const double cpu = cpuMs() - cpuBefore;

        juce::WaitableEvent removed;
        dm->callOnDeviceThread ([&] { device->removeListenerFromAllInputs (&arrivals); removed.signal(); });
        // The removal has to be over before arrivals goes out of scope and before finish()
        // destroys the device.
        removed.wait (5000);

        std::vector<double> lat;
        size_t lost = 0;
        for (size_t n = 0; n < sentAt.size() && n < arrivals.at.size(); ++n)
        {
            if (arrivals.at[n] == 0)
                ++lost;
            else
                lat.push_back ((double) (arrivals.at[n] - (int64_t) sentAt[n]) / 1000.0);
        }

        std::printf ("  %6.0f Hz: %7.1f messages/s delivered (%zu sent, %zu lost), latency p50 %7.1f us, p99 %7.1f us, "
                     "max %8.1f us, CPU %.1f ms per 1000\n",
                     hz, (double) lat.size() / elapsed, sentAt.size(), lost,
                     percentile (lat, 0.5), percentile (lat, 0.99), lat.empty() ? 0.0 : *std::max_element (lat.begin(), lat.end()),
                     lat.empty() ? 0.0 : cpu * 1000.0 / (double) lat.size());
        finish();
    }

    // Times 50 LED messages one after another, from the call on the device to the moment the ring
    // has the whole message.
    void ledMessage (double radioLatencyMs)
    {
        Rig rig;
        if (! rig.connect())
        {
            std::printf ("  could not connect\n");
            return;
        }
        // Raised only now, so that connecting runs without the added latency.
        rig.central->setLatencyMs (radioLatencyMs);

        std::vector<double> times;
        // 45 zeroed bytes of payload. With the 4-byte header, one byte of COBS overhead and the
        // delimiter they make 45 + 4 + 1 + 1 = 51 bytes, hence the pieces of 20, 20 and 11.
        juce::MemoryBlock pattern (45, true);
        pattern[0] = 1;
        juce::Identifier updateDisplay ("UpdateDisplay");

        for (int i = 0; i < 50; ++i)
        {
            // The next message is started once the ring's list has grown past this count, so
            // messages do not queue behind one another. One that does not arrive within 5 s enters
            // the figures with about 5000 ms.
            const auto before = rig.ring->getReceivedMessages().size();
            const auto start = Clock::now();
            // toBase64Encoding writes JUCE's own format, with the byte count in front, not
            // standard Base64; the text has to be read back with fromBase64Encoding.
            rig.device->outputValueReceived (updateDisplay, pattern.toBase64Encoding(), 1.0f);
            pumpUntil ([&] { return rig.ring->getReceivedMessages().size() > before; }, 5000);
            times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        }

        std::printf ("  radio latency %.0f ms per request: LED message (3 writes of 20/20/11) p50 %.2f ms, p99 %.2f ms\n",
                     radioLatencyMs, percentile (times, 0.5), percentile (times, 0.99));
    }
}

// The runs go strictly one after another, because each replaces the backend factory and the
// discoverer for the whole process and the CPU figures cover the whole process.
int main (int argc, char** argv)
{
    // atof gives 0 for text that is not a number, so such an argument, like any below 0.5, results
    // in runs of half a second.
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;
    juce::ScopedJuceInitialiser_GUI juce;   // this thread is the message thread

    std::printf ("Genki Wave ring: notification to device input (simulated radio, no added latency)\n");
    stream (100, seconds);
    stream (1000, seconds);

    std::printf ("Genki Wave ring: one LED message, output to ring\n");
    ledMessage (0);
    ledMessage (1);

    std::printf ("Genki Wave ring through the BlueZ backend: the fake service's signal to device input\n");
    streamThroughBlueZ (100, seconds);
    streamThroughBlueZ (1000, seconds);

    std::printf ("The BlueZ backend alone: the fake service's signal to the central's listener\n");
    backendAlone (100, seconds);
    backendAlone (1000, seconds);

    // Deleted by hand while the JUCE initialiser above is still in scope, so the manager does not
    // outlive the message system.
    DeviceManager::deleteInstance();
    return 0;
}
