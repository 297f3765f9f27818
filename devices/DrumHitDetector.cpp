/*
 * Runs a two-state machine, idle or capturing: process() counts down the hold-off, stores samples
 * in a ring while a hit lasts, then has endHit() return the peak and clear the capture.
 */
#include "devices/DrumHitDetector.h"

#include <cmath>
#include <limits>

DrumHitDetector::DrumHitDetector (float thresholdToUse, float holdOffTimeToUse) noexcept
    : threshold (thresholdToUse), level (thresholdToUse), holdOffTime (holdOffTimeToUse)
{
}

int DrumHitDetector::getHoldOffSamples() const noexcept
{
    auto samplesToHold = holdOffTime * 0.02f;

    if (! (samplesToHold > 0.0f))
        return 0;

    // The limit rounds up to 2^31 as a float, which an int cannot hold, so equality is clamped
    // too.
    if (samplesToHold >= (float) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    return (int) std::nearbyint (samplesToHold);   // default rounding: halves to even
}

void DrumHitDetector::store (float x) noexcept
{
    samples[sampleCount] = x;
    ++sampleCount;   // an 8-bit position: wraps from 255 to 0
}

float DrumHitDetector::endHit() noexcept
{
    const bool troughs = threshold < 0.0f;
    float peak = samples[0];

    // Scans the whole ring because the write position is never reset; unused slots hold 0, which
    // cannot beat a captured sample.
    for (auto s : samples)
        peak = troughs ? (s < peak ? s : peak) : (s > peak ? s : peak);

    capturing = false;
    level = threshold;

    for (auto& s : samples)
        s = 0.0f;

    holdOffCounter = getHoldOffSamples();
    return std::abs (peak);
}

float DrumHitDetector::process (float x) noexcept
{
    if (holdOffCounter > 0)
        --holdOffCounter;

    const int c = holdOffCounter;
    const bool troughs = threshold < 0.0f;
    auto beyond = [troughs] (float value, float limit) { return troughs ? value < limit : value > limit; };

    if (! capturing)
    {
        if (! beyond (x, threshold))
            return 0.0f;

        if (c != 0)
        {
            holdOffCounter = getHoldOffSamples();
            return 0.0f;
        }

        capturing = true;
        store (x);
        return 0.0f;
    }

    // During a hit the end level only moves outwards, to 200 behind a new extreme: with threshold
    // 100, the samples 150, 500, 290 raise it to 300, and 290 ends the hit with 500.
    if (troughs)
    {
        if (x < level - hysteresis)
            level = x + hysteresis;
    }
    else if (x > level + hysteresis)
    {
        level = x - hysteresis;
    }

    if (! beyond (x, level))
        return endHit();

    store (x);
    return 0.0f;
}
