/*
 * Turns one JSON datagram into movement values, on/off qualifiers and a posture feature vector.
 * Decoder::handle filters and parses the text, then walks its keys in the sender's order and hands
 * each known one to a lambda that scales the value, reports it to the Sink and, where the input
 * has regions, asks a SteppedQuantiser which one is on. Regions and pointing directions persist
 * between datagrams, so equal values can give different qualifiers depending on what came before.
 * The lambdas reach neighbouring inputs by adding to an Input, so the enum, the input table and
 * the quantiser rows must keep matching orders.
 */
#include "devices/drivers/IMUMocapDecoder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace IMUMocapStream
{

namespace
{
    using Json = nlohmann::ordered_json;

    constexpr float degreesPerRadian = 57.2957763671875f;   // one unit in the last place below 180/pi
    constexpr float directionAngle = 0.6981317f;            // 40 degrees

    /** A JSON value as a number: numbers as they are, true 1, numeric text read from its
        start, everything else 0. */
    float toFloat (const Json& v)
    {
        // Stays 0 for null, arrays and objects. Text is read as far as it is numeric, so "12abc"
        // gives 12 and "abc" gives 0.
        double d = 0.0;

        if (v.is_number())
            d = v.get<double>();
        else if (v.is_boolean())
            d = v.get<bool>() ? 1.0 : 0.0;
        else if (v.is_string())
            d = std::strtod (v.get_ref<const std::string&>().c_str(), nullptr);

        // Text such as "nan" can get here, so callers must cope with a float that is not a number.
        if (std::isnan (d))
            return std::numeric_limits<float>::quiet_NaN();
        // Converting a double beyond the float range is undefined in C++, so the overflow is
        // turned into infinity by hand: 1e39 becomes +infinity here and -1e39 becomes -infinity
        // below.
        if (d > FLT_MAX)
            return std::numeric_limits<float>::infinity();
        if (d < -FLT_MAX)
            return -std::numeric_limits<float>::infinity();
        return (float) d;
    }

    float member (const Json& object, const char* key)
    {
        // A missing key counts as 0. For a joint angle that is the middle of the range, since (0 +
        // 180) / 360 = 0.5.
        auto it = object.find (key);
        return it != object.end() ? toFloat (*it) : 0.0f;
    }

    /** A joint's mapped angles: alpha and gamma over 360 degrees, beta over 180; all 0
        when the joint is not an object. */
    struct Joint
    {
        float alpha = 0.0f, beta = 0.0f, gamma = 0.0f;
    };

    Joint readJoint (const Json& v)
    {
        // A joint that is no object maps to 0, the bottom of the range, whereas an empty object
        // maps to 0.5 for each angle.
        if (! v.is_object())
            return {};

        // Degrees become fractions: alpha 90 gives 270 / 360 = 0.75 and beta 45 gives 135 / 180 =
        // 0.75. Nothing is clamped, so alpha 270 gives 1.25.
        return { (member (v, "alpha") + 180.0f) / 360.0f,
                 (member (v, "beta") + 90.0f) / 180.0f,
                 (member (v, "gamma") + 180.0f) / 360.0f };
    }

    /** Exactly `count` numbers, or all zeros. */
    template <size_t count>
    std::array<float, count> readArray (const Json& v, std::array<float, count> fallback)
    {
        // A wrong type or length yields the caller's fallback, which is zeros for a hand position
        // but (1, 0, 0, 0) for a glove, the quaternion of no rotation.
        if (! v.is_array() || v.size() != count)
            return fallback;

        std::array<float, count> result {};
        // Elements go through toFloat, so a null inside an array of the right length becomes 0
        // instead of triggering the fallback.
        for (size_t i = 0; i < count; ++i)
            result[i] = toFloat (v[i]);
        return result;
    }

    // Writes the whole group, off values included, so the previously active region is cleared.
    // Region 2 of 3 writes off, off, on. The group's inputs must be consecutive in Input.
    void writeRegions (Sink& sink, Input first, int count, int region)
    {
        for (int i = 0; i < count; ++i)
            sink.setQualifier ((Input) (first + i), i == region);
    }

    // Indices of the quantisers.
    enum { leftElbowQ, rightElbowQ, headTurnQ, leftReachQ, rightReachQ, leftHeightQ, rightHeightQ,
           // These values index the rows built in the Decoder constructor, so the two orders must
           // change together.
           leftShoulderQ, rightShoulderQ };

    // Slots of the posture features, in their fixed order.
    enum { neckF, torsoF, leftShoulderF, rightShoulderF, leftElbowF, rightElbowF, leftHandF, rightHandF, numSlots };
    // Leading values of each slot that become features. They add up to 2 + 2 + 2 + 2 + 1 + 1 + 3 +
    // 3 = 16, which must stay equal to numFeatures.
    constexpr int slotSizes[numSlots] = { 2, 2, 2, 2, 1, 1, 3, 3 };
}

//==============================================================================
const std::array<InputInfo, numInputs>& inputTable()
{
    // Row n describes the Input with value n, and the last number of a row indexes
    // inputSetNames(). A forgotten row would still compile and leave null names at the end of the
    // array, so insert rows and enum entries together.
    static const std::array<InputInfo, numInputs> table
    {{
        { "LeftForearmPitch", "Left Forearm Pitch", 3, 0 },
        { "LeftForearmRoll", "Left Forearm Roll", 3, 0 },
        { "LeftForearmYaw", "Left Forearm Yaw", 3, 0 },
        { "RightForearmPitch", "Right Forearm Pitch", 3, 1 },
        { "RightForearmRoll", "Right Forearm Roll", 3, 1 },
        { "RightForearmYaw", "Right Forearm Yaw", 3, 1 },
        { "LeftHandReach", "Left Hand Reach", 3, 2 },
        { "leftHandDistanceNear", "Left Hand Reach Near", 2, 2 },
        { "leftHandDistanceFar", "Left Hand Reach Far", 2, 2 },
        { "RightHandReach", "Right Hand Reach", 3, 2 },
        { "rightHandDistanceNear", "Right Hand Reach Near", 2, 2 },
        { "rightHandDistanceFar", "Right Hand Reach Far", 2, 2 },
        { "Left Hand Forwards", "Left Hand Forwards", 2, 3 },
        { "Left Hand Backwards", "Left Hand Backwards", 2, 3 },
        { "Left Hand Left", "Left Hand Left", 2, 3 },
        { "Left Hand Right", "Left Hand Right", 2, 3 },
        { "Left Hand Up", "Left Hand Up", 2, 3 },
        { "Left Hand Down", "Left Hand Down", 2, 3 },
        { "Right Hand Forwards", "Right Hand Forwards", 2, 4 },
        { "Right Hand Backwards", "Right Hand Backwards", 2, 4 },
        { "Right Hand Left", "Right Hand Left", 2, 4 },
        { "Right Hand Right", "Right Hand Right", 2, 4 },
        { "Right Hand Up", "Right Hand Up", 2, 4 },
        { "Right Hand Down", "Right Hand Down", 2, 4 },
        { "LeftHandHeight", "Left Hand Height", 3, 5 },
        { "LeftHandHeightLow", "Left Hand Height Low", 2, 5 },
        { "LeftHandHeightHigh", "Left Hand Height High", 2, 5 },
        { "RightHandHeight", "Right Hand Height", 3, 5 },
        { "RightHandHeightLow", "Right Hand Height Low", 2, 5 },
        { "RightHandHeightHigh", "Right Hand Height High", 2, 5 },
        { "HeadTiltUpDown", "Head Tilt Up/Down", 3, 6 },
        { "HeadTiltRightLeft", "Head Tilt Right/Left", 3, 6 },
        { "HeadTurn", "Head Turn", 3, 6 },
        { "HeadTurnRegion1", "Head Turn Region 1", 2, 6 },
        { "HeadTurnRegion2", "Head Turn Region 2", 2, 6 },
        { "HeadTurnRegion3", "Head Turn Region 3", 2, 6 },
        { "TorsoAlpha", "Torso Alpha", 3, 7 },
        { "TorsoBeta", "Torso Beta", 3, 7 },
        { "TorsoGamma", "Torso Gamma", 3, 7 },
        { "LeftShoulderAlpha", "Left Shoulder Alpha", 3, 8 },
        { "LeftShoulderBeta", "Left Shoulder Beta", 3, 8 },
        { "LeftShoulderGamma", "Left Shoulder Gamma", 3, 8 },
        { "LeftShoulderRaiseRegion1", "Left Sholder Raise Region 1", 2, 8 },   // "Sholder": so spelled
        { "LeftShoulderRaiseRegion2", "Left Sholder Raise Region 2", 2, 8 },
        { "LeftShoulderRaiseRegion3", "Left Sholder Raise Region 3", 2, 8 },
        { "RightShoulderAlpha", "Right Shoulder Alpha", 3, 9 },
        { "RightShoulderBeta", "Right Shoulder Beta", 3, 9 },
        { "RightShoulderGamma", "Right Shoulder Gamma", 3, 9 },
        { "RightShoulderRaiseRegion1", "Right Sholder Raise Region 1", 2, 9 },
        { "RightShoulderRaiseRegion2", "Right Sholder Raise Region 2", 2, 9 },
        { "RightShoulderRaiseRegion3", "Right Sholder Raise Region 3", 2, 9 },
        { "LeftElbowAlpha", "Left Elbow Alpha", 3, 10 },
        { "LeftElbowGamma", "Left Elbow Gamma", 3, 10 },
        { "LeftElbowRegion1", "Left Elbow Alpha Region 1", 2, 10 },
        { "LeftElbowRegion2", "Left Elbow Alpha Region 2", 2, 10 },
        { "RightElbowAlpha", "Right Elbow Alpha", 3, 11 },
        { "RightElbowGamma", "Right Elbow Gamma", 3, 11 },
        { "RightElbowRegion1", "Right Elbow Alpha Region 1", 2, 11 },
        { "RightElbowRegion2", "Right Elbow Alpha Region 2", 2, 11 },
        { "LeftHandX", "Left Hand X", 3, 12 },
        { "LeftHandY", "Left Hand Y", 3, 12 },
        { "LeftHandZ", "Left Hand Z", 3, 12 },
        { "RightHandX", "Right Hand X", 3, 13 },
        { "RightHandY", "Right Hand Y", 3, 13 },
        { "RightHandZ", "Right Hand Z", 3, 13 },
        { "HandsDistance", "Hands Distance", 3, 14 },
        { "UpperBodyPosture1", "Posture 1", 2, 15 },
        { "UpperBodyPosture2", "Posture 2", 2, 15 },
        { "UpperBodyPosture3", "Posture 3", 2, 15 },
        { "UpperBodyPosture4", "Posture 4", 2, 15 },
        { "UpperBodyPosture5", "Posture 5", 2, 15 },
        { "UpperBodyPosture6", "Posture 6", 2, 15 },
        { "UpperBodyPosture7", "Posture 7", 2, 15 },
        { "UpperBodyPosture8", "Posture 8", 2, 15 },
        { "UpperBodyPosture9", "Posture 9", 2, 15 },
    }};
    return table;
}

const std::array<const char*, 16>& inputSetNames()
{
    static const std::array<const char*, 16> names
    {
        "Orientation Left", "Orientation Right", "Reach", "Direction Left Hand", "Direction Right Hand",
        "Height", "Head", "Torso", "Left Shoulder", "Right Shoulder", "Left Elbow", "Right Elbow",
        "Left Hand", "Right Hand", "Relationships", "Upper Posture"
    };
    return names;
}

// Counts brackets in one pass without recursion, so its own stack use does not grow with the text.
// It does not check that bracket kinds match; that is left to the parser.
bool nestsDeeperThan (const char* text, size_t size, int limit) noexcept
{
    int depth = 0;
    bool inString = false;

    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];

        if (inString)
        {
            // In "a\"[" the escaped quote must not end the string, or the bracket after it would
            // be counted. A backslash as the last byte only moves i past the end, which stops the
            // loop.
            if (c == '\\')
                ++i;   // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            // With limit 2, "[[" passes and "[[[" is refused at its third bracket.
            if (++depth > limit)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            // The depth never drops below 0, so surplus closing brackets cannot offset opening
            // ones that follow.
            --depth;
        }
    }
    return false;
}

