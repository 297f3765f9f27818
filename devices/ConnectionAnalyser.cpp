/*
 * Turns packet arrivals into per-second link statistics. Receive threads only bump counters, time
 * intervals and sum up sequence gaps; tick() later collects those through atomics, computes rates
 * and appends to the histories. Jitter is the exception: the receive thread computes it and tick()
 * merely samples the latest value.
 */
#include "devices/ConnectionAnalyser.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

juce::int64 ConnectionClocks::steadyNanos() noexcept
{
    return (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (
        std::chrono::steady_clock::now().time_since_epoch()).count();
}

//==============================================================================
StreamAnalyser::StreamAnalyser (const juce::String& n, float rate, juce::int64 (*clock)() noexcept)
    : name (n), expectedRate (rate), now (clock != nullptr ? clock : ConnectionClocks::steadyNanos)
{
    // A rate below 1 (or none at all) would recompute on no packet: every packet then.
    const bool usable = std::isfinite (rate) && rate > 0.0f;
    // The rate is cut to a whole number of packets, 100.5 giving 100. The cap keeps the cast
    // within 32 bits, and the fallback of 1 keeps the modulo in packetReceived() from dividing by
    // zero.
    jitterPeriod = usable && rate >= 1.0f ? (uint32_t) juce::jmin (rate, 4.0e9f) : 1u;
    // Starts with the expected interval in every slot (100 Hz gives 10 ms), so early jitter values
    // compare real intervals with the nominal one until 256 have been measured.
    intervalRing.fill (usable ? 1000.0f / rate : 0.0f);
}

void StreamAnalyser::packetReceived() noexcept
{
    packetCount.fetch_add (1, std::memory_order_relaxed);
    const auto t = now();

    // Only this thread writes packetsSeen: plain loads and stores, no locked add.
    const auto seen = packetsSeen.load (std::memory_order_relaxed);

    // The first packet has no predecessor to measure from, so it only sets the time.
    if (seen != 0)
    {
        intervalRing[(size_t) intervalWriteIndex] = (float) ((double) (t - lastPacketTime) / 1000000.0);
        intervalWriteIndex = (intervalWriteIndex + 1) % 256;
    }

    lastPacketTime = t;
    packetsSeen.store (seen + 1, std::memory_order_relaxed);

    if ((seen + 1) % jitterPeriod == 0)
        recomputeJitter();
}

void StreamAnalyser::recomputeJitter() noexcept
{
    float largest = intervalRing[0];
    double sum = 0.0;

    for (auto v : intervalRing)
    {
        largest = juce::jmax (largest, v);
        sum += v;
    }

    // Largest interval over the mean interval, minus one; nothing to compare while
    // every interval is 0 (packets stamped alike, or no expected rate to start from).
    const double mean = sum * 0.00390625;
    // With 255 intervals of 10 ms and one of 20 ms the mean is about 10.04, so the jitter is 20 /
    // 10.04 - 1, about 0.99. Perfectly even packets give 0.
    const double value = mean > 0.0 && std::isfinite (mean) ? (double) largest / mean - 1.0 : 0.0;
    jitter.store ((float) value, std::memory_order_relaxed);
}

//==============================================================================
ConnectionAnalyser::ConnectionAnalyser (Device& d, ConnectionClocks c)
    : owner (d), clocks (std::move (c))
{
    if (clocks.packetNanos == nullptr)
        clocks.packetNanos = ConnectionClocks::steadyNanos;

    metrics[(size_t) ConnectionMetricId::packetRate]               = { true,  true,  0.0f,  "Packet Rate", "Hz" };
    metrics[(size_t) ConnectionMetricId::packetIntervalJitter]     = { true,  false, 50.0f, "Packet Interval Jitter", "" };
    metrics[(size_t) ConnectionMetricId::packetSequenceDivergence] = { false, true,  0.0f,  "Packet Sequence Divergence", "" };
}

ConnectionAnalyser::~ConnectionAnalyser()
{
    // Stopped here because the members the tick uses are destroyed before the Timer base.
    stopTimer();
}

std::shared_ptr<StreamAnalyser> ConnectionAnalyser::addStream (const juce::String& name, float expectedRate)
{
    auto s = std::make_shared<StreamAnalyser> (name, expectedRate, clocks.packetNanos);
    streams.push_back (s);
    return s;
}

void ConnectionAnalyser::sequenceNumberReceived (juce::int64 sequenceNumber) noexcept
{
    // Zero means no number yet; the made-up predecessor then gives a step of 0. After 7, a 10
    // gives 10 - 7 - 1 = 2.
    const auto expectedPredecessor = lastSequenceNumber != 0 ? lastSequenceNumber : sequenceNumber - 1;

    // The step is taken on the low 32 bits (a 32-bit counter that wraps steps by one);
    // its size is taken in 64 bits, so the largest step back cannot overflow.
    const auto step = (int32_t) (uint32_t) ((uint64_t) sequenceNumber - (uint64_t) expectedPredecessor - 1u);
    // A step of -2147483648 has a size one above the 32-bit maximum and is clamped to it.
    const auto divergence = juce::jmin (std::llabs ((long long) step), (long long) std::numeric_limits<int32_t>::max());

    lastSequenceNumber = sequenceNumber;
    divergenceCount.fetch_add ((juce::int64) divergence, std::memory_order_relaxed);
}

void ConnectionAnalyser::tick()
{
    const auto nowTicks = clocks.tickCounter();

    if (lastTick != 0)
    {
        const auto elapsed = (float) ((double) (nowTicks - lastTick) / (double) clocks.ticksPerSecond);
        float sum = 0.0f;

        for (auto& s : streams)
        {
            // Reading and clearing in one step leaves no gap: a packet arriving meanwhile counts
            // towards the next tick.
            const auto count = s->packetCount.exchange (0, std::memory_order_relaxed);
            // Divides by the measured time, so a late tick does not inflate the rate: 110 packets
            // in 1.1 s give 100.
            const float rate = elapsed > 0.0f ? (float) count / elapsed : 0.0f;
            s->packetRate.store (rate, std::memory_order_relaxed);
            s->rateHistory.push (rate);
            s->jitterHistory.push (s->jitter.load (std::memory_order_relaxed));
            sum += rate;
        }

        totalRate.store (sum, std::memory_order_relaxed);
        divergenceHistory.push ((float) divergenceCount.exchange (0, std::memory_order_relaxed));
        totalRateHistory.push (sum);
        // Pushed in the same tick as the histories, so equal positions mean the same second.
        timestamps.push (clocks.wallClockMillis());
    }

    lastTick = nowTicks;
}
