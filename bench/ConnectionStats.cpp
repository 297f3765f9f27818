// Connection statistics on the packet road.
//
// Prints:
//  1. nanoseconds per StreamAnalyser::packetReceived (p50 / p99 over batches of 1000
//     calls), beside a floor of one atomic add plus one steady-clock read per call,
//     measured the same way in the same run;
//  2. the same with a sequence number reported for every packet;
//  3. the cost of one one-second tick of an analyser with three streams.
//
// Usage: bench_ConnectionStats [batches, default 20000]

#include "devices/ConnectionAnalyser.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Constructing an analyser takes a Device, so this is the smallest one that will do: the
    // overrides do nothing or return nothing, and add no work of their own to the timings.
    class BenchDevice : public Device
    {
    public:
        BenchDevice() : Device ("BenchDevice", "Bench")    { setValueTree (juce::ValueTree ("DEVICE")); }

        juce::String getIconName() override { return {}; }
        DeviceComponent* createDeviceComponent() override { return nullptr; }
        void outputValueReceived (juce::Identifier&, juce::var, float) override {}
        void deviceCreated() override {}
        void refreshFromTree() override {}
    };

    // The two clock reads around a batch are spread over 1000 calls, so a read of 25 ns would add
    // 0.025 ns per call. The percentiles are therefore taken over batch means: one stall of 50 us
    // shows as 50 ns per call in its batch.
    constexpr int batch = 1000;

    /** Per-call nanoseconds of `fn`, one figure per batch of calls, sorted. */
    template <typename Fn>
    std::vector<double> measure (int batches, Fn&& fn)
    {
        std::vector<double> perCall;
        perCall.reserve ((size_t) batches);

        for (int b = 0; b < batches; ++b)
        {
            const auto start = Clock::now();
            for (int i = 0; i < batch; ++i)
                fn();
            const auto ns = std::chrono::duration<double, std::nano> (Clock::now() - start).count();
            perCall.push_back (ns / batch);
        }

        std::sort (perCall.begin(), perCall.end());
        return perCall;
    }

    // Expects ascending, non-empty input. With 20,000 figures, p = 0.5 picks index 10,000; the cap
    // at size - 1 keeps p = 1 from reaching one past the end.
    double percentile (const std::vector<double>& sorted, double p)
    {
        return sorted[(size_t) std::min ((double) sorted.size() - 1, p * (double) sorted.size())];
    }

    void print (const char* what, const std::vector<double>& sorted)
    {
        std::printf ("   %-46s p50 %6.1f ns   p99 %6.1f ns\n", what, percentile (sorted, 0.50), percentile (sorted, 0.99));
    }

    std::atomic<int> floorCounter { 0 };
    // Volatile, so that the compiler must keep the store and cannot drop the clock reading it
    // takes its value from.
    volatile juce::int64 floorSink = 0;
}

int main (int argc, char** argv)
{
    // An argument that is no number reads as 0 and becomes 100. That minimum also keeps the
    // divisions below from reaching zero: 100 batches give 10 for the warm-up and 25 per round.
    const int batches = argc > 1 ? std::max (100, std::atoi (argv[1])) : 20000;
    juce::MessageManager::getInstance();

    {
        // This block ends before the managers are deleted, so the analyser goes first, then the
        // device it was built on, while both managers still exist.
        BenchDevice device;
        ConnectionAnalyser analyser (device);
        auto stream = analyser.addStream ("Orientation", 50.0f);
        auto second = analyser.addStream ("Flex Sensors", 50.0f);
        auto third = analyser.addStream ("Gyroscope", 100.0f);

        std::printf ("1. Packet reports (%d batches of %d calls)\n", batches, batch);

        // Warm up once, then floor and report alternately, so both see the same machine.
        measure (batches / 10, [&] { stream->packetReceived(); });
        std::vector<double> floorRuns, packetRuns, sequenceRuns;
        juce::int64 sequence = 1;

        for (int round = 0; round < 4; ++round)
        {
            auto f = measure (batches / 4, []
            {
                floorCounter.fetch_add (1, std::memory_order_relaxed);
                floorSink = Clock::now().time_since_epoch().count();
            });
            auto p = measure (batches / 4, [&] { stream->packetReceived(); });
            auto s = measure (batches / 4, [&]
            {
                second->packetReceived();
                // The number rises by one per call and carries on across the rounds, so the
                // analyser is given an unbroken sequence with no gap or repeat.
                analyser.sequenceNumberReceived (sequence++);
            });
            floorRuns.insert (floorRuns.end(), f.begin(), f.end());
            packetRuns.insert (packetRuns.end(), p.begin(), p.end());
            sequenceRuns.insert (sequenceRuns.end(), s.begin(), s.end());
        }

        // Every round came back sorted, but four sorted runs joined end to end are not, and
        // percentile needs one ascending order.
        std::sort (floorRuns.begin(), floorRuns.end());
        std::sort (packetRuns.begin(), packetRuns.end());
        std::sort (sequenceRuns.begin(), sequenceRuns.end());
        print ("floor: one atomic add + one clock read", floorRuns);
        print ("packetReceived", packetRuns);
        std::printf ("2. Packet and sequence number\n");
        print ("packetReceived + sequenceNumberReceived", sequenceRuns);

        std::printf ("3. Ticks, three streams\n");
        third->packetReceived();
        // Not timed, because this tick follows the millions of reports made above, while a
        // measured one follows a single packet.
        analyser.tick();
        const int ticks = 20000;
        std::vector<double> tickNs;
        for (int i = 0; i < ticks; ++i)
        {
            // One fresh packet before the clock starts, so the tick has something new on one
            // stream and silence on the other two.
            stream->packetReceived();
            const auto start = Clock::now();
            analyser.tick();
            tickNs.push_back (std::chrono::duration<double, std::nano> (Clock::now() - start).count());
        }
        std::sort (tickNs.begin(), tickNs.end());
        std::printf ("   %-46s p50 %6.1f ns   p99 %6.1f ns\n", "tick", percentile (tickNs, 0.5), percentile (tickNs, 0.99));
    }

    // The device manager is deleted while the message manager still exists.
    DeviceManager::deleteInstance();
    juce::MessageManager::deleteInstance();
    return 0;
}
