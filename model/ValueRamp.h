#pragma once

#include "devices/IntervalTimer.h"

#include <functional>

/** Equality as the ramps need it: non-finite values only when exactly equal; otherwise
    a difference of at most the smallest normal float, or of at most float epsilon times
    the larger magnitude. */
bool approximatelyEqualFloat (float a, float b) noexcept;

/** Glides a value from a start to an end in 10 ms steps on the device-manager thread:
    n − 1 intermediate values, then exactly the end value; a ramp whose ends are equal
    delivers the end value once. Hand it to DeviceManager::addIntervalTimer after setting
    the callback. */
class ValueRamp : public IntervalTimer
{
public:
    ValueRamp (float startValue, float endValue, int durationMs);
    ~ValueRamp() override = default;

    bool tick() override;

    std::function<void (float)> callback;
    float currentValue;
    float targetValue;
    int stepsLeft = 0;
    float increment = 0.0f;

    static constexpr int stepMs = 10;
};

/** Calls back with 0, 1, ... count − 1, one every 250 ms, on the device-manager thread. */
class EventSequenceTimer : public IntervalTimer
{
public:
    explicit EventSequenceTimer (int count);
    ~EventSequenceTimer() override = default;

    bool tick() override;

    std::function<void (int)> callback;
    int count;
    int index = 0;

    static constexpr int periodMs = 250;
};
