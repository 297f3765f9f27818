#pragma once

// The hand tracker's public WebSocket protocol (JSON, version 6), as both of its servers
// speak it: the tracking service of the older tracker software and the maker's WebSocket
// bridge that runs beside the current tracking service. Both listen on
// ws://127.0.0.1:6437/v6.json. The server sends a header ({"version":6,...}) first, then
// device events ({"event":{"type":"deviceEvent","state":{...}}}, old service only) and
// frames (hands, pointables) about 110 times a second; the client sends short commands
// ({"background":true}, {"focused":true}, {"optimizeHMD":false}).
//
// readTrackerText() turns one text message into the records of HandTracking.h: plain C++
// and the JSON reader, so fuzz/ drives it alone. Units and axes are the tracker's, which
// are the ones the driver reads: millimetres and mm/s, x to the user's right, y up from
// the device, z toward the user.

#include "platform/HandTracking.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlet::leap
{

/** One message read from the tracker's server. */
struct TrackerMessage
{
    // Limits on what is read: a frame of two hands is about 6 KB from either server.
    static constexpr std::size_t maxTextBytes = 256 * 1024;
    static constexpr int maxNesting = 16;
    static constexpr std::size_t maxHands = 8;
    static constexpr std::size_t maxPointables = 5 * maxHands;
    static constexpr std::size_t maxDeviceIdBytes = 256;

    enum class Kind
    {
        none,
        header,     // version (and serviceVersion from the old service)
        device,     // a device event: deviceId, attached, streaming
        frame,      // a tracking frame: frameId, timestamp, hands
        other       // a message of a kind the program has no use for (another event type)
    };

    Kind kind = Kind::none;

    int version = 0;
    std::string serviceVersion;

    std::string deviceId;
    bool attached = false, streaming = false;

    int64_t frameId = 0, timestamp = 0;
    float frameRate = 0;
    std::vector<LEAP_HAND> hands;

    /** The old service's frame that carries nothing (id 0, rate 0, no hands). */
    bool isIdleFrame() const noexcept   { return kind == Kind::frame && frameId == 0 && frameRate == 0 && hands.empty(); }
};

/** Reads one text message. Returns "" on success, else why it was dropped (a text that is
    not one JSON object, nested more than maxNesting deep, longer than maxTextBytes, with
    more than maxHands hands or maxPointables pointables, a device id longer than
    maxDeviceIdBytes, a field of the wrong type, or a number that does not fit what it is
    read into: NaN, infinity, a float or an int out of range). Unknown members are
    ignored, every member is optional. Never throws. */
std::string readTrackerText (const char* data, std::size_t size, TrackerMessage& message);

/** The palm's orientation from its normal (out of the palm) and its direction (palm
    centre to fingers): the rotation that takes -y to the normal and -z to the direction,
    so a flat hand, palm down, fingers pointing away from the user, is the identity. Both
    vectors are normalised first; x, y, z and w are all 0 when they are zero, not finite
    or parallel. */
LEAP_QUATERNION palmOrientation (const LEAP_VECTOR& normal, const LEAP_VECTOR& direction);

/** The commands a desktop client sends, byte for byte as the bridge compares them (it
    knows only these exact texts, each under 32 bytes). */
namespace TrackerCommands
{
    constexpr const char* background   = "{\"background\":true}";
    constexpr const char* noBackground = "{\"background\":false}";
    constexpr const char* focused      = "{\"focused\":true}";
    constexpr const char* desktopMode  = "{\"optimizeHMD\":false}";
}

} // namespace vorlet::leap
