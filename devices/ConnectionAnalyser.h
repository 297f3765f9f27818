#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class Device;

/** The packet count of one named stream of a device (orientation, flex sensors ...).
    packetReceived() is atomic and allocation-free, for the receiving thread; the rest
    is read from the message thread. */
class StreamAnalyser
{
public:
    StreamAnalyser (const juce::String& name, double expectedPacketsPerSecond);

    /** Counts one packet and records the interval since the previous one. */
    void packetReceived() noexcept;

    const juce::String& getName() const noexcept          { return name; }
    double getExpectedRate() const noexcept               { return expectedRate; }
    juce::int64 getNumPackets() const noexcept            { return packets.load(); }
    /** The longest gap between two packets so far, in milliseconds (0 before two arrived). */
    double getLongestIntervalMs() const noexcept          { return longestIntervalMs.load(); }
    /** Packets per second over the last measurement period (message thread). */
    double getRate() const noexcept                       { return rate.load(); }

    /** Turns the packets counted since the last call into a rate. */
    void measure (double elapsedSeconds) noexcept;

private:
    const juce::String name;
    const double expectedRate;
    std::atomic<juce::int64> packets { 0 };
    std::atomic<double> lastPacketMs { 0.0 };
    std::atomic<double> longestIntervalMs { 0.0 };
    std::atomic<double> rate { 0.0 };
    juce::int64 packetsAtLastMeasure = 0;
};

/** The link statistics of one device: its streams, measured by a timer that the owner
    starts (message thread). The owner keeps the streams it adds. */
class ConnectionAnalyser : private juce::Timer
{
public:
    explicit ConnectionAnalyser (Device& device);
    ~ConnectionAnalyser() override;

    std::shared_ptr<StreamAnalyser> addStream (const juce::String& name, double expectedPacketsPerSecond);

    void start (int periodMs)      { startTimer (periodMs); }
    void stop()                    { stopTimer(); }
    bool isRunning() const         { return isTimerRunning(); }

    std::vector<std::shared_ptr<StreamAnalyser>> getStreams() const   { return streams; }
    Device& getDevice() const noexcept                                { return device; }

private:
    void timerCallback() override;

    Device& device;
    std::vector<std::shared_ptr<StreamAnalyser>> streams;
    double lastMeasureMs = juce::Time::getMillisecondCounterHiRes();

    JUCE_DECLARE_NON_COPYABLE (ConnectionAnalyser)
};
