/*
 * Turns the service's JSON texts and binary image messages into a ServiceEvent, and presents that
 * event as a LEAP_CONNECTION_MESSAGE. Both readers start by resetting the event, check sizes and
 * ranges before using a value, and return an empty string on success or the reason for refusing
 * the message. The records in an event point into the event's own lists and buffers, so those
 * pointers are set only once the storage has stopped growing. fill() in turn hands out pointers
 * into the event, which therefore has to outlive the message and stay unchanged while it is in
 * use.
 */
#include "platform/HandTrackingMessages.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vorlet::leap
{

namespace
{
    using Json = nlohmann::json;
    // A tracking frame needs six levels: the message, its hands, one hand, its digits, one digit's
    // joints, one joint.
    constexpr int maxNesting = 32;

    // Scans the raw text before it is parsed, so over-deep input is refused without building a
    // tree. Brackets inside strings don't count: {"a":"[["} has depth 1. The text need not be
    // valid JSON; surplus closing brackets are ignored and the parser judges the rest.
    int nestingDepth (const char* data, std::size_t size)
    {
        int depth = 0, deepest = 0;
        bool inString = false, escaped = false;
        for (std::size_t i = 0; i < size; ++i)
        {
            const char c = data[i];
            if (inString)
            {
                if (escaped)           escaped = false;
                else if (c == '\\')    escaped = true;
                else if (c == '"')     inString = false;
            }
            else if (c == '"')         inString = true;
            else if (c == '[' || c == '{')
            {
                deepest = std::max (deepest, ++depth);
                // One level past the limit settles the answer, so the scan stops and returns
                // maxNesting + 1.
                if (deepest > maxNesting)
                    break;
            }
            else if ((c == ']' || c == '}') && depth > 0)
                --depth;
        }
        return deepest;
    }

    // A missing key, a value of another type or a non-object gives the fallback rather than an
    // exception. Integers pass through a double too, so they are exact only up to 2^53:
    // 9007199254740993 reads as 9007199254740992.
    double number (const Json& j, const char* key, double fallback = 0.0)
    {
        if (! j.is_object())
            return fallback;
        auto it = j.find (key);
        return it != j.end() && it->is_number() ? it->get<double>() : fallback;
    }

    // The service's numbers are checked before they are cast: casting a double outside
    // the target type's range is undefined, so such a message is dropped instead.
    float toFloat (double v)
    {
        if (std::isfinite (v) && std::abs (v) > (double) std::numeric_limits<float>::max())
            throw std::out_of_range ("number beyond a float");
        return (float) v;
    }

    // Int has to be signed, because the upper bound is the negated minimum. For int32_t the
    // accepted range is -2147483648 up to, but not including, 2147483648; fractions are cut toward
    // zero. The negated test also makes NaN throw.
    template <typename Int>
    Int toInt (double v)
    {
        // The upper bound is a power of two, exact as a double.
        if (! (v >= (double) std::numeric_limits<Int>::min() && v < -(double) std::numeric_limits<Int>::min()))
            throw std::out_of_range ("number beyond an int");
        return (Int) v;
    }

    // An absent or non-numeric element gives `missing`, but a number too large for a float still
    // throws and drops the whole message.
    float component (const Json& j, size_t index, float missing)
    {
        if (! j.is_array() || index >= j.size())
            return missing;
        auto& v = j[index];
        return v.is_number() ? toFloat (v.get<double>()) : missing;
    }

    LEAP_VECTOR vector (const Json& j)
    {
        return { component (j, 0, 0.0f), component (j, 1, 0.0f), component (j, 2, 0.0f) };
    }

    std::string text (const Json& j, const char* key)
    {
        if (! j.is_object())
            return {};
        auto it = j.find (key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // Tolerates gaps: whatever is absent or of the wrong type keeps its default, and any type
    // other than "right" counts as left. Only a number beyond a float's range fails, by throwing
    // to readServiceText().
    LEAP_HAND hand (const Json& j)
    {
        LEAP_HAND h;
        h.type = text (j, "type") == "right" ? eLeapHandType_Right : eLeapHandType_Left;
        h.pinch_strength = toFloat (number (j, "pinch"));
        h.grab_strength = toFloat (number (j, "grab"));

        if (auto it = j.find ("palm"); it != j.end() && it->is_object())
        {
            const auto& palm = *it;
            if (auto p = palm.find ("position"); p != palm.end())   h.palm.position = vector (*p);
            if (auto v = palm.find ("velocity"); v != palm.end())   h.palm.velocity = vector (*v);
            if (auto o = palm.find ("orientation"); o != palm.end())
            {
                const float nan = std::numeric_limits<float>::quiet_NaN();
                // A null component becomes NaN, the value JSON cannot write as a number, while one
                // that is absent or of another type becomes 0. With no orientation key at all, the
                // default 0, 0, 0, 1 stays.
                auto q = [&] (size_t i) { return (o->is_array() && i < o->size() && (*o)[i].is_null()) ? nan : component (*o, i, 0.0f); };
                h.palm.orientation = { q (0), q (1), q (2), q (3) };
            }
        }

        if (auto it = j.find ("digits"); it != j.end() && it->is_array())
        {
            for (size_t d = 0; d < 5 && d < it->size(); ++d)
            {
                const auto& joints = (*it)[d];
                LEAP_VECTOR p[5];
                for (size_t k = 0; k < 5; ++k)
                    p[k] = joints.is_array() && k < joints.size() ? vector (joints[k]) : LEAP_VECTOR();
                // Five joints make four bones, neighbours sharing a joint: bone 0 runs from joint
                // 0 to joint 1, bone 3 from joint 3 to joint 4. Absent joints lie at the origin.
                for (size_t b = 0; b < 4; ++b)
                    h.digits[d].bones[b] = { p[b], p[b + 1] };
            }
        }
        return h;
    }

    // Stores the message in `texts` but leaves the record's pointer at its default. A later
    // push_back can move the strings, so readServiceText() sets the pointers by index at the end;
    // hence exactly one text goes in per record returned.
    LEAP_LOG_EVENT logEntry (const Json& j, std::vector<std::string>& texts)
    {
        LEAP_LOG_EVENT e;
        e.severity = toInt<int32_t> (number (j, "severity"));
        e.timestamp = toInt<int64_t> (number (j, "timestamp"));
        texts.push_back (text (j, "message"));
        return e;
    }

    // Least significant byte first, whatever the host's byte order: 80 02 00 00 (hex) gives 640.
    // The casts come before the shifts so that a high byte isn't shifted into the sign bit of an
    // int.
    uint32_t readU32 (const uint8_t* p)
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    void writeU32 (std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back ((uint8_t) (v >> (8 * i)));
    }

    // Wider than int32_t: it takes a 32-bit value written either signed or unsigned. Callers cast
    // through int64_t, because casting a negative double straight to uint32_t is undefined; -1
    // becomes 4294967295.
    bool inInt32Range (double v)    { return v >= -2147483648.0 && v <= 4294967295.0; }
}

//==============================================================================
void ServiceEvent::fill (LEAP_CONNECTION_MESSAGE& m) const
{
    // The message's size field is left as the caller set it. Types without a record below, such as
    // a connection event, keep a null pointer.
    m.type = type;
    m.pointer = nullptr;
    m.device_id = device.device.id;

    switch (type)
    {
        case eLeapEventType_Device:
        case eLeapEventType_DeviceLost:         m.device_event = &device; break;
        case eLeapEventType_DeviceFailure:      m.device_failure_event = &failure; break;
        case eLeapEventType_Tracking:           m.tracking_event = &tracking; break;
        case eLeapEventType_Image:              m.image_event = &images; break;
        case eLeapEventType_LogEvent:           m.log_event = logs.data(); break;
        case eLeapEventType_LogEvents:          m.log_events = &logEvents; break;
        case eLeapEventType_Policy:             m.policy_event = &policy; break;
        case eLeapEventType_ConfigChange:       m.config_change_event = &configChange; break;
        case eLeapEventType_ConfigResponse:     m.config_response_event = &configResponse; break;
        case eLeapEventType_PointMappingChange: m.point_mapping_change_event = &pointMapping; break;
        case eLeapEventType_HeadPose:           m.head_pose_event = &headPose; break;
        default: break;
    }
}

// Use `e` only when the returned text is empty; a refused message can leave it partly filled.
std::string readServiceText (const char* data, std::size_t size, ServiceEvent& e)
{
    e = ServiceEvent();
    if (data == nullptr || size == 0)
        return "empty message";
    if (size > ServiceEvent::maxTextBytes)
        return "message of " + std::to_string (size) + " bytes is too large";
    if (nestingDepth (data, size) > maxNesting)
        return "message nested too deeply";

    try
    {
        // With exceptions turned off, a syntax error comes back as a discarded value, tested on
        // the next line.
        auto j = Json::parse (data, data + size, nullptr, false);
        if (j.is_discarded() || ! j.is_object())
            return "not a JSON object";

        const auto kind = text (j, "kind");

        if (kind == "tracking")
        {
            auto it = j.find ("hands");
            if (it != j.end() && ! it->is_array())
                return "hands that are not a list";
            // A frame without a hands key is valid and means no hands.
            const size_t count = it != j.end() ? it->size() : 0;
            if (count > (size_t) ServiceEvent::maxHands)
                return "frame with " + std::to_string (count) + " hands";

            for (size_t i = 0; i < count; ++i)
                e.hands.push_back (hand ((*it)[i]));

            e.type = eLeapEventType_Tracking;
            e.tracking.tracking_frame_id = toInt<int64_t> (number (j, "frame"));
            e.tracking.nHands = (uint32_t) e.hands.size();
            // Taken after the last push_back, which could have moved the array.
            e.tracking.pHands = e.hands.empty() ? nullptr : e.hands.data();
        }
        else if (kind == "device" || kind == "deviceLost")
        {
            const double id = number (j, "id");
            if (! inInt32Range (id))
                return "device id out of range";
            e.type = kind == "device" ? eLeapEventType_Device : eLeapEventType_DeviceLost;
            e.device.device.id = (uint32_t) (int64_t) id;
            e.device.device.handle = nullptr;
            e.serial = text (j, "serial");
        }
        else if (kind == "deviceFailure")
        {
            e.type = eLeapEventType_DeviceFailure;
            const double status = number (j, "status");
            // Unlike a device id, an out-of-range status doesn't refuse the message: it becomes 0
            // and the failure is still reported.
            e.failure.status = inInt32Range (status) ? (uint32_t) (int64_t) status : 0;
        }
        else if (kind == "log")
        {
            e.type = eLeapEventType_LogEvent;
            e.logs.push_back (logEntry (j, e.logTexts));
        }
        else if (kind == "logs")
        {
            auto it = j.find ("entries");
            if (it == j.end() || ! it->is_array())
                return "log batch without entries";
            if (it->size() > (size_t) ServiceEvent::maxLogEntries)
                return "log batch of " + std::to_string (it->size()) + " entries";

            for (auto& entry : *it)
                e.logs.push_back (logEntry (entry, e.logTexts));
            e.type = eLeapEventType_LogEvents;
        }
        else if (kind == "policy")
        {
            e.type = eLeapEventType_Policy;
            const double flags = number (j, "flags");
            e.policy.current_policy = inInt32Range (flags) ? (uint32_t) (int64_t) flags : 0;
        }
        else if (kind == "configChange")
        {
            e.type = eLeapEventType_ConfigChange;
            const double id = number (j, "requestId");
            e.configChange.requestID = inInt32Range (id) ? (uint32_t) (int64_t) id : 0;
            auto it = j.find ("status");
            e.configChange.status = it != j.end() && it->is_boolean() && it->get<bool>();
        }
        else if (kind == "configResponse")
        {
            e.type = eLeapEventType_ConfigResponse;
            const double id = number (j, "requestId");
            e.configResponse.requestID = inInt32Range (id) ? (uint32_t) (int64_t) id : 0;
            // The same member is read as a number and as text; the reading that doesn't match its
            // type gives 0 or an empty string.
            e.configResponse.value.value = number (j, "value");
            e.configResponse.value.text = text (j, "value");
        }
        else if (kind == "pointMappingChange")
        {
            e.type = eLeapEventType_PointMappingChange;
            e.pointMapping.frame_id = toInt<int64_t> (number (j, "frame"));
        }
        else if (kind == "headPose")
        {
            e.type = eLeapEventType_HeadPose;
            e.headPose.timestamp = toInt<int64_t> (number (j, "timestamp"));
        }
        else if (kind == "event")
        {
            const double type = number (j, "type");
            if (! (type >= 0 && type <= 0x7fffffff))
                return "event type out of range";
            e.type = (int32_t) type;
            // These types are refused here because their records have to be filled from members
            // this kind doesn't read. Other types pass, with default records where fill() has one
            // for them.
            if (e.type == eLeapEventType_Tracking || e.type == eLeapEventType_Image || e.type == eLeapEventType_LogEvent
                || e.type == eLeapEventType_LogEvents || e.type == eLeapEventType_Device || e.type == eLeapEventType_DeviceLost)
                return "event of a type that needs its data";
        }
        else
        {
            // The cut keeps a long kind from the service out of the returned reason.
            return "unknown kind \"" + kind.substr (0, 64) + "\"";
        }
    }
    catch (const std::out_of_range& x)
    {
        // toFloat() and toInt() throw this, possibly after some hands or log entries were stored,
        // so the event is cleared. This handler has to precede the std::exception one, which would
        // otherwise catch it and lose the reason.
        e = ServiceEvent();
        return x.what();
    }
    catch (const std::exception&)
    {
        e = ServiceEvent();
        return "malformed member";
    }

    // The texts are in place: point the log records at them.
    for (size_t i = 0; i < e.logs.size(); ++i)
        e.logs[i].message = e.logTexts[i].c_str();
    e.logEvents.nEvents = (uint32_t) e.logs.size();
    e.logEvents.events = e.logs.empty() ? nullptr : e.logs.data();
    return {};
}

// Layout: the four-byte tag, then width, height and bytes per pixel for the left and the right
// camera, 12 bytes each, then the left and the right pixels. The header is thus 28 bytes, and the
// second camera's fields start at byte 16.
std::string readServiceImages (const uint8_t* data, std::size_t size, ServiceEvent& e)
{
    e = ServiceEvent();
    constexpr std::size_t header = 4 + 2 * 12;
    if (data == nullptr || size < header || std::memcmp (data, "VLIM", 4) != 0)
        return "image message without its header";

    uint32_t w[2], h[2], bpp[2];
    for (int c = 0; c < 2; ++c)
    {
        w[c] = readU32 (data + 4 + 12 * c);
        h[c] = readU32 (data + 8 + 12 * c);
        bpp[c] = readU32 (data + 12 + 12 * c);
    }

    if (w[0] != w[1] || h[0] != h[1])
        return "cameras of different sizes";
    if (w[0] == 0 || h[0] == 0 || w[0] > ServiceEvent::maxImageSide || h[0] > ServiceEvent::maxImageSide)
        return "image of " + std::to_string (w[0]) + " x " + std::to_string (h[0]);
    if (bpp[0] < 1 || bpp[0] > 4 || bpp[1] < 1 || bpp[1] > 4)
        return "image with " + std::to_string (bpp[0]) + "/" + std::to_string (bpp[1]) + " bytes per pixel";

    // The products are formed in 64 bits so they don't wrap at 32. The size has to match exactly:
    // two 2 x 2 images at one byte per pixel need 28 + 4 + 4 = 36 bytes. This keeps both images
    // inside the copied buffer.
    const uint64_t pixels = (uint64_t) w[0] * h[0];
    const uint64_t leftBytes = pixels * bpp[0], rightBytes = pixels * bpp[1];
    if ((uint64_t) size != header + leftBytes + rightBytes)
        return "image message of " + std::to_string (size) + " bytes for its sizes";

    e.type = eLeapEventType_Image;
    e.imageBytes.assign (data + header, data + size);
    for (int c = 0; c < 2; ++c)
    {
        auto& image = e.images.image[c];
        image.properties = { bpp[c], w[c], h[c] };
        // Both images share one buffer and differ by offset; in the 2 x 2 case the right one
        // starts at 4.
        image.data = e.imageBytes.data();
        image.offset = c == 0 ? 0 : (uint32_t) leftBytes;
    }
    return {};
}

// Writes the layout readServiceImages() reads, with one width and height for both cameras because
// the reader requires equal sizes. Nothing is checked here: each pixel list has to hold width *
// height * its bytes per pixel, or the reader refuses the message.
std::vector<uint8_t> writeServiceImages (uint32_t width, uint32_t height, uint32_t leftBpp, uint32_t rightBpp,
                                         const std::vector<uint8_t>& left, const std::vector<uint8_t>& right)
{
    std::vector<uint8_t> out { 'V', 'L', 'I', 'M' };
    for (auto bpp : { leftBpp, rightBpp })
    {
        writeU32 (out, width);
        writeU32 (out, height);
        writeU32 (out, bpp);
    }
    out.insert (out.end(), left.begin(), left.end());
    out.insert (out.end(), right.begin(), right.end());
    return out;
}

} // namespace vorlet::leap
