#pragma once

#include <atomic>

/** Places a value of an input range in an output range, linearly or along an
    exponential curve whose steepness is the warp factor.

    The message thread writes the bounds (each field is one atomic 32-bit value) and
    then calls updateDerivedValues(); the device-manager thread calls map() for every
    value. One call may see a mixture of old and new bounds, never a torn field.
*/
struct RangeMapper
{
    std::atomic<float> InputMin   { 0.0f };
    std::atomic<float> InputMax   { 0.0f };
    std::atomic<float> OutputMin  { 0.0f };
    std::atomic<float> OutputMax  { 0.0f };

    /** The curve factor as the formula uses it (owners that read a tree's "WarpFactor"
        store three times its value); below 0.1 in magnitude the mapping is linear. */
    std::atomic<float> WarpFactor { 0.0f };

    // Derived from the four bounds by updateDerivedValues().
    std::atomic<float> inputRange  { 0.0f };
    std::atomic<float> outputRange { 0.0f };
    std::atomic<float> scale       { 1.0f };

    /** Sets the four bounds and recomputes the derived values. */
    void setRanges (float inMin, float inMax, float outMin, float outMax);

    /** Recomputes inputRange, outputRange and scale from the bounds. */
    void updateDerivedValues();

    /** The mapped value; always inside the output range. */
    float map (float value) const;
};