//==============================================================================
int SteppedQuantiser::quantise (float v) noexcept
{
    // NaN would fail the range comparisons below and reach an undefined conversion to int. Before
    // any value, current is -1 and becomes 0.
    if (std::isnan (v))
        return current = std::max (current, 0);

    // Values outside the range, infinities included, count as its nearest end.
    const float c = v < min ? min : (v > max ? max : v);

    if (current != -1)
    {
        const float lower = (float) current * step + min;
        // The current region is left only when the value passes its edge by more than the
        // hysteresis. For an elbow (min 0.5, step 0.25, hysteresis 0.005), region 0 holds up to
        // 0.755 and region 1 holds down to 0.745, so jitter around 0.75 does not toggle the
        // qualifiers.
        if ((double) lower - hysteresis <= c && c <= (double) lower + step + hysteresis)
            return current;
    }

    const int region = (int) ((c - min) / step);
    // The clamp is needed at the top of the range: for an elbow at 1.0, (1.0 - 0.5) / 0.25 = 2,
    // one past the last region.
    return current = std::clamp (region, 0, count - 1);
}

//==============================================================================
Decoder::Decoder (const std::array<Vector3, 6>& axesToUse)
    : quantisers {{ { 0.5f, 1.0f, 0.25f, 2, 0.005f },
                    { 0.5f, 1.0f, 0.25f, 2, 0.005f },
                    { 0.0f, 1.0f, 1.0f / 3.0f, 3, 0.01f },
                    { 0.0f, 1.0f, 0.5f, 2, 0.01f },
                    { 0.0f, 1.0f, 0.5f, 2, 0.01f },
                    { 0.0f, 1.0f, 0.5f, 2, 0.01f },
                    { 0.0f, 1.0f, 0.5f, 2, 0.01f },
                    { 0.0f, 1.0f, 1.0f / 3.0f, 3, 0.01f },
                    { 0.0f, 1.0f, 1.0f / 3.0f, 3, 0.01f } }},
      axes (axesToUse)
{
}

