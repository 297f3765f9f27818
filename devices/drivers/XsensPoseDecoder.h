#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** The pose datagrams of the Xsens suit's streaming software and their decoding.

    A pose is 1376 bytes, little-endian: an 8-byte header, then 24-byte segment records
    (a binary16 quaternion a, b, c, d with d the scalar part, a float position x, y, z,
    four unused bytes). Records 0 .. 22 are the body segments of segmentNames(); the
    header and every later record are not read.

    Plain C++ (no framework code), so fuzz/ drives it alone.
*/
namespace XsensPose
{
    constexpr size_t datagramBytes = 1376;
    constexpr size_t headerBytes = 8;
    constexpr size_t recordBytes = 24;
    constexpr int numSegments = 24;       // the table; the last one ("Jaw") is never sent
    constexpr int numDecodedSegments = 23;

    /** The 24 body segments, index = record index. */
    const std::array<const char*, numSegments>& segmentNames();

    // Segment indices used by the decoding.
    enum Segment : int
    {
        hips = 0, neck = 9, head = 10, leftLowerArm = 15, rightLowerArm = 16, leftHand = 17, rightHand = 18
    };

    /** The device's inputs by index: nine lower-body and nine upper-body posture
        qualifiers, three position movements per segment, then the body features. */
    enum Input : int
    {
        lowerBodyPosture1 = 0,
        upperBodyPosture1 = 9,
        firstPosition = 18,                                  // + 3 * segment + axis
        handsDistance = firstPosition + 3 * numSegments,    // 90
        headAngle,
        leftHandAngle,
        rightHandAngle,
        numInputs
    };

    constexpr int numLowerBodyFeatures = 18;
    constexpr int numUpperBodyFeatures = 30;

    /** binary16 to binary32, exact for every value: normal and subnormal numbers, both
        zeros, infinities and NaN. */
    float halfToFloat (uint16_t half) noexcept;

    struct Quaternion
    {
        float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;   // w the scalar part
    };

    Quaternion conjugate (const Quaternion& q) noexcept;
    Quaternion multiply (const Quaternion& a, const Quaternion& b) noexcept;   // Hamilton product, not normalised

    /** v rotated by the inverse of q, q not normalised:
        (w^2 - |u|^2) v + 2 (u.v) u - 2 w (u x v). */
    std::array<float, 3> rotateByInverse (const std::array<float, 3>& v, const Quaternion& q) noexcept;

    /** The heading of q in degrees. */
    float heading (const Quaternion& q) noexcept;

    /** Receives what one pose sets, in the order it is set. */
    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual void setValue (int input, float value) = 0;
    };

    /** The working state of the decoding: the segments' quaternions and positions. One
        thread: the owner's receiver thread. */
    class Decoder
    {
    public:
        /** Decodes one datagram (ignored, returning false, unless it is exactly
            datagramBytes long), sets the positions, the head angle, the hands' distance
            and angles, and fills the two feature vectors. */
        bool decode (const uint8_t* data, size_t size, Sink& sink,
                     std::array<float, numLowerBodyFeatures>& lowerBody,
                     std::array<float, numUpperBodyFeatures>& upperBody);

        const std::array<float, 3>& getPosition (int segment) const noexcept  { return positions[(size_t) segment]; }

    private:
        Quaternion hipsQuaternion;
        std::array<Quaternion, numSegments> quaternions {};
        std::array<std::array<float, 3>, numSegments> positions {};
    };
}
