#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class Device;

/** The metrics a ConnectionAnalyser records, as stored in its metric table. */
enum class ConnectionMetricId : int32_t
{
    packetRate = 0,
    packetIntervalJitter = 1,
    packetSequenceDivergence = 2
};

/** How one metric is shown: per stream and/or as a device-wide "Total" curve, the
    smallest top of a graph's scale, its title and the unit appended to values. */
struct ConnectionMetricInfo
{
    bool showStreams = false;
    bool hasTotal = false;
    float minimumScale = 0.0f;
    juce::String name;
    juce::String unit;
};

/** A fixed history of Length entries, appended once a second. writeIndex is the slot
    written next, which is also the oldest entry; entries never written are 0. */
template <typename ValueType, int Length>
struct CircularBuffer
{
    static constexpr int length = Length;

    void push (ValueType v) noexcept
    {
        values[(size_t) writeIndex] = v;
        writeIndex = (writeIndex + 1) % Length;
    }

    /** The i-th oldest entry, i from 0 to Length - 1. */
    ValueType oldest (int i) const noexcept      { return values[(size_t) ((writeIndex + i) % Length)]; }

    /** The entry k seconds back from the newest (k = 0 the newest), k from 0 to Length - 1. */
    ValueType back (int k) const noexcept        { return values[(size_t) ((writeIndex + Length - 1 - k) % Length)]; }

    ValueType newest() const noexcept            { return back (0); }

    int32_t writeIndex = 0;
    std::array<ValueType, (size_t) Length> values {};
};

using History = CircularBuffer<float, 7200>;

/** The clocks an analyser reads; tests replace them. */
struct ConnectionClocks
{
    /** Monotonic nanoseconds, for packet intervals (receive threads: lock-free and
        allocation-free). */
    juce::int64 (*packetNanos)() noexcept = steadyNanos;

    /** The tick counter and its rate, for the spacing of the one-second ticks. */
    std::function<juce::int64()> tickCounter = [] { return juce::Time::getHighResolutionTicks(); };
    juce::int64 ticksPerSecond = juce::Time::getHighResolutionTicksPerSecond();

    /** Wall-clock milliseconds since 1970 (UTC), stamped on every recorded second. */
    std::function<juce::int64()> wallClockMillis = [] { return juce::Time::currentTimeMillis(); };

    static juce::int64 steadyNanos() noexcept;
};

/** One data stream of a device (orientation, flex sensors ...).

    packetReceived() runs on the one receive thread that delivers the stream: no lock,
    no allocation, one atomic increment and one clock read, and a scan of the interval
    ring once per jitterPeriod packets. The histories belong to the message thread,
    which appends to them in the analyser's tick. Shared between the device (which
    reports) and its analyser (which reads).
*/
class StreamAnalyser
{
public:
    StreamAnalyser (const juce::String& name, float expectedRate,
                    juce::int64 (*clock)() noexcept = ConnectionClocks::steadyNanos);

    /** Reports one packet of the stream (its receive thread). */
    void packetReceived() noexcept;

    const juce::String& getName() const noexcept     { return name; }
    float getExpectedRate() const noexcept           { return expectedRate; }
    /** Packets per second measured at the last tick. */
    float getRate() const noexcept                   { return packetRate.load(); }
    float getJitter() const noexcept                 { return jitter.load(); }
    /** Packets reported since the stream was made (any thread). */
    juce::int64 getNumPackets() const noexcept       { return (juce::int64) packetsSeen.load (std::memory_order_relaxed); }

    //==============================================================================
    const juce::String name;
    std::atomic<int32_t> packetCount { 0 };      // since the last tick
    std::atomic<float> packetRate { 0.0f };      // at the last tick
    History rateHistory;                         // message thread
    History jitterHistory;                       // message thread

    // The receive thread's own state.
    juce::int64 lastPacketTime = 0;              // nanoseconds
    int32_t intervalWriteIndex = 0;
    std::array<float, 256> intervalRing {};      // milliseconds
    std::atomic<uint32_t> packetsSeen { 0 };     // written by the receive thread only
    uint32_t jitterPeriod = 1;                   // never 0

    std::atomic<float> jitter { 0.0f };

private:
    void recomputeJitter() noexcept;

    const float expectedRate;
    juce::int64 (*const now)() noexcept;

    JUCE_DECLARE_NON_COPYABLE (StreamAnalyser)
};

/** The link statistics of one device: its streams' packet rates and interval jitter and
    the device's sequence divergence, recorded once a second into two-hour histories.

    Owned by its device, which adds its streams while it is being built and then starts
    the one-second tick (message thread). Receive threads report packets through the
    streams and sequence numbers through sequenceNumberReceived(); the message thread
    runs the tick and alone reads and writes the histories, which the "Connection Info"
    window and the health-check report read directly.
*/
class ConnectionAnalyser : private juce::Timer
{
public:
    static constexpr int historyLength = History::length;

    explicit ConnectionAnalyser (Device& owner, ConnectionClocks clocks = {});
    ~ConnectionAnalyser() override;

    /** A new stream, all zero; `expectedRate` packets per second sets the jitter's
        starting intervals and how often it is recomputed (every whole expected rate of
        packets, at least every packet). Only while the device is being built. */
    std::shared_ptr<StreamAnalyser> addStream (const juce::String& name, float expectedRate);

    /** Reports the sequence number a packet carried (the device's receive thread). The
        difference from the previous one plus one, taken on the low 32 bits, adds to
        the second's divergence: a gap of k adds k, a repeat 1, the first number 0. */
    void sequenceNumberReceived (juce::int64 sequenceNumber) noexcept;

    /** The one-second tick (message thread): the first only sets the reference time,
        every later one appends one entry to every history. The timer calls it. */
    void tick();

    void start (int periodMs = 1000)  { startTimer (periodMs); }
    void stop()                       { stopTimer(); }
    bool isRunning() const            { return isTimerRunning(); }

    std::vector<std::shared_ptr<StreamAnalyser>> getStreams() const   { return streams; }
    Device& getDevice() const noexcept                                { return owner; }
    const ConnectionMetricInfo& getMetric (ConnectionMetricId id) const noexcept { return metrics[(size_t) id]; }

    //==============================================================================
    // Message thread.
    CircularBuffer<juce::int64, historyLength> timestamps;     // ms since 1970; 0 = never written
    Device& owner;
    std::vector<std::shared_ptr<StreamAnalyser>> streams;
    juce::int64 lastTick = 0;
    std::array<ConnectionMetricInfo, 3> metrics;
    History totalRateHistory;
    History divergenceHistory;

    // The receive thread of the device's sequence numbers.
    juce::int64 lastSequenceNumber = 0;

    std::atomic<juce::int64> divergenceCount { 0 };
    std::atomic<float> totalRate { 0.0f };

private:
    void timerCallback() override    { tick(); }

    ConnectionClocks clocks;

    JUCE_DECLARE_NON_COPYABLE (ConnectionAnalyser)
};