bool Decoder::handle (const char* data, size_t size, Sink& sink, std::vector<float>& features)
{
    // Cleared before any early return, so a refused datagram cannot leave the previous pose in the
    // caller's vector.
    features.clear();

    if (data == nullptr || size == 0 || size > (size_t) maxDatagramBytes)
        return false;

    // The parser descends once per nesting level: a datagram of brackets would take the
    // thread's stack with it, so deep nesting is refused before parsing.
    if (nestsDeeperThan (data, size, maxNesting))
        return false;

    // With exceptions switched off, malformed text gives a discarded value, which the object test
    // below rejects. The ordered JSON type keeps the keys as sent, so the sink sees values in that
    // order.
    const auto object = Json::parse (data, data + size, nullptr, false);
    if (! object.is_object())
        return false;

    // An object without a known key is accepted as well, including an empty one.
    sink.datagramAccepted();

    // Keys may arrive in any order, so features are parked here by slot and joined after the loop.
    std::array<std::array<float, 3>, numSlots> slots {};
    std::array<bool, numSlots> present {};

    // Handles a joint with three consecutive movements. The torso passes -1 as quantiser because
    // it has no regions, and its region arguments are then unused.
    auto setJoint = [&] (const Json& v, Input first, int slot, int quantiser, Input firstRegion, int numRegions)
    {
        const auto joint = readJoint (v);
        sink.setMovement (first, joint.alpha);
        sink.setMovement ((Input) (first + 1), joint.beta);
        sink.setMovement ((Input) (first + 2), joint.gamma);

        if (quantiser >= 0)
        {
            // The head turns on its gamma; shoulders are raised on their alpha.
            const float quantised = quantiser == headTurnQ ? joint.gamma : joint.alpha;
            writeRegions (sink, firstRegion, numRegions, quantisers[(size_t) quantiser].quantise (quantised));
        }

        // Gamma stays out of the features, so turning the head moves its input and regions but
        // does not alter the posture. The third value is padding that slotSizes keeps from being
        // copied.
        slots[(size_t) slot] = { joint.alpha, joint.beta, 0.0f };
        // Set even when the value was no object; the slot then contributes zeros and the feature
        // count stays the same.
        present[(size_t) slot] = true;
    };

    // An elbow reports alpha and gamma and leaves beta out. Its two region inputs follow directly
    // after gamma in Input, hence first + 2.
    auto setElbow = [&] (const Json& v, Input first, int slot, int quantiser)
    {
        const auto joint = readJoint (v);
        sink.setMovement (first, joint.alpha);
        sink.setMovement ((Input) (first + 1), joint.gamma);
        writeRegions (sink, (Input) (first + 2), 2, quantisers[(size_t) quantiser].quantise (joint.alpha));
        slots[(size_t) slot] = { joint.alpha, 0.0f, 0.0f };
        present[(size_t) slot] = true;
    };

    // The third coordinate is reported twice, as a position and as the height, and also selects
    // the low or high qualifier. Positions are passed on unscaled; the clamping inside the
    // quantiser affects the region alone.
    auto setHand = [&] (const Json& v, Input firstPosition, Input height, int slot, int quantiser)
    {
        const auto p = readArray<3> (v, { 0.0f, 0.0f, 0.0f });
        sink.setMovement (firstPosition, p[0]);
        sink.setMovement ((Input) (firstPosition + 1), p[1]);
        sink.setMovement ((Input) (firstPosition + 2), p[2]);
        sink.setMovement (height, p[2]);
        writeRegions (sink, (Input) (height + 1), 2, quantisers[(size_t) quantiser].quantise (p[2]));
        slots[(size_t) slot] = p;
        present[(size_t) slot] = true;
    };

    // Near and far are the halves of 0 to 1 with a hysteresis of 0.01: near changes to far above
    // 0.51, and far returns to near below 0.49. Reach is no posture feature.
    auto setReach = [&] (const Json& v, Input reach, int quantiser)
    {
        const float value = toFloat (v);
        sink.setMovement (reach, value);
        writeRegions (sink, (Input) (reach + 1), 2, quantisers[(size_t) quantiser].quantise (value));
    };

    // Takes a quaternion with its scalar part first. The three angles use it as sent and assume
    // unit length.
    auto setGlove = [&] (const Json& v, bool left)
    {
        const auto q = readArray<4> (v, { 1.0f, 0.0f, 0.0f, 0.0f });
        const float a = q[0], b = q[1], c = q[2], d = q[3];

        const float roll = std::atan2 (2.0f * (a * b + c * d), 2.0f * (a * a + d * d - 0.5f)) * degreesPerRadian;
        // Rounding can push the product slightly past 1, where asin would return NaN, so it is
        // clamped first.
        const float pitch = -std::asin (std::clamp (2.0f * (b * d - a * c), -1.0f, 1.0f)) * degreesPerRadian;
        const float yaw = std::atan2 (2.0f * (a * d + b * c), 2.0f * (a * a + b * b - 0.5f)) * degreesPerRadian;

        // The enum order is pitch, roll, yaw, so roll goes to first + 1. No rotation gives 0.5 for
        // all three; a yaw of 90 degrees gives 90 / 360 + 0.5 = 0.75.
        const Input first = left ? leftForearmPitch : rightForearmPitch;
        sink.setMovement ((Input) (first + 1), roll / 360.0f + 0.5f);
        sink.setMovement (first, pitch / 180.0f + 0.5f);
        sink.setMovement ((Input) (first + 2), yaw / 360.0f + 0.5f);

        // Stays the zero vector when no usable direction can be computed, which updateDirection
        // treats as no match.
        Vector3 direction;

        if (left)
        {
            const float p = pitch * (float) M_PI / 180.0f;
            const float y = yaw * (float) M_PI / 180.0f;
            // Built from pitch and yaw alone, so roll does not enter. Zero angles give (1, 0, 0)
            // and a yaw of 90 degrees gives about (0, -1, 0).
            direction = { std::cos (p) * std::cos (y), -std::cos (p) * std::sin (y), std::sin (p) };
        }
        else
        {
            const float length = std::sqrt (a * a + b * b + c * c + d * d);
            // A zero or non-finite quaternion has no direction, and dividing by its length would
            // produce NaN or infinity.
            if (length > 0.0f && std::isfinite (length))
            {
                const float w = a / length, x = b / length, y = c / length, z = d / length;
                // The first row of the rotation matrix of the normalised quaternion. The
                // quaternion (1, 0, 0, 0) gives (1, 0, 0).
                direction = { 2.0f * w * w - 1.0f + 2.0f * x * x, 2.0f * (x * y - w * z), 2.0f * (x * z + w * y) };
            }
        }

        if (left)
            updateDirection (direction, leftDirection, leftHandForwards, sink);
        else
            updateDirection (direction, rightDirection, rightHandForwards, sink);
    };

    // Unknown keys are skipped, and a key that is absent leaves its inputs, quantiser and
    // direction as they were.
    for (auto it = object.begin(); it != object.end(); ++it)
    {
        const auto& key = it.key();
        const auto& v = it.value();

        if (key == "neck")                      setJoint (v, headTiltUpDown, neckF, headTurnQ, headTurnRegion1, 3);
        else if (key == "torso")                setJoint (v, torsoAlpha, torsoF, -1, torsoAlpha, 0);
        else if (key == "left_shoulder")        setJoint (v, leftShoulderAlpha, leftShoulderF, leftShoulderQ, leftShoulderRaiseRegion1, 3);
        else if (key == "right_shoulder")       setJoint (v, rightShoulderAlpha, rightShoulderF, rightShoulderQ, rightShoulderRaiseRegion1, 3);
        else if (key == "left_elbow")           setElbow (v, leftElbowAlpha, leftElbowF, leftElbowQ);
        else if (key == "right_elbow")          setElbow (v, rightElbowAlpha, rightElbowF, rightElbowQ);
        else if (key == "left_hand_xyz")        setHand (v, leftHandX, leftHandHeight, leftHandF, leftHeightQ);
        else if (key == "right_hand_xyz")       setHand (v, rightHandX, rightHandHeight, rightHandF, rightHeightQ);
        else if (key == "left_hand_distance")   setReach (v, leftHandReach, leftReachQ);
        else if (key == "right_hand_distance")  setReach (v, rightHandReach, rightReachQ);
        else if (key == "hands_distance")       sink.setMovement (handsDistance, toFloat (v));
        else if (key == "left_glove")           setGlove (v, true);
        else if (key == "right_glove")          setGlove (v, false);
    }

    // The features always follow one order, so a classifier trained on one sender's key
    // order recognises the same pose from another.
    for (int s = 0; s < numSlots; ++s)
        if (present[(size_t) s])
            features.insert (features.end(), slots[(size_t) s].begin(), slots[(size_t) s].begin() + slotSizes[s]);

    // The feature count shows which keys came: neck and left_elbow alone give 2 + 1 = 3 values.
    return true;
}

