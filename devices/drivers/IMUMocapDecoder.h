#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** What the IMU motion-capture stream says and how one datagram becomes input values.

    Plain C++ (no framework code), so fuzz/ drives it alone: IMUMocap owns one decoder
    on its receiver thread and turns what it reports into device inputs.
*/
namespace IMUMocapStream
{
    /** The device's inputs, in the order they are added (the input index). */
    enum Input : int
    {
        leftForearmPitch, leftForearmRoll, leftForearmYaw,
        rightForearmPitch, rightForearmRoll, rightForearmYaw,
        leftHandReach, leftHandDistanceNear, leftHandDistanceFar,
        rightHandReach, rightHandDistanceNear, rightHandDistanceFar,
        leftHandForwards, leftHandBackwards, leftHandLeft, leftHandRight, leftHandUp, leftHandDown,
        rightHandForwards, rightHandBackwards, rightHandLeft, rightHandRight, rightHandUp, rightHandDown,
        leftHandHeight, leftHandHeightLow, leftHandHeightHigh,
        rightHandHeight, rightHandHeightLow, rightHandHeightHigh,
        headTiltUpDown, headTiltRightLeft, headTurn, headTurnRegion1, headTurnRegion2, headTurnRegion3,
        torsoAlpha, torsoBeta, torsoGamma,
        leftShoulderAlpha, leftShoulderBeta, leftShoulderGamma,
        leftShoulderRaiseRegion1, leftShoulderRaiseRegion2, leftShoulderRaiseRegion3,
        rightShoulderAlpha, rightShoulderBeta, rightShoulderGamma,
        rightShoulderRaiseRegion1, rightShoulderRaiseRegion2, rightShoulderRaiseRegion3,
        leftElbowAlpha, leftElbowGamma, leftElbowRegion1, leftElbowRegion2,
        rightElbowAlpha, rightElbowGamma, rightElbowRegion1, rightElbowRegion2,
        leftHandX, leftHandY, leftHandZ,
        rightHandX, rightHandY, rightHandZ,
        handsDistance,
        upperBodyPosture1,
        numInputs = upperBodyPosture1 + 9
    };

    /** One row of the input table: identifier, display name, kind (2 qualifier,
        3 movement) and input set. */
    struct InputInfo
    {
        const char* identifier;
        const char* displayName;
        int kind;
        int inputSet;
    };

    /** The input table, index = Input. The posture rows carry the default names. */
    const std::array<InputInfo, numInputs>& inputTable();

    /** The input-set names, index = set. */
    const std::array<const char*, 16>& inputSetNames();

    constexpr int numFeatures = 16;
    constexpr int maxDatagramBytes = 65535;

    /** Nesting deeper than this is refused before the text is parsed. */
    constexpr int maxNesting = 32;

    /** True when the text's arrays and objects nest deeper than `limit` (brackets inside
        strings do not count). */
    bool nestsDeeperThan (const char* text, size_t size, int limit) noexcept;

    //==============================================================================
    /** Maps a value onto one of `count` equal regions with hysteresis. */
    struct SteppedQuantiser
    {
        float min, max, step;
        int count;
        float hysteresis;
        int current = -1;

        /** The region of v (0 .. count - 1), stored as the current one. A value that is
            not a number keeps the current region (the first one before any). */
        int quantise (float v) noexcept;
    };

    struct Vector3
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };

    /** Receives what one datagram sets, in the order it is set. */
    class Sink
    {
    public:
        virtual ~Sink() = default;
        /** The datagram is a JSON object: called once, before any value is set. */
        virtual void datagramAccepted() {}
        virtual void setMovement (Input input, float value) = 0;
        virtual void setQualifier (Input input, bool on) = 0;
    };

    /** Turns datagrams into input values. One thread: the owner's receiver thread. The
        quantisers' regions and the current directions live as long as the decoder. */
    class Decoder
    {
    public:
        /** `axes`: the six pointing axes Forwards, Backwards, Left, Right, Up, Down. */
        explicit Decoder (const std::array<Vector3, 6>& axes);

        /** Handles one datagram. Returns false, having set nothing, when it is not a JSON
            object (or nests too deeply to be parsed safely). Otherwise sets the values of
            every key it knows and fills `features`: the posture features of the upper
            body in the fixed order neck, torso, left and right shoulder, left and right
            elbow, left and right hand position, whatever order the keys came in. It
            holds numFeatures values only when all eight of those keys were present. */
        bool handle (const char* data, size_t size, Sink& sink, std::vector<float>& features);

        static constexpr int noDirection = 6;
        int getLeftDirection() const noexcept   { return leftDirection; }
        int getRightDirection() const noexcept  { return rightDirection; }

        /** The nine quantisers: left elbow, right elbow, head turn, left reach, right
            reach, left height, right height, left shoulder, right shoulder. */
        std::array<SteppedQuantiser, 9> quantisers;

    private:
        void updateDirection (const Vector3& v, int& current, Input first, Sink& sink);

        std::array<Vector3, 6> axes;
        int leftDirection = noDirection;
        int rightDirection = noDirection;
    };
}
