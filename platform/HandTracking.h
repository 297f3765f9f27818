#pragma once

// The hand-tracking service the Leap Motion driver reads, as the tracker maker's client
// library presents it: a connection that is polled for events (connection, devices,
// tracking frames, and more kinds a link may not carry), and ten calls.
//
// The records below hold the fields the program reads, under the names the library
// gives them; they are ours, not the library's layout. Backends:
// - the tracker link (the default): a WebSocket client of the tracker's public JSON
//   protocol, version 6 (HandTrackingProtocol.h), which the tracker's own service or the
//   maker's WebSocket bridge serves at ws://127.0.0.1:6437/v6.json. It carries
//   connection, device and tracking events; no camera images, log lines or
//   configuration answers;
// - "no service": creating a connection fails, so no polling thread runs.
// A backend on the maker's library can join later behind the same calls.

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorlet::leap
{

//==============================================================================
using eLeapRS = uint32_t;
constexpr eLeapRS eLeapRS_Success            = 0;
constexpr eLeapRS eLeapRS_UnknownError       = 0xE2010000;
constexpr eLeapRS eLeapRS_InvalidArgument    = 0xE2010001;
constexpr eLeapRS eLeapRS_InsufficientBuffer = 0xE2010003;
constexpr eLeapRS eLeapRS_Timeout            = 0xE2010004;
constexpr eLeapRS eLeapRS_NotConnected       = 0xE2010005;
constexpr eLeapRS eLeapRS_NotAvailable       = 0xE7010002;

enum eLeapEventType : int32_t
{
    eLeapEventType_None               = 0,
    eLeapEventType_Connection         = 1,
    eLeapEventType_ConnectionLost     = 2,
    eLeapEventType_Device             = 3,
    eLeapEventType_DeviceFailure      = 4,
    eLeapEventType_Policy             = 5,
    eLeapEventType_Tracking           = 0x100,
    eLeapEventType_ImageRequestError  = 0x101,
    eLeapEventType_ImageComplete      = 0x102,
    eLeapEventType_LogEvent           = 0x103,
    eLeapEventType_DeviceLost         = 0x104,
    eLeapEventType_ConfigResponse     = 0x105,
    eLeapEventType_ConfigChange       = 0x106,
    eLeapEventType_DeviceStatusChange = 0x107,
    eLeapEventType_DroppedFrame       = 0x108,
    eLeapEventType_Image              = 0x109,
    eLeapEventType_PointMappingChange = 0x10A,
    eLeapEventType_TrackingMode       = 0x10B,
    eLeapEventType_LogEvents          = 0x10C,
    eLeapEventType_HeadPose           = 0x10D
};

constexpr uint32_t eLeapTrackingMode_Desktop = 0;
constexpr uint32_t eLeapPolicyFlag_Images    = 0x00000002;

enum eLeapHandType : int32_t
{
    eLeapHandType_Left  = 0,
    eLeapHandType_Right = 1
};

//==============================================================================
struct LEAP_VECTOR        { float x = 0, y = 0, z = 0; };
struct LEAP_QUATERNION    { float x = 0, y = 0, z = 0, w = 1; };

struct LEAP_BONE
{
    LEAP_VECTOR prev_joint, next_joint;
};

/** Bones in order: metacarpal, proximal, intermediate, distal. */
struct LEAP_DIGIT
{
    LEAP_BONE bones[4];
};

struct LEAP_PALM
{
    LEAP_VECTOR position, velocity;
    LEAP_QUATERNION orientation;
};

struct LEAP_HAND
{
    uint32_t id = 0;
    eLeapHandType type = eLeapHandType_Left;
    float pinch_strength = 0, grab_strength = 0;
    LEAP_PALM palm;
    LEAP_DIGIT digits[5];   // thumb, index, middle, ring, pinky
};

struct LEAP_TRACKING_EVENT
{
    int64_t tracking_frame_id = 0;
    uint32_t nHands = 0;
    const LEAP_HAND* pHands = nullptr;
};

struct LEAP_IMAGE_PROPERTIES
{
    uint32_t bpp = 0, width = 0, height = 0;
};

struct LEAP_IMAGE
{
    LEAP_IMAGE_PROPERTIES properties;
    const void* data = nullptr;
    uint32_t offset = 0;
};

struct LEAP_IMAGE_EVENT
{
    LEAP_IMAGE image[2];    // left camera, right camera
};

struct LEAP_DEVICE_REF
{
    void* handle = nullptr;
    uint32_t id = 0;
};

struct LEAP_DEVICE_EVENT
{
    LEAP_DEVICE_REF device;
    uint32_t status = 0;
};

struct LEAP_DEVICE_FAILURE_EVENT
{
    uint32_t status = 0;
    void* hDevice = nullptr;
};

struct LEAP_DEVICE_INFO
{
    uint32_t size = 0;
    uint32_t status = 0;
    uint32_t serial_length = 0;   // in: the buffer's size; out: the size needed
    char* serial = nullptr;
};

struct LEAP_LOG_EVENT
{
    int32_t severity = 0;
    int64_t timestamp = 0;
    const char* message = "";
};

struct LEAP_LOG_EVENTS
{
    uint32_t nEvents = 0;
    const LEAP_LOG_EVENT* events = nullptr;
};

struct LEAP_POLICY_EVENT        { uint32_t current_policy = 0; };
struct LEAP_CONFIG_CHANGE_EVENT { uint32_t requestID = 0; bool status = false; };
struct LEAP_VARIANT             { int32_t type = 0; double value = 0; std::string text; };
struct LEAP_CONFIG_RESPONSE_EVENT { uint32_t requestID = 0; LEAP_VARIANT value; };
struct LEAP_POINT_MAPPING_CHANGE_EVENT { int64_t frame_id = 0; };
struct LEAP_HEAD_POSE_EVENT     { int64_t timestamp = 0; LEAP_VECTOR head_position; LEAP_QUATERNION head_orientation; };

struct LEAP_CONNECTION_MESSAGE
{
    uint32_t size = sizeof (LEAP_CONNECTION_MESSAGE);
    int32_t type = eLeapEventType_None;
    union
    {
        const void* pointer;
        const LEAP_DEVICE_EVENT* device_event;
        const LEAP_DEVICE_FAILURE_EVENT* device_failure_event;
        const LEAP_TRACKING_EVENT* tracking_event;
        const LEAP_IMAGE_EVENT* image_event;
        const LEAP_LOG_EVENT* log_event;
        const LEAP_LOG_EVENTS* log_events;
        const LEAP_POLICY_EVENT* policy_event;
        const LEAP_CONFIG_CHANGE_EVENT* config_change_event;
        const LEAP_CONFIG_RESPONSE_EVENT* config_response_event;
        const LEAP_POINT_MAPPING_CHANGE_EVENT* point_mapping_change_event;
        const LEAP_HEAD_POSE_EVENT* head_pose_event;
    };
    uint32_t device_id = 0;

    LEAP_CONNECTION_MESSAGE() : pointer (nullptr) {}
};

using LEAP_CONNECTION = void*;
using LEAP_DEVICE = void*;

//==============================================================================
/** The ten calls. An event handed out by poll() stays valid until the next poll() on the
    same connection. poll() and the other calls of one connection come from one thread
    (the polling thread); closeConnection() may come from any thread and makes a waiting
    poll() return. */
class HandTrackingBackend
{
public:
    virtual ~HandTrackingBackend() = default;

    virtual eLeapRS createConnection (LEAP_CONNECTION* connection) = 0;
    virtual eLeapRS openConnection (LEAP_CONNECTION connection) = 0;
    virtual eLeapRS pollConnection (LEAP_CONNECTION connection, uint32_t timeoutMs, LEAP_CONNECTION_MESSAGE* message) = 0;
    virtual eLeapRS setTrackingMode (LEAP_CONNECTION connection, uint32_t mode) = 0;
    virtual eLeapRS setPolicyFlags (LEAP_CONNECTION connection, uint64_t set, uint64_t clear) = 0;
    virtual eLeapRS openDevice (LEAP_DEVICE_REF ref, LEAP_DEVICE* device) = 0;
    virtual eLeapRS getDeviceInfo (LEAP_DEVICE device, LEAP_DEVICE_INFO* info) = 0;
    virtual void closeDevice (LEAP_DEVICE device) = 0;
    virtual void closeConnection (LEAP_CONNECTION connection) = 0;
    virtual void destroyConnection (LEAP_CONNECTION connection) = 0;

    /** Whether camera images can ever arrive (not one of the library's calls). */
    virtual bool carriesImages() const        { return false; }
};

/** Where the tracker's service listens unless told otherwise. */
constexpr const char* defaultServiceAddress = "ws://127.0.0.1:6437/v6.json";

/** The backend the program uses: the tracker link to getServiceAddress(). */
std::shared_ptr<HandTrackingBackend> currentBackend();

/** Where the tracker's service listens (a ws:// URI, from the program's settings). An
    empty text restores the default: the environment variable
    VORLET_HAND_TRACKING_SERVICE when it is set, else defaultServiceAddress. Read when
    the driver makes its connection. */
void setServiceAddress (const std::string& uri);
std::string getServiceAddress();

/** Replaces the backend (tests); null restores the choice above. */
void setBackendForTesting (std::shared_ptr<HandTrackingBackend> backend);

struct TrackerLinkOptions
{
    /** How long the link waits after a connection ended (or never opened) before it
        tries again. */
    std::chrono::milliseconds retryDelay { 1000 };

    /** Where the link's log lines go (any of its threads); empty: standard output. */
    std::function<void (const std::string&)> log;
};

/** Makes the tracker link for a ws:// URI (what currentBackend() uses). Each connection
    made from it connects, and reconnects retryDelay after every loss, on its own thread. */
std::shared_ptr<HandTrackingBackend> makeTrackerLink (const std::string& uri, TrackerLinkOptions options = {});

/** Makes the backend that has no service: createConnection fails. */
std::shared_ptr<HandTrackingBackend> makeNoService();

} // namespace vorlet::leap
