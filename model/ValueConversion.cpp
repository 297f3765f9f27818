/*
 * Converts tree values and floats to plain numbers without out-of-range casts. varToDouble reports
 * non-numeric values as NaN, which varToInt turns into its fallback and varToFloat passes on.
 */
#include "model/ValueConversion.h"

#include <cmath>
#include <limits>

double varToDouble (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<double> (value);

    if (value.isString())
    {
        // A blank text counts as the number 0, unlike a void value, which gives NaN.
        auto text = value.toString().trim();
        if (text.isEmpty())
            return 0.0;
        return text.getDoubleValue();
    }

    return std::numeric_limits<double>::quiet_NaN();
}

int varToInt (const juce::var& value, int fallback)
{
    if (value.isInt())
        return static_cast<int> (value);

    const double d = varToDouble (value);
    if (std::isnan (d))
        return fallback;

    // A double holds both int limits exactly, so the cast stays in range: 3e9 gives 2147483647 and
    // -2.7 gives -2.
    constexpr double lo = (double) std::numeric_limits<int>::min();
    constexpr double hi = (double) std::numeric_limits<int>::max();
    return static_cast<int> (juce::jlimit (lo, hi, std::trunc (d)));
}

int floatToIntClamped (float value, int lo, int hi, int fallback)
{
    if (std::isnan (value))
        return fallback;
    // Works in double because a float would round a limit such as 2147483647 up past int.
    return static_cast<int> (juce::jlimit ((double) lo, (double) hi, std::trunc ((double) value)));
}

float varToFloat (const juce::var& value)
{
    const double d = varToDouble (value);
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();

    return (float) juce::jlimit ((double) std::numeric_limits<float>::lowest(),
                                 (double) std::numeric_limits<float>::max(), d);
}
