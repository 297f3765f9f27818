/*
 * Clamps a value to the input range, measures its distance from one end and scales that into the
 * output range, straight or curved. setRanges() stores the bounds and refreshes the derived
 * values. map() only reads those values, so code that writes a bound directly must call
 * updateDerivedValues() next.
 */
#include "model/RangeMapper.h"

#include <algorithm>
#include <cmath>

void RangeMapper::setRanges (float inMin, float inMax, float outMin, float outMax)
{
    InputMin = inMin;
    InputMax = inMax;
    OutputMin = outMin;
    OutputMax = outMax;
    updateDerivedValues();
}

void RangeMapper::updateDerivedValues()
{
    const float inRange = std::abs (InputMax.load() - InputMin.load());
    const float outRange = std::abs (OutputMax.load() - OutputMin.load());

    inputRange = inRange;
    outputRange = outRange;
    scale = (inRange != 0.0f) ? outRange / inRange : 1.0f;   // NaN divides as well
}

float RangeMapper::map (float x) const
{
    const float inMin = InputMin.load (std::memory_order_relaxed);
    const float inMax = InputMax.load (std::memory_order_relaxed);
    const float outMin = OutputMin.load (std::memory_order_relaxed);
    const float outMax = OutputMax.load (std::memory_order_relaxed);

    // An empty or reversed input range, or a NaN bound, ends here.
    if (! (inMax > inMin))
        return outMin;

    float c = x;
    if (std::isnan (x) || x < inMin)
        c = inMin;
    else if (inMax < x)
        c = inMax;

    float d, base;
    // A falling output is measured from the top of the input: input 0 to 10, output 100 to 0 and x
    // = 3 give d = 7, base = 0, scale = 10 and so 70.
    if (outMax > outMin) { d = c - inMin; base = outMin; }
    else                 { d = inMax - c; base = outMax; }

    const float warp = WarpFactor.load (std::memory_order_relaxed);
    float result;

    if (std::abs ((double) warp) < 0.1)
    {
        result = d * scale.load (std::memory_order_relaxed) + base;
    }
    else
    {
        // (e^(s·w) − 1) / (e^w − 1) for s in [0, 1], in double and in a form that
        // neither overflows nor loses its digits for large factors.
        const double w = warp;
        double s = (double) d / (double) inputRange.load (std::memory_order_relaxed);
        s = std::isnan (s) ? 0.0 : std::clamp (s, 0.0, 1.0);

        // For positive w the exponents here are zero or negative, so they cannot overflow; w = 3
        // and s = 0.5 give about 0.18.
        double v = (w > 0.0) ? std::exp (w * (s - 1.0)) * std::expm1 (-w * s) / std::expm1 (-w)
                             : std::expm1 (w * s) / std::expm1 (w);
        if (std::isnan (v))
            v = 0.0;

        result = (float) (v * (double) outputRange.load (std::memory_order_relaxed) + (double) base);
    }

    // Rounding (or bounds read half-way through an edit) must not leave the range.
    const float lo = std::min (outMin, outMax), hi = std::max (outMin, outMax);
    if (std::isnan (result) || result < lo)  return lo;
    if (result > hi)                         return hi;
    return result;
}
