// Device inputs from producer threads to a listener on the device-manager thread.
//
// Prints:
//  1. records drained per second at saturation (producers as fast as they can), and
//     how many were dropped because a queue was full;
//  2. bursts of exactly one queue's capacity: every record must arrive;
//  3. latency from setInputValue to the listener call at 12,000 values/s (two devices at
//     6,000/s each), with the plain 1 ms idle wait and with waking on input;
//  4. CPU time used by the idle device-manager thread per second of wall time.
//
// Usage: bench_DeviceInputThroughput [seconds per phase, default 3]

#include "devices/Device.h"
#include "devices/DeviceManager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Producers stamp with this and the device-manager thread subtracts, so both sides have to use
    // the same steady clock.
    juce::int64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
    }

    /** Voluntary context switches of a thread of this process (each idle wait is one). */
    long long voluntarySwitches (long tid)
    {
        auto status = juce::File ("/proc/self/task/" + juce::String (tid) + "/status").loadFileAsString();
        // Matching from the start of the line matters: the same file also has
        // "nonvoluntary_ctxt_switches:", which merely contains this text. The result is -1 if the
        // file cannot be read or has no such line.
        for (auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return -1;
    }

    // Measures whichever thread calls it, which is why the functions below run it as a job on the
    // device-manager thread.
    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    // A device with a chosen number of inputs and no user interface. One producer thread at a time
    // feeds it, and one CountingListener hears all its inputs.
    class BenchDevice : public Device
    {
    public:
        BenchDevice (juce::ValueTree tree, int numInputs) : Device ("BenchDevice", "Bench")
        {
            for (int i = 0; i < numInputs; ++i)
                addInput (inputId (i), "Input " + juce::String (i), InputKind::movement, -1);
            setValueTree (tree);
        }

        /** Drivers keep their input identifiers in static tables; so does the bench. */
        static const juce::Identifier& inputId (int i)
        {
            // Built once, on first use, in a way the language makes thread-safe, and just read
            // afterwards, so several producers may index it without a lock. It also keeps the
            // making of identifiers out of the measured loops. The index is not checked: it must
            // stay below 64, and the bench uses at most 32 inputs.
            static const std::vector<juce::Identifier> ids = []
            {
                std::vector<juce::Identifier> v;
                for (int k = 0; k < 64; ++k)
                    v.emplace_back ("in" + juce::String (k));
                return v;
            }();
            return ids[(size_t) i];
        }

        juce::String getIconName() override { return {}; }
        DeviceComponent* createDeviceComponent() override { return nullptr; }
        void outputValueReceived (juce::Identifier&, juce::var, float) override {}
        void deviceCreated() override {}
        void refreshFromTree() override {}
    };

    /** Counts records per device and checks that the sequence numbers carried as values
        arrive without gaps; optionally measures latency against recorded push times. */
    struct CountingListener : DeviceInput::Listener
    {
        void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override
        {
            const auto seq = (juce::int64) r.value;
            // If 5 is expected and 8 arrives, gaps grows by 3 and 9 is expected next. One listener
            // hears all inputs of its device, so the count runs across the inputs and not per
            // input.
            if (seq != expected)
                gaps += seq - expected;
            expected = seq + 1;
            // Atomic because the main thread reads the total while records may still be arriving;
            // the device thread's other fields are read after settle().
            received.fetch_add (1, std::memory_order_relaxed);

            // The acquire pairs with the release store in latency(), which stamps a value before
            // handing it to the device.
            if (pushTimes != nullptr && seq < (juce::int64) pushTimes->size())
                latenciesNs.push_back (nowNs() - (*pushTimes)[(size_t) seq].load (std::memory_order_acquire));
        }
        void deviceRemoved (int) override {}
        void deviceInputsShouldBeRebuilt() override {}

        std::atomic<juce::int64> received { 0 };
        juce::int64 expected = 0;   // device thread only
        juce::int64 gaps = 0;       // device thread only
        // Not owned. Null, as in the other phases, means that no latency is measured.
        std::vector<std::atomic<juce::int64>>* pushTimes = nullptr;
        std::vector<juce::int64> latenciesNs;   // device thread only
    };

    // The set-up shared by the phases that use devices: they are registered with the device
    // manager, each with its own listener, and taken out again when the rig goes out of scope.
    // devices[i] and listeners[i] belong together.
    struct Rig
    {
        Rig (int numDevices, int numInputs)
        {
            auto* dm = DeviceManager::getInstance();
            for (int i = 0; i < numDevices; ++i)
            {
                auto d = std::make_shared<BenchDevice> (juce::ValueTree (DeviceIds::DEVICE), numInputs);
                listeners.push_back (std::make_unique<CountingListener>());
                // Listeners are attached before the manager gets the device, so none is missing
                // when the first record is drained. They are held by unique_ptr, so these raw
                // pointers survive the vector's growth.
                for (int in = 0; in < numInputs; ++in)
                    d->addInputListener (in, listeners.back().get());
                dm->addCreatedDevice (d);
                devices.push_back (d);
            }
        }

        ~Rig()
        {
            auto* dm = DeviceManager::getInstance();
            // Lets queued records through first. The listeners are then detached before the
            // members are destroyed, so that no device keeps a pointer to a freed listener.
            settle();
            for (size_t i = 0; i < devices.size(); ++i)
            {
                devices[i]->removeListenerFromAllInputs (listeners[i].get());
                dm->destroyDevice (devices[i]->getUniqueId());
            }
        }

        /** Waits until two jobs in a row have run: everything queued before is through. */
        static void settle()
        {
            for (int i = 0; i < 2; ++i)
            {
                std::atomic<bool> done { false };
                // A false result means the job was not taken, so it is offered again. The job
                // writes to a local variable by reference, so this function must not go on until
                // done is set.
                while (! DeviceManager::getInstance()->callOnDeviceThread ([&] { done = true; }))
                    std::this_thread::yield();
                while (! done)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        }

        // May be called while records are still arriving, and then gives a momentary count; after
        // settle() it is final.
        juce::int64 totalReceived() const
        {
            juce::int64 n = 0;
            for (auto& l : listeners)
                n += l->received.load();
            return n;
        }

        std::vector<std::shared_ptr<BenchDevice>> devices;
        std::vector<std::unique_ptr<CountingListener>> listeners;
    };

    /** CPU seconds used so far by the device-manager thread (read in a job there). */
    double deviceThreadCpu()
    {
        std::atomic<bool> done { false };
        double cpu = 0;
        // cpu can be a plain double because it is written before the atomic done is set and read
        // after done has been seen.
        while (! DeviceManager::getInstance()->callOnDeviceThread ([&] { cpu = threadCpuSeconds(); done = true; }))
            std::this_thread::yield();
        while (! done)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        return cpu;
    }

    // Runs one producer per device without any pause, so the queues overflow by design. What was
    // dropped follows from the offered and received totals, not from the listeners' gap counts.
    void saturation (int numDevices, int numInputs, double seconds)
    {
        Rig rig (numDevices, numInputs);
        std::atomic<bool> stop { false };
        // One slot per producer, written as it ends and read after the join, so no lock is needed.
        std::vector<juce::int64> offered ((size_t) numDevices, 0);
        std::vector<std::thread> producers;

        const auto start = Clock::now();
        for (int i = 0; i < numDevices; ++i)
            producers.emplace_back ([&, i]
            {
                auto& d = *rig.devices[(size_t) i];
                juce::int64 seq = 0;
                while (! stop.load (std::memory_order_relaxed))
                {
                    d.setInputValue (BenchDevice::inputId ((int) (seq % numInputs)), (float) seq);
                    // Advances whether or not the queue had room, so seq ends as the number of
                    // values offered.
                    ++seq;
                }
                offered[(size_t) i] = seq;
            });

        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        stop = true;
        for (auto& t : producers)
            t.join();
        // Taken before settle(), so records still queued when the producers stopped are left out.
        // That gives the rate while producing; the later total includes them.
        const auto receivedAtStop = rig.totalReceived();
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        Rig::settle();

        juce::int64 totalOffered = 0;
        for (auto n : offered)
            totalOffered += n;
        const auto received = rig.totalReceived();
        // With 10,000,000 offered and 9,000,000 received, 1,000,000 were dropped, printed as
        // 10.0%.
        const auto dropped = totalOffered - received;

        std::printf ("  %d devices x %2d inputs: offered %6.2f M/s, drained %6.2f M/s (%.2f M/s while producing), "
                     "dropped %.1f%% (queue full)\n",
                     numDevices, numInputs, (double) totalOffered / elapsed * 1e-6, (double) received / elapsed * 1e-6,
                     (double) receivedAtStop / elapsed * 1e-6, 100.0 * (double) dropped / (double) juce::jmax<juce::int64> (1, totalOffered));
    }

    void bursts (int numDevices, int numInputs, int rounds)
    {
        Rig rig (numDevices, numInputs);
        // One less than the queue size is the most a queue holds at once, so a full burst into an
        // empty queue just fits.
        const int burst = Device::inputQueueSize - 1;
        juce::int64 pushed = 0;

        for (int r = 0; r < rounds; ++r)
        {
            // The threads are new in every round and joined at its end, so a device has a single
            // producer at any moment and its sequence stays in order.
            std::vector<std::thread> producers;
            for (int i = 0; i < numDevices; ++i)
                producers.emplace_back ([&, i, r]
                {
                    auto& d = *rig.devices[(size_t) i];
                    // wait until the previous burst has been drained
                    while (d.getNumQueuedInputChanges() > 0)
                        std::this_thread::yield();
                    for (int k = 0; k < burst; ++k)
                    {
                        // Carries on across rounds: with bursts of 1000, round 3 would start at
                        // 3000. The listener's gap check thus spans the whole run.
                        const juce::int64 seq = (juce::int64) r * burst + k;
                        d.setInputValue (BenchDevice::inputId (k % numInputs), (float) seq);
                    }
                });
            for (auto& t : producers)
                t.join();
            pushed += (juce::int64) numDevices * burst;
        }
        // The gap counts are plain integers owned by the device thread, so they are read after
        // everything queued is through.
        Rig::settle();

        juce::int64 gaps = 0;
        for (auto& l : rig.listeners)
            gaps += l->gaps;
        // Delivered and lost complement each other: a gap is noticed when a later record follows
        // it, while records missing at the very end show as pushed minus delivered.
        std::printf ("  %d devices, %d bursts of %d records each: pushed %lld, delivered %lld, lost %lld\n",
                     numDevices, rounds, burst, (long long) pushed, (long long) rig.totalReceived(), (long long) gaps);
    }

    void latency (bool wake, double seconds)
    {
        // The setting is static, shared by the whole process, so it is chosen before the rig
        // exists and put back to waking at the end for the phases that follow.
        DeviceManager::setWakesOnInput (wake);
        constexpr int numDevices = 2, ratePerDevice = 6000;
        const auto count = (size_t) (seconds * ratePerDevice);

        Rig rig (numDevices, 16);
        std::vector<std::vector<std::atomic<juce::int64>>> pushTimes;
        // Reserved up front because the listeners keep pointers to the inner vectors; growth of
        // the outer one would move them and leave those pointers dangling.
        pushTimes.reserve (numDevices);
        for (int i = 0; i < numDevices; ++i)
        {
            pushTimes.emplace_back (count);
            rig.listeners[(size_t) i]->pushTimes = &pushTimes.back();
            // Room for every latency in advance, so the device thread does not allocate while it
            // is being measured.
            rig.listeners[(size_t) i]->latenciesNs.reserve (count);
        }
        Rig::settle();
        const double cpuStart = deviceThreadCpu();
        const auto wallStart = Clock::now();

        std::vector<std::thread> producers;
        for (int i = 0; i < numDevices; ++i)
            producers.emplace_back ([&, i]
            {
                auto& d = *rig.devices[(size_t) i];
                // Integer division: 1,000,000,000 / 6000 gives 166,666 ns.
                const auto period = std::chrono::nanoseconds (1000000000 / ratePerDevice);
                auto due = Clock::now() + std::chrono::microseconds (i * 37);   // the two devices out of step
                for (size_t seq = 0; seq < count; ++seq)
                {
                    std::this_thread::sleep_until (due);
                    // Steps from the due time, not from the moment of waking, so delays do not add
                    // up and the average rate holds.
                    due += period;
                    // Must come before setInputValue: the listener may run at once on the other
                    // thread and look this stamp up.
                    pushTimes[(size_t) i][seq].store (nowNs(), std::memory_order_release);
                    d.setInputValue (BenchDevice::inputId ((int) (seq % 16)), (float) seq);
                }
            });
        for (auto& t : producers)
            t.join();
        Rig::settle();
        const double cpuPerSecond = (deviceThreadCpu() - cpuStart) / std::chrono::duration<double> (Clock::now() - wallStart).count();

        std::vector<juce::int64> all;
        juce::int64 gaps = 0;
        for (auto& l : rig.listeners)
        {
            all.insert (all.end(), l->latenciesNs.begin(), l->latenciesNs.end());
            gaps += l->gaps;
        }
        std::sort (all.begin(), all.end());
        // Two devices for 3 s give 36,000 latencies; p = 0.99 then picks index 35,639. The factor
        // 1e-3 turns nanoseconds into microseconds.
        auto pct = [&] (double p) { return all.empty() ? 0.0 : (double) all[(size_t) (p * (double) (all.size() - 1))] * 1e-3; };

        std::printf ("  %-22s %zu values: p50 %7.1f us, p99 %7.1f us, max %7.1f us, lost %lld; "
                     "device thread %.1f ms CPU per second\n",
                     wake ? "wake on input:" : "1 ms idle wait only:", all.size(), pct (0.5), pct (0.99),
                     all.empty() ? 0.0 : (double) all.back() * 1e-3, (long long) gaps, cpuPerSecond * 1e3);
        DeviceManager::setWakesOnInput (true);
    }

    // Measures the device-manager thread while no input is sent. CPU time is read in jobs on that
    // thread, and the number of waits from its context switches, so the cost of a single turn can
    // be worked out.
    void idleCpu (bool wake, double seconds)
    {
        DeviceManager::setWakesOnInput (wake);
        Rig rig (2, 16);   // two quiet devices
        double cpuStart = 0, cpuEnd = 0;
        long tid = 0;
        std::atomic<bool> done { false };

        // The thread id is fetched inside the job because the /proc lookup needs the id of the
        // device-manager thread, not of the caller.
        DeviceManager::getInstance()->callOnDeviceThread ([&] { cpuStart = threadCpuSeconds(); tid = (long) gettid(); done = true; });
        while (! done) std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const auto start = Clock::now();
        const auto switchesStart = voluntarySwitches (tid);

        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        // Read before the closing job is queued, so waking up for that job is not counted as an
        // idle wait.
        const auto switchesEnd = voluntarySwitches (tid);

        // Cleared before the second job is queued; otherwise the wait below would pass at once on
        // the first job's flag.
        done = false;
        DeviceManager::getInstance()->callOnDeviceThread ([&] { cpuEnd = threadCpuSeconds(); done = true; });
        while (! done) std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const double wall = std::chrono::duration<double> (Clock::now() - start).count();

        // For example, 2850 switches in 3 s are 950 waits per second. At 9.5 ms of CPU per second
        // that makes 10 us per turn.
        const double wakeups = (double) (switchesEnd - switchesStart) / wall;
        DeviceManager::setWakesOnInput (true);
        std::printf ("  %-22s %.2f ms CPU per second (%.3f%% of one core), %.0f waits per second, "
                     "%.1f us CPU per turn\n",
                     wake ? "wake on input:" : "1 ms idle wait only:", (cpuEnd - cpuStart) / wall * 1e3, (cpuEnd - cpuStart) / wall * 100.0, wakeups,
                     wakeups > 0 ? (cpuEnd - cpuStart) / wall / wakeups * 1e6 : 0.0);
    }
}

int main (int argc, char** argv)
{
    // Text that is no number reads as 0 and is raised to half a second.
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;

    juce::MessageManager::getInstance();   // this thread is the message thread

    std::printf ("Device inputs through the device-manager thread (%u hardware threads)\n",
                 std::thread::hardware_concurrency());

    std::printf ("1. Saturation\n");
    // The three loads set one, four and eight producers against the single thread that drains
    // them.
    saturation (1, 8, seconds);
    saturation (4, 8, seconds);
    saturation (8, 32, seconds);

    std::printf ("2. Bursts of one queue's capacity\n");
    bursts (4, 8, 20);

    std::printf ("3. Latency at 12,000 values/s (2 devices x 6,000/s)\n");
    latency (false, seconds);
    latency (true, seconds);

    std::printf ("4. Idle device-manager thread\n");
    {
        // For comparison: a bare thread that does nothing but 1 ms timed waits.
        juce::WaitableEvent event;
        std::atomic<bool> stop { false };
        double cpu = 0;
        // A plain counter is enough: the bare thread alone changes it, and it is read after the
        // join.
        long turns = 0;
        const auto start = Clock::now();
        std::thread bare ([&]
        {
            const double s = threadCpuSeconds();
            while (! stop)
            {
                // Nothing signals this event, so a wait ends by its timeout, and the figures show
                // what such waits cost with no device work in them.
                event.wait (1);
                ++turns;
            }
            cpu = threadCpuSeconds() - s;
        });
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        stop = true;
        bare.join();
        const double wall = std::chrono::duration<double> (Clock::now() - start).count();
        std::printf ("  %-22s %.2f ms CPU per second, %.0f waits per second, %.1f us CPU per wait\n",
                     "bare 1 ms waits:", cpu / wall * 1e3, (double) turns / wall, cpu / (double) turns * 1e6);
    }
    idleCpu (false, seconds);
    idleCpu (true, seconds);

    // Runs after the phases have destroyed their rigs, whose destructors still use the device
    // manager; the message manager goes last.
    DeviceManager::deleteInstance();
    juce::MessageManager::deleteInstance();
    return 0;
}