// Finds the axis this vector points along and, when that changes, rewrites the hand's six
// direction qualifiers. The reference current is the decoder's stored direction for that hand.
void Decoder::updateDirection (const Vector3& v, int& current, Input first, Sink& sink)
{
    const float length = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero or non-finite vector becomes the zero vector. Its cosine with each axis is 0, which
    // means 90 degrees and so no match.
    const Vector3 unit = length > 0.0f && std::isfinite (length) ? Vector3 { v.x / length, v.y / length, v.z / length }
                                                                 : Vector3 {};
    int candidate = noDirection;

    // The first axis within the angle wins. Perpendicular axes cannot both match, as 40 + 40 is
    // less than 90, but for axes set closer together their order decides.
    for (int i = 0; i < 6; ++i)
    {
        const auto& a = axes[(size_t) i];
        const float axisLength = std::sqrt (a.x * a.x + a.y * a.y + a.z * a.z);
        const Vector3 axis = axisLength > 0.0f ? Vector3 { a.x / axisLength, a.y / axisLength, a.z / axisLength } : Vector3 {};
        // Keeps rounding errors out of acos, which returns NaN outside -1 to 1.
        const float cosine = std::clamp (unit.x * axis.x + unit.y * axis.y + unit.z * axis.z, -1.0f, 1.0f);

        // For an axis (1, 0, 0), the vector (0.8, 0.6, 0) is about 37 degrees away and matches,
        // while one halfway between two perpendicular axes is 45 degrees from both and matches
        // neither.
        if (std::acos (cosine) < directionAngle)
        {
            candidate = i;
            break;
        }
    }

    // Between axes the last direction stays on, so the qualifiers do not drop out while the hand
    // moves from one to the next. An unchanged direction is not sent again.
    if (candidate == noDirection || candidate == current)
        return;

    current = candidate;
    for (int i = 0; i < 6; ++i)
        sink.setQualifier ((Input) (first + i), i == candidate);
}

} // namespace IMUMocapStream
