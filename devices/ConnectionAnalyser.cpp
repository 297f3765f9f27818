#include "devices/ConnectionAnalyser.h"

StreamAnalyser::StreamAnalyser (const juce::String& n, double expected)
    : name (n), expectedRate (expected)
{
}

void StreamAnalyser::packetReceived() noexcept
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double previous = lastPacketMs.exchange (now);

    if (previous > 0.0)
    {
        const double gap = now - previous;
        double longest = longestIntervalMs.load();
        while (gap > longest && ! longestIntervalMs.compare_exchange_weak (longest, gap)) {}
    }

    packets.fetch_add (1);
}

void StreamAnalyser::measure (double elapsedSeconds) noexcept
{
    const auto now = packets.load();
    rate = elapsedSeconds > 0.0 ? (double) (now - packetsAtLastMeasure) / elapsedSeconds : 0.0;
    packetsAtLastMeasure = now;
}

//==============================================================================
ConnectionAnalyser::ConnectionAnalyser (Device& d)
    : device (d)
{
}

ConnectionAnalyser::~ConnectionAnalyser()
{
    stopTimer();
}

std::shared_ptr<StreamAnalyser> ConnectionAnalyser::addStream (const juce::String& name, double expectedPacketsPerSecond)
{
    auto s = std::make_shared<StreamAnalyser> (name, expectedPacketsPerSecond);
    streams.push_back (s);
    return s;
}

void ConnectionAnalyser::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double elapsed = (now - lastMeasureMs) * 0.001;
    lastMeasureMs = now;

    for (auto& s : streams)
        s->measure (elapsed);
}
