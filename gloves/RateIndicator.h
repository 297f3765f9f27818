#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** Counts messages per named channel and, once a second, turns the counts into rates
    (messages per second) with 256-entry histories of each channel and of the total.

    Producers on any thread call count(); the measurement runs on the message thread
    (its timer starts at construction), and readers there read the rates and histories.
*/
class RateIndicator : public juce::Timer
{
public:
    static constexpr int historySize = 256;

    /** At least one channel. Without names the channels are "Rate 1", "Rate 2" ... */
    explicit RateIndicator (int numChannels, const juce::StringArray& channelNames = {});
    ~RateIndicator() override;

    /** Counts one message on a channel (any thread; lock-free). */
    void count (int channel) noexcept
    {
        if (channel >= 0 && channel < (int) channels.size())
            channels[(size_t) channel]->counter.fetch_add (1, std::memory_order_relaxed);
    }

    /** One measurement over the time since the last one (the timer calls it). */
    void timerCallback() override;

    /** One measurement at a given high-resolution tick count (tests). */
    void measureAt (juce::int64 ticks);

    int getNumChannels() const noexcept                   { return (int) channels.size(); }
    const juce::StringArray& getChannelNames() const      { return names; }
    float getRate (int channel) const;
    float getTotalRate() const noexcept                   { return totalRate; }

    /** The channel's last `historySize` rates, oldest first. */
    std::vector<float> getHistory (int channel) const;
    std::vector<float> getTotalHistory() const;

private:
    struct History
    {
        std::array<float, historySize> values {};
        uint8_t writeIndex = 0;
        void add (float v) noexcept           { values[writeIndex++] = v; }
        std::vector<float> inOrder() const;
    };

    struct Channel
    {
        std::atomic<int32_t> counter { 0 };
        float rate = 0.0f;
        History history;
    };

    std::vector<std::unique_ptr<Channel>> channels;
    float totalRate = 0.0f;
    History totalHistory;
    juce::int64 lastMeasurement = juce::Time::getHighResolutionTicks();
    juce::StringArray names;

    JUCE_DECLARE_NON_COPYABLE (RateIndicator)
};
