#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Runs a task a given number of times from its timer, then stops. Set `task` and
    `remainingRuns`, then start the timer with the interval. Message thread. */
class RepeatedTask : public juce::Timer
{
public:
    RepeatedTask() = default;
    ~RepeatedTask() override    { stopTimer(); }

    void timerCallback() override
    {
        if (task)
            task();

        if (remainingRuns-- <= 1)
            stopTimer();
    }

    std::function<void()> task;
    int remainingRuns = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (RepeatedTask)
};
