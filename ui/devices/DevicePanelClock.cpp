/*
 * Holds one replaceable clock function and reads the system time while that function is empty.
 */
#include "ui/devices/DevicePanelClock.h"

namespace DevicePanelClock
{

namespace
{
    std::function<juce::int64()>& replacement()
    {
        // Made on first use, so static initialisation order does not matter.
        static std::function<juce::int64()> clock;
        return clock;
    }
}

juce::int64 nowMillis()
{
    if (auto& clock = replacement())
        return clock();

    return juce::Time::currentTimeMillis();
}

void setForTesting (std::function<juce::int64()> clock)
{
    replacement() = std::move (clock);
}

} // namespace DevicePanelClock
