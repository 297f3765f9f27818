/*
 * Drives timed sequences one tick at a time: a gliding value or a running index. Each tick reports
 * through the callback, if set, and returns true when the sequence is finished.
 */
#include "model/ValueRamp.h"

#include <cmath>
#include <limits>

bool approximatelyEqualFloat (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const float diff = std::abs (a - b);
    // The absolute test covers values near zero, where the relative tolerance shrinks to almost
    // nothing.
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

ValueRamp::ValueRamp (float startValue, float endValue, int durationMs)
    : IntervalTimer (stepMs),
      currentValue (startValue),
      targetValue (startValue)
{
    // Fractions of a step are dropped: 95 ms gives 9 steps, and anything under 20 ms gives one.
    // Gliding from 0 to 1 over 50 ms adds 0.2 per tick.
    int steps = (int) ((float) durationMs / 10.0f);
    if (steps < 2)
        steps = 1;

    if (! approximatelyEqualFloat (startValue, endValue))
    {
        targetValue = endValue;
        stepsLeft = steps;
        increment = (endValue - startValue) / (float) steps;
    }
}

bool ValueRamp::tick()
{
    float value;

    if (stepsLeft < 1)
    {
        value = targetValue;
    }
    else if (--stepsLeft == 0)
    {
        // The last step assigns the target itself, since repeated additions gather rounding error.
        currentValue = targetValue;
        value = targetValue;
    }
    else
    {
        currentValue += increment;
        value = currentValue;
    }

    if (callback)
        callback (value);

    return stepsLeft < 1;
}

EventSequenceTimer::EventSequenceTimer (int numEvents)
    : IntervalTimer (periodMs),
      count (numEvents)
{
}

bool EventSequenceTimer::tick()
{
    if (callback)
        callback (index);

    ++index;
    return index >= count;
}
