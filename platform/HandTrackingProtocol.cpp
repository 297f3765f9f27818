/*
 * Turns one text from the tracker's server into a TrackerMessage and derives a palm's quaternion
 * from two vectors. A text passes the size and nesting checks, then the JSON parser, and its
 * top-level members decide whether it is read as a header, an event or a frame. The small readers
 * convert one value each and throw Malformed when its type or range is wrong; readTrackerText
 * catches that and returns its text as the reason. Nothing is remembered between calls: all
 * results go into the caller's message.
 */
#include "platform/HandTrackingProtocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vorlet::leap
{

namespace
{
    using Json = nlohmann::json;

    /** Why a message is dropped; thrown only inside readTrackerText. */
    struct Malformed : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // Checked before parsing: the JSON reader recurses once per level.
    bool nestedDeeperThan (const char* data, std::size_t size, int limit)
    {
        // Only the depth is tracked, not whether brackets pair up; a mismatch is left to the
        // parser. With limit 2, "[[[" stops at its third bracket, while "[[],[]]" never rises
        // above 2.
        int depth = 0;
        bool inString = false, escaped = false;
        for (std::size_t i = 0; i < size; ++i)
        {
            const char c = data[i];
            if (inString)
            {
                // The character after a backslash is passed over whatever it is, so \" stays
                // inside the string, while in \\" the quote ends it.
                if (escaped)           escaped = false;
                else if (c == '\\')    escaped = true;
                else if (c == '"')     inString = false;
            }
            else if (c == '"')         inString = true;
            else if (c == '[' || c == '{')
            {
                if (++depth > limit)
                    return true;
            }
            else if ((c == ']' || c == '}') && depth > 0)
                --depth;
        }
        return false;
    }

    // Absent and null look the same to callers, which is how optional members are handled. The
    // pointer leads into the parsed document and is valid only as long as that lives.
    const Json* member (const Json& object, const char* key)
    {
        auto it = object.find (key);
        return it != object.end() && ! it->is_null() ? &*it : nullptr;
    }

    double finiteNumber (const Json& j, const char* what)
    {
        if (! j.is_number())
            throw Malformed (std::string (what) + " is not a number");
        const double v = j.get<double>();
        if (! std::isfinite (v))
            throw Malformed (std::string (what) + " is not finite");
        return v;
    }

    // The range is tested while the value is still a double, because converting one beyond float's
    // range is undefined: 3e38 passes, 1e39 throws.
    float floatOf (const Json& j, const char* what)
    {
        const double v = finiteNumber (j, what);
        if (std::abs (v) > (double) std::numeric_limits<float>::max())
            throw Malformed (std::string (what) + " is beyond a float");
        return (float) v;
    }

    // Integers arrive as integer or as float texts ("documented float"); a fraction is cut.
    template <typename Int>
    Int intOf (const Json& j, const char* what)
    {
        // Whole numbers are not taken through a double, which would lose digits above 2^53; frame
        // ids and timestamps are 64 bits wide.
        if (j.is_number_integer())
        {
            // The parser stores non-negative integers as unsigned. Comparing in uint64_t keeps big
            // values from wrapping: as an int32_t, 4294967295 throws instead of becoming -1.
            if (j.is_number_unsigned())
            {
                const auto u = j.get<uint64_t>();
                if (u > (uint64_t) std::numeric_limits<Int>::max())
                    throw Malformed (std::string (what) + " is beyond an int");
                return (Int) u;
            }
            const auto s = j.get<int64_t>();
            if (s < (int64_t) std::numeric_limits<Int>::min() || s > (int64_t) std::numeric_limits<Int>::max())
                throw Malformed (std::string (what) + " is beyond an int");
            return (Int) s;
        }

        // Cutting the fraction before the range test lets 2147483647.5 pass as 2147483647 for
        // int32_t, while 2147483648.0 throws.
        const double v = std::trunc (finiteNumber (j, what));
        // The upper bound is a power of two, exact as a double: below it the cast is defined.
        if (v < (double) std::numeric_limits<Int>::min() || v >= -(double) std::numeric_limits<Int>::min())
            throw Malformed (std::string (what) + " is beyond an int");
        return (Int) v;
    }

    // A missing strength is 0 and one slightly out of range is pulled in (1.02 becomes 1), but a
    // value that is not a number still drops the message.
    float strengthOf (const Json& hand, const char* key)
    {
        auto* j = member (hand, key);
        return j != nullptr ? std::clamp (floatOf (*j, key), 0.0f, 1.0f) : 0.0f;
    }

    LEAP_VECTOR vectorOf (const Json& j, const char* what)
    {
        if (! j.is_array() || j.size() != 3)
            throw Malformed (std::string (what) + " is not three numbers");
        return { floatOf (j[0], what), floatOf (j[1], what), floatOf (j[2], what) };
    }

    // False means absent or null only; a malformed vector throws. On false, out is left as it was.
    bool readVector (const Json& object, const char* key, LEAP_VECTOR& out)
    {
        auto* j = member (object, key);
        if (j == nullptr)
            return false;
        out = vectorOf (*j, key);
        return true;
    }

    const Json& objectOf (const Json& j, const char* what)
    {
        if (! j.is_object())
            throw Malformed (std::string (what) + " is not an object");
        return j;
    }

    // Too long a list rejects the whole message instead of being cut, and does so before anything
    // is sized by it: nine hands give the reason "9 hands".
    const Json* listMember (const Json& object, const char* key, std::size_t limit)
    {
        auto* j = member (object, key);
        if (j == nullptr)
            return nullptr;
        if (! j->is_array())
            throw Malformed (std::string (key) + " is not a list");
        if (j->size() > limit)
            throw Malformed (std::to_string (j->size()) + " " + key);
        return j;
    }

    //==========================================================================
    void readHand (const Json& j, LEAP_HAND& hand, int64_t& id)
    {
        objectOf (j, "a hand");

        auto* side = member (j, "type");
        if (side == nullptr || ! side->is_string())
            throw Malformed ("a hand without its side");
        const auto& s = side->get_ref<const std::string&>();
        if (s == "left")        hand.type = eLeapHandType_Left;
        else if (s == "right")  hand.type = eLeapHandType_Right;
        else                    throw Malformed ("a hand whose side is neither left nor right");

        // The signed id goes back to readFrame for matching against each pointable's handId, which
        // is read as the same int32_t. The record gets the same bits unsigned, so -1 is stored as
        // 4294967295.
        id = 0;
        if (auto* i = member (j, "id"))
            id = intOf<int32_t> (*i, "hand id");
        hand.id = (uint32_t) id;

        // The result is not needed here: without the member, the field keeps the value resize()
        // gave it in readFrame.
        readVector (j, "palmPosition", hand.palm.position);
        readVector (j, "palmVelocity", hand.palm.velocity);

        LEAP_VECTOR normal, direction;
        // One vector alone does not fix a rotation, so both are needed. Four zeros, which no
        // rotation has, stand for an unknown orientation, as in palmOrientation.
        if (readVector (j, "palmNormal", normal) && readVector (j, "direction", direction))
            hand.palm.orientation = palmOrientation (normal, direction);
        else
            hand.palm.orientation = { 0, 0, 0, 0 };

        hand.pinch_strength = strengthOf (j, "pinchStrength");
        hand.grab_strength = strengthOf (j, "grabStrength");
    }

    // Joints from the wrist to the tip; the old service's tipPosition lies a few
    // millimetres past the end of the distal bone, so btipPosition is preferred.
    void readFinger (const Json& j, LEAP_DIGIT& digit)
    {
        LEAP_VECTOR joints[5];
        readVector (j, "carpPosition", joints[0]);
        readVector (j, "mcpPosition", joints[1]);
        readVector (j, "pipPosition", joints[2]);
        readVector (j, "dipPosition", joints[3]);
        if (! readVector (j, "btipPosition", joints[4]))
            readVector (j, "tipPosition", joints[4]);

        // Five joints give four bones, and neighbouring bones share a joint: bone 0 runs from
        // joints[0] to joints[1], bone 3 from joints[3] to joints[4].
        for (int b = 0; b < 4; ++b)
            digit.bones[b] = { joints[b], joints[b + 1] };
    }

    void readFrame (const Json& j, TrackerMessage& m)
    {
        m.kind = TrackerMessage::Kind::frame;
        if (auto* id = member (j, "id"))                  m.frameId = intOf<int64_t> (*id, "frame id");
        if (auto* t = member (j, "timestamp"))            m.timestamp = intOf<int64_t> (*t, "timestamp");
        if (auto* rate = member (j, "currentFrameRate"))  m.frameRate = floatOf (*rate, "frame rate");

        // Both lists are checked before the early return, so too many pointables drop a frame even
        // if it has no hands.
        auto* hands = listMember (j, "hands", TrackerMessage::maxHands);
        auto* pointables = listMember (j, "pointables", TrackerMessage::maxPointables);
        if (hands == nullptr)
            return;

        m.hands.resize (hands->size());
        // Runs parallel to m.hands: ids[i] is the id of m.hands[i].
        std::vector<int64_t> ids (hands->size());
        for (std::size_t i = 0; i < hands->size(); ++i)
            readHand ((*hands)[i], m.hands[i], ids[i]);

        if (pointables == nullptr)
            return;

        // Fingers belong to their hand by handId and take their place by type (thumb 0 to
        // little finger 4), whatever order they come in; the first of a place counts.
        std::vector<uint8_t> placed (m.hands.size(), 0);
        // A pointable that lacks its hand id or type, or names an unknown finger or hand, is
        // skipped. A field of the wrong type throws and costs the whole frame.
        for (auto& p : *pointables)
        {
            objectOf (p, "a pointable");
            auto* handId = member (p, "handId");
            auto* type = member (p, "type");
            if (handId == nullptr || type == nullptr)
                continue;

            const auto owner = intOf<int32_t> (*handId, "pointable's hand id");
            const auto finger = intOf<int32_t> (*type, "finger type");
            if (finger < 0 || finger > 4)
                continue;

            auto hand = std::find (ids.begin(), ids.end(), (int64_t) owner);
            if (hand == ids.end())
                continue;

            const auto h = (std::size_t) (hand - ids.begin());
            // One bit per finger in the hand's byte: a thumb (0) sets 1 and a little finger (4)
            // sets 16, so both together make 17 and a second thumb is passed over.
            if ((placed[h] & (1u << finger)) != 0)
                continue;
            placed[h] = (uint8_t) (placed[h] | (1u << finger));
            readFinger (p, m.hands[h].digits[finger]);
        }
    }

    void readEvent (const Json& j, TrackerMessage& m)
    {
        // Set first, so that event types other than deviceEvent return as a success of kind other.
        m.kind = TrackerMessage::Kind::other;
        objectOf (j, "event");
        auto* type = member (j, "type");
        if (type == nullptr || ! type->is_string() || type->get_ref<const std::string&>() != "deviceEvent")
            return;

        auto* state = member (j, "state");
        if (state == nullptr)
            throw Malformed ("device event without its state");
        objectOf (*state, "device state");

        m.kind = TrackerMessage::Kind::device;
        if (auto* id = member (*state, "id"))
        {
            // The id may be text or a whole number, and both end up as text: 42 becomes "42".
            // Without one, deviceId stays empty.
            if (id->is_string())
            {
                if (id->get_ref<const std::string&>().size() > TrackerMessage::maxDeviceIdBytes)
                    throw Malformed ("a device id of " + std::to_string (id->get_ref<const std::string&>().size()) + " bytes");
                m.deviceId = id->get<std::string>();
            }
            else
                m.deviceId = std::to_string (intOf<int64_t> (*id, "device id"));
        }

        // Absent or null counts as false, but 0 or "true" in quotes throws.
        auto flag = [&] (const char* key)
        {
            auto* f = member (*state, key);
            if (f != nullptr && ! f->is_boolean())
                throw Malformed (std::string (key) + " is not true or false");
            return f != nullptr && f->get<bool>();
        };
        m.attached = flag ("attached");
        m.streaming = flag ("streaming");
    }
}

//==============================================================================
std::string readTrackerText (const char* data, std::size_t size, TrackerMessage& m)
{
    // Everything is reset first, so a message object can be reused and an early return leaves it
    // with kind none.
    m.kind = TrackerMessage::Kind::none;
    m.version = 0;
    m.serviceVersion.clear();
    m.deviceId.clear();
    m.attached = m.streaming = false;
    m.frameId = m.timestamp = 0;
    m.frameRate = 0;
    m.hands.clear();

    if (data == nullptr || size == 0)
        return "empty message";
    if (size > TrackerMessage::maxTextBytes)
        return "message of " + std::to_string (size) + " bytes is too large";
    if (nestedDeeperThan (data, size, TrackerMessage::maxNesting))
        return "message nested too deeply";

    // The last argument turns parse exceptions off; a syntax error comes back as a discarded value
    // instead.
    auto j = Json::parse (data, data + size, nullptr, false);
    if (j.is_discarded() || ! j.is_object())
        return "not a JSON object";

    try
    {
        // The order decides when several members are present: version wins over event, and event
        // over the frame's members.
        if (auto* version = member (j, "version"))
        {
            m.kind = TrackerMessage::Kind::header;
            m.version = intOf<int32_t> (*version, "version");
            // The service's version is informative only: a wrong type is ignored, and a long text
            // is cut to 64 bytes.
            if (auto* service = member (j, "serviceVersion"); service != nullptr && service->is_string())
                m.serviceVersion = service->get<std::string>().substr (0, 64);
        }
        else if (auto* event = member (j, "event"))
        {
            readEvent (*event, m);
        }
        else if (j.contains ("hands") || j.contains ("pointables") || j.contains ("id"))
        {
            // Any one of the three names is enough, so {"id":0} gives a frame without hands, one
            // that isIdleFrame() recognises.
            readFrame (j, m);
        }
        else
        {
            m.kind = TrackerMessage::Kind::other;
        }
    }
    catch (const std::exception& e)
    {
        // Fields read before the throw, such as frameId, may keep their new values; kind none
        // tells the caller not to use them. This also covers exceptions thrown by the JSON
        // library.
        m.kind = TrackerMessage::Kind::none;
        m.hands.clear();
        return e.what();
    }
    return {};
}

//==============================================================================
LEAP_QUATERNION palmOrientation (const LEAP_VECTOR& normal, const LEAP_VECTOR& direction)
{
    struct V { double x, y, z; };
    auto cross = [] (V a, V b) { return V { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; };
    // Once ok is false it stays false and later calls return zeros, so a single test after both
    // calls is enough.
    auto normalised = [] (V a, bool& ok)
    {
        const double length = std::sqrt (a.x * a.x + a.y * a.y + a.z * a.z);
        ok = ok && std::isfinite (length) && length > 1e-9;
        return ok ? V { a.x / length, a.y / length, a.z / length } : V { 0, 0, 0 };
    };

    // The basis LeapC gives a palm: x = n x d, y = -n, z = -d, made orthonormal (the two
    // vectors the server sends are only nearly perpendicular).
    bool ok = true;
    // The direction is kept exactly and the normal gives way: x is perpendicular to both, and y is
    // rebuilt from z and x. Normal (0,-1,0) with direction (0,0,-1) gives z (0,0,1), x (1,0,0), y
    // (0,1,0), the identity.
    const V z = normalised ({ -(double) direction.x, -(double) direction.y, -(double) direction.z }, ok);
    const V x = normalised (cross ({ -(double) normal.x, -(double) normal.y, -(double) normal.z }, z), ok);
    if (! ok)
        return { 0, 0, 0, 0 };
    // Already of unit length, because z and x are perpendicular unit vectors.
    const V y = cross (z, x);

    // Rotation matrix (columns x, y, z) to a quaternion, from its largest diagonal term.
    const double m00 = x.x, m11 = y.y, m22 = z.z;
    // Each branch takes its root from the component that is large there, so s stays well away from
    // 0 as a divisor. The identity has trace 3, hence s = 4 and qw = 1.
    const double trace = m00 + m11 + m22;
    double qw, qx, qy, qz;
    if (trace > 0)
    {
        const double s = 2.0 * std::sqrt (trace + 1.0);
        qw = 0.25 * s;
        qx = (y.z - z.y) / s;
        qy = (z.x - x.z) / s;
        qz = (x.y - y.x) / s;
    }
    else if (m00 > m11 && m00 > m22)
    {
        const double s = 2.0 * std::sqrt (1.0 + m00 - m11 - m22);
        qw = (y.z - z.y) / s;
        qx = 0.25 * s;
        qy = (y.x + x.y) / s;
        qz = (z.x + x.z) / s;
    }
    else if (m11 > m22)
    {
        const double s = 2.0 * std::sqrt (1.0 + m11 - m00 - m22);
        qw = (z.x - x.z) / s;
        qx = (y.x + x.y) / s;
        qy = 0.25 * s;
        qz = (z.y + y.z) / s;
    }
    else
    {
        // A palm turned up, normal (0,1,0) with direction (0,0,-1), lands here: the diagonal is
        // -1, -1, 1, so s = 4, qz = 1 and the rest are 0, a half turn about z.
        const double s = 2.0 * std::sqrt (1.0 + m22 - m00 - m11);
        qw = (x.y - y.x) / s;
        qx = (z.x + x.z) / s;
        qy = (z.y + y.z) / s;
        qz = 0.25 * s;
    }
    return { (float) qx, (float) qy, (float) qz, (float) qw };
}

} // namespace vorlet::leap
