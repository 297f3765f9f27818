/*
 * Turns atomic per-channel counters into rates at each timer tick and keeps the results in
 * fixed-size rings. A tick goes through measureAt(), which empties the counters, divides by the
 * time since lastMeasurement and then stores the new rates. Reading an out-of-range channel gives
 * 0 or an empty history.
 */
#include "gloves/RateIndicator.h"

RateIndicator::RateIndicator (int numChannels, const juce::StringArray& channelNames)
{
    jassert (numChannels >= 1);
    numChannels = juce::jmax (1, numChannels);

    for (int i = 0; i < numChannels; ++i)
    {
        channels.push_back (std::make_unique<Channel>());
        names.add (i < channelNames.size() ? channelNames[i] : "Rate " + juce::String (i + 1));
    }

    startTimer (1000);
}

RateIndicator::~RateIndicator()
{
    stopTimer();
}

void RateIndicator::timerCallback()
{
    measureAt (juce::Time::getHighResolutionTicks());
}

void RateIndicator::measureAt (juce::int64 ticks)
{
    const double elapsed = juce::Time::highResolutionTicksToSeconds (ticks - lastMeasurement);
    float total = 0.0f;

    for (auto& c : channels)
    {
        // exchange() reads and clears in one step, so a count() arriving meanwhile is not lost. 50
        // counts over 2 s give a rate of 25.
        const auto n = c->counter.exchange (0);
        c->rate = elapsed > 0.0 ? (float) (n / elapsed) : 0.0f;
        total += c->rate;
    }

    totalRate = total;
    lastMeasurement = ticks;

    for (auto& c : channels)
        c->history.add (c->rate);
    totalHistory.add (totalRate);
}

float RateIndicator::getRate (int channel) const
{
    return channel >= 0 && channel < (int) channels.size() ? channels[(size_t) channel]->rate : 0.0f;
}

std::vector<float> RateIndicator::History::inOrder() const
{
    std::vector<float> result;
    result.reserve (historySize);
    // writeIndex is the oldest slot. The uint8_t cast wraps at 256, which must equal historySize:
    // from 250, i = 6 reads slot 0.
    for (int i = 0; i < historySize; ++i)
        result.push_back (values[(size_t) (uint8_t) (writeIndex + i)]);
    return result;
}

std::vector<float> RateIndicator::getHistory (int channel) const
{
    return channel >= 0 && channel < (int) channels.size() ? channels[(size_t) channel]->history.inOrder()
                                                           : std::vector<float>();
}

std::vector<float> RateIndicator::getTotalHistory() const
{
    return totalHistory.inOrder();
}
