/*
 * Turns one pose datagram into input values and two posture feature vectors. decode reads the
 * half-precision quaternions and float positions of the segment records, expresses the positions
 * relative to the hips, and passes values to the sink as it goes. Segments are handled in index
 * order, because the head is placed from the neck of the same pose. The feature vectors are copied
 * last, from the finished positions.
 */
#include "devices/drivers/XsensPoseDecoder.h"

#include <cmath>
#include <cstring>

namespace XsensPose
{

namespace
{
    constexpr float degreesPerRadian = 57.2957763671875f;   // one unit in the last place below 180/pi

    uint16_t readU16 (const uint8_t* p) noexcept   { return (uint16_t) (p[0] | (p[1] << 8)); }

    float readFloat (const uint8_t* p) noexcept
    {
        // Putting the bytes together by shifts makes the result independent of the host's byte
        // order and of the alignment of p.
        const uint32_t bits = (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    // The order here is the feature order, three floats per segment: 6 x 3 = 18 lower-body and 10
    // x 3 = 30 upper-body features. Neck (9) and head (10) come last, as upper-body features
    // 24..26 and 27..29. The lengths must match the constants in the header, or the copy in decode
    // would leave the arrays.
    const std::array<int, 6> lowerBodySegments { 1, 2, 3, 4, 5, 6 };
    const std::array<int, 10> upperBodySegments { 11, 12, 13, 14, 15, 16, 17, 18, 9, 10 };
}

const std::array<const char*, numSegments>& segmentNames()
{
    static const std::array<const char*, numSegments> names
    {
        "Hips", "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot", "Spine",
        "Chest", "Neck", "Head", "LeftShoulder", "RightShoulder", "LeftUpperArm", "RightUpperArm", "LeftLowerArm",
        "RightLowerArm", "LeftHand", "RightHand", "LeftToes", "RightToes", "LeftEye", "RightEye", "Jaw"
    };
    return names;
}

float halfToFloat (uint16_t half) noexcept
{
    const uint32_t sign = (uint32_t) (half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    const uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;

    if (exponent == 0)
    {
        if (mantissa == 0)
        {
            bits = sign;
        }
        else
        {
            // Subnormal: mantissa x 2^-24, exact in single precision.
            const float magnitude = std::ldexp ((float) mantissa, -24);
            return sign != 0 ? -magnitude : magnitude;
        }
    }
    else if (exponent == 0x1f)
    {
        bits = sign | 0x7f800000u | (mantissa << 13);   // infinity, or NaN keeping its payload
    }
    else
    {
        // Rebiases the exponent from 15 to 127 and widens the mantissa from 10 to 23 bits. 0x3c00
        // has exponent 15, giving 127, which is 1.0.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }

    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

Quaternion conjugate (const Quaternion& q) noexcept
{
    return { -q.x, -q.y, -q.z, q.w };
}

Quaternion multiply (const Quaternion& a, const Quaternion& b) noexcept
{
    return { a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
             a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
             a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
             a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z };
}

std::array<float, 3> rotateByInverse (const std::array<float, 3>& v, const Quaternion& q) noexcept
{
    // With q not normalised, the result is scaled by the squared length of q: (0, 0, 0, 2) gives s
    // = 4 and returns 4v.
    const float uu = q.x * q.x + q.y * q.y + q.z * q.z;
    const float uv = q.x * v[0] + q.y * v[1] + q.z * v[2];
    const float s = q.w * q.w - uu;
    const std::array<float, 3> cross { q.y * v[2] - q.z * v[1], q.z * v[0] - q.x * v[2], q.x * v[1] - q.y * v[0] };

    return { s * v[0] + 2.0f * uv * q.x - 2.0f * q.w * cross[0],
             s * v[1] + 2.0f * uv * q.y - 2.0f * q.w * cross[1],
             s * v[2] + 2.0f * uv * q.z - 2.0f * q.w * cross[2] };
}

float heading (const Quaternion& q) noexcept
{
    // For a unit q, t reaches +-0.5 at the poles, where both arguments of the general atan2
    // vanish, so x and w give the angle there. Elsewhere a quarter turn about y, (0, 0.707, 0,
    // 0.707), gives atan2 (1, 0), about 90 degrees.
    const float t = q.x * q.y + q.z * q.w;
    float radians;

    if (t == 0.5f)
        radians = 2.0f * std::atan2 (q.x, q.w);
    else if (t == -0.5f)
        radians = -2.0f * std::atan2 (q.x, q.w);
    else
        radians = std::atan2 (2.0f * q.y * q.w - 2.0f * q.x * q.z, 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z);

    return radians * degreesPerRadian;
}

bool Decoder::decode (const uint8_t* data, size_t size, Sink& sink,
                      std::array<float, numLowerBodyFeatures>& lowerBody,
                      std::array<float, numUpperBodyFeatures>& upperBody)
{
    // The exact size keeps the reads below in bounds: record 22 starts at 8 + 24 x 22 = 536 and
    // its position ends at 556. A rejected datagram leaves the sink, the vectors and the stored
    // state untouched.
    if (data == nullptr || size != datagramBytes)
        return false;

    auto record = [data] (int k) { return data + headerBytes + recordBytes * (size_t) k; };

    auto quaternionOf = [&] (int k)
    {
        const auto* r = record (k);
        return Quaternion { halfToFloat (readU16 (r)), halfToFloat (readU16 (r + 2)),
                            halfToFloat (readU16 (r + 4)), halfToFloat (readU16 (r + 6)) };
    };

    auto positionOf = [&] (int k)
    {
        const auto* r = record (k) + 8;
        return std::array<float, 3> { readFloat (r), readFloat (r + 4), readFloat (r + 8) };
    };

    // Read ahead of the loop because the segments are measured from the hips; the hips themselves
    // come out at the origin.
    hipsQuaternion = quaternionOf (hips);
    const auto root = positionOf (hips);

    for (int i = 0; i < numDecodedSegments; ++i)
    {
        quaternions[(size_t) i] = quaternionOf (i);
        const auto p = positionOf (i);
        const auto relative = rotateByInverse ({ p[0] - root[0], p[1] - root[1], p[2] - root[2] }, hipsQuaternion);
        auto& out = positions[(size_t) i];
        out = { relative[0], -relative[1], relative[2] };

        if (i == head)
        {
            // The head hangs below the neck, turned as the neck is turned against the hips.
            const auto& n = positions[(size_t) neck];
            const std::array<float, 3> base { n[0], n[1] - 0.1f, n[2] };
            const auto r = multiply (conjugate (hipsQuaternion), quaternions[(size_t) neck]);
            // Not clamped: a heading of -10 degrees gives 0, 80 gives 1, and values beyond them
            // leave that range. The position set next replaces the one streamed for the head.
            sink.setValue (headAngle, (heading (conjugate (r)) + 10.0f) / 90.0f);
            out = rotateByInverse (base, r);
        }

        for (int axis = 0; axis < 3; ++axis)
            sink.setValue (firstPosition + 3 * i + axis, out[(size_t) axis]);
    }

    // A signed difference along x alone, so it can be negative.
    sink.setValue (handsDistance, positions[rightHand][0] - positions[leftHand][0]);

    // The hand's turn relative to its lower arm, so moving the whole arm does not count. A heading
    // of 90 degrees becomes 0, 0 becomes 0.5 and -90 becomes 1, again without clamping.
    const auto leftTurn = multiply (conjugate (quaternions[leftLowerArm]), quaternions[leftHand]);
    const auto rightTurn = multiply (conjugate (quaternions[rightLowerArm]), quaternions[rightHand]);
    sink.setValue (leftHandAngle, (90.0f - heading (leftTurn)) / 180.0f);
    sink.setValue (rightHandAngle, (90.0f - heading (rightTurn)) / 180.0f);

    size_t f = 0;
    for (auto s : lowerBodySegments)
        for (auto v : positions[(size_t) s])
            lowerBody[f++] = v;

    f = 0;
    for (auto s : upperBodySegments)
        for (auto v : positions[(size_t) s])
            upperBody[f++] = v;

    return true;
}

} // namespace XsensPose
