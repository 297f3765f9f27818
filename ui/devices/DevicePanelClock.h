#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The wall clock the device tiles read to tell how old a device's last data is
    (milliseconds since 1970, as the drivers stamp their messages). Tests put a clock of
    their own in its place. Message thread only.
*/
namespace DevicePanelClock
{
    /** The current wall-clock time in milliseconds. */
    juce::int64 nowMillis();

    /** Replaces the clock; an empty function puts the system's clock back. */
    void setForTesting (std::function<juce::int64()> clock);
}
