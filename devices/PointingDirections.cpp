/*
 * Sorts a 3D vector into one of a fixed set of reference directions or segments. The constructor
 * fills two tables of unit vectors; the find methods walk a table in index order and return the
 * first entry whose angle to the input, from angleBetween, is inside a fixed cone. One number
 * indexes both a vector and its name, so the tables and name arrays must keep the same order.
 */
#include "devices/PointingDirections.h"

#include <algorithm>
#include <cmath>

namespace
{
    const char* const directionNames[] { "Forwards", "Backwards", "Left", "Right", "Up", "Down" };

    const char* const segmentNames[]
    {
        "RaisedForwards", "RaisedLeftForwards", "RaisedLeft", "RaisedLeftBackwards",
        "RaisedBackwards", "RaisedRightBackwards", "RaisedRight", "RaisedRightForwards",
        "MiddleForwards", "MiddleLeftForwards", "MiddleLeft", "MiddleLeftBackwards",
        "MiddleBackwards", "MiddleRightBackwards", "MiddleRight", "MiddleRightForwards",
        "LoweredForwards", "LoweredLeftForwards", "LoweredLeft", "LoweredLeftBackwards",
        "LoweredBackwards", "LoweredRightBackwards", "LoweredRight", "LoweredRightForwards",
        "Top", "Bottom"
    };

    float length (const DirectionVector& v) noexcept
    {
        return std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
    }

    DirectionVector normalised (const DirectionVector& v) noexcept
    {
        auto len = length (v);

        if (! (len > 0.0f))   // also catches NaN
            return {};

        return { v.x / len, v.y / len, v.z / len };
    }
}

PointingDirections::PointingDirections()
{
    axes = { { 1.0f, 0.0f, 0.0f }, { -1.0f, 0.0f, 0.0f },
             { 0.0f, 1.0f, 0.0f }, { 0.0f, -1.0f, 0.0f },
             { 0.0f, 0.0f, 1.0f }, { 0.0f, 0.0f, -1.0f } };

    // Three rings of eight, counter-clockwise from forwards seen from above
    // (forwards, left-forwards, left ...), then the two poles.
    const float c = 0.70710677f;
    segments.resize ((size_t) numSegments);

    for (int k = 0; k < 8; ++k)
    {
        // Each step turns 45 degrees: k = 1 gives cosA = sinA = 0.707, so entry 9 becomes (0.707,
        // 0.707, 0), named MiddleLeftForwards.
        const float a = (float) k * 3.1415927f * 0.25f;
        const float cosA = std::cos (a), sinA = std::sin (a);

        // The factor c on all three parts keeps the raised and lowered centres at length 1, 45
        // degrees above or below the horizontal.
        segments[(size_t) k]      = { c * cosA, c * sinA, c };
        segments[(size_t) k + 8]  = { cosA, sinA, 0.0f };
        segments[(size_t) k + 16] = { c * cosA, c * sinA, -c };
    }

    segments[24] = { 0.0f, 0.0f, 1.0f };
    segments[25] = { 0.0f, 0.0f, -1.0f };
}

juce::String PointingDirections::getDirectionName (int direction)
{
    return juce::isPositiveAndBelow (direction, numDirections) ? juce::String (directionNames[direction]) : juce::String();
}

juce::String PointingDirections::getSegmentName (int segment)
{
    return juce::isPositiveAndBelow (segment, numSegments) ? juce::String (segmentNames[segment]) : juce::String();
}

float PointingDirections::angleBetween (const DirectionVector& a, const DirectionVector& b) noexcept
{
    auto na = normalised (a);
    auto nb = normalised (b);
    // Rounding can push this dot product slightly beyond 1 or -1, where acos would return NaN,
    // hence the clamping below.
    auto cosine = na.x * nb.x + na.y * nb.y + na.z * nb.z;

    // NaN stays NaN and so matches no cone.
    if (cosine > 1.0f)   cosine = 1.0f;
    if (cosine < -1.0f)  cosine = -1.0f;

    return std::acos (cosine);
}

int PointingDirections::findDirection (const DirectionVector& d) const noexcept
{
    // The axes are at least 90 degrees apart, so 40 degree cones cannot overlap. A vector midway
    // between Forwards and Up is 45 degrees from both and gets noDirection.
    for (int i = 0; i < numDirections; ++i)
        if (angleBetween (axes[(size_t) i], d) < directionAngle)
            return i;

    return noDirection;
}

int PointingDirections::findSegment (const DirectionVector& d) const noexcept
{
    // Neighbours in the raised and lowered rings are only about 31 degrees apart, so their cones
    // overlap and table order decides.
    for (int i = 0; i < numSegments; ++i)
        if (angleBetween (segments[(size_t) i], d) < segmentAngle)
            return i;

    return noSegment;
}
