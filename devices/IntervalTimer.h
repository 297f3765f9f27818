#pragma once

#include <juce_core/juce_core.h>

/** A periodic callback serviced by the device-manager thread.

    Register it with DeviceManager::addIntervalTimer (on the device-manager thread). The
    first tick comes one period after the timer was first serviced; a tick that returns
    true finishes the timer, which is then removed and released in the same turn. An owner
    may also set `finished` to cancel it (it is removed at the next cleanUpTimers).
*/
class IntervalTimer
{
public:
    IntervalTimer() = default;
    explicit IntervalTimer (int periodMs) : intervalMs (periodMs) {}
    virtual ~IntervalTimer() = default;

    /** The callback; returns true when the timer is finished. */
    virtual bool tick() = 0;

    bool finished = false;
    int intervalMs = 0;
    juce::uint32 lastCallMs = 0;   // 32-bit millisecond counter of the last call, 0 = not started

    JUCE_DECLARE_NON_COPYABLE (IntervalTimer)
};
