#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** Three floats in the frame a device's orientation is expressed in:
    x forwards, y to the left, z up. */
struct DirectionVector
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

/** The fixed reference vectors that orientations are compared with: six axes
    (Forwards, Backwards, Left, Right, Up, Down) and 26 spatial segment centres
    (three rings of eight, raised, middle and lowered, plus the two poles).

    Built once by the constructor and only read afterwards, so one instance may be
    read from any thread. Numbers: direction 6 and segment 26 mean "none".
*/
class PointingDirections
{
public:
    static constexpr int numDirections = 6;
    static constexpr int noDirection = 6;
    static constexpr int numSegments = 26;
    static constexpr int noSegment = 26;

    /** A direction is taken when the angle to its axis is below 40 degrees,
        a segment below 20 degrees (both strict). */
    static constexpr float directionAngle = 0.6981317f;
    static constexpr float segmentAngle = 0.34906584f;

    PointingDirections();

    /** The names of the axes and segments, as the devices' direction inputs are called. */
    static juce::String getDirectionName (int direction);
    static juce::String getSegmentName (int segment);

    /** Angle in radians between a and b (single precision). A vector whose length is not
        greater than 0 (or not a number) counts as the zero vector, which is 90 degrees
        from everything. */
    static float angleBetween (const DirectionVector& a, const DirectionVector& b) noexcept;

    /** The first axis within 40 degrees of d, or noDirection. */
    int findDirection (const DirectionVector& d) const noexcept;

    /** The first segment within 20 degrees of d (the lower index where cones overlap),
        or noSegment. */
    int findSegment (const DirectionVector& d) const noexcept;

    std::vector<DirectionVector> axes;        // index = direction number
    std::vector<DirectionVector> segments;    // index = segment number

private:
    JUCE_DECLARE_NON_COPYABLE (PointingDirections)
};
