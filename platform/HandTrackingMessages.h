#pragma once

// What a hand-tracking service sends the program's service link, read into the records
// of HandTracking.h. Plain C++ (and the JSON reader), so fuzz/ drives it alone.
// The protocol is written down in docs/hand-tracking-service.md.

#include "platform/HandTracking.h"

#include <string>
#include <vector>

namespace vorlet::leap
{

/** One event read from the service, owning everything its records point to. */
struct ServiceEvent
{
    static constexpr std::size_t maxTextBytes = 1024 * 1024;
    static constexpr int maxHands = 8;
    static constexpr uint32_t maxImageSide = 4096;
    static constexpr int maxLogEntries = 1024;

    int32_t type = eLeapEventType_None;

    std::vector<LEAP_HAND> hands;
    LEAP_TRACKING_EVENT tracking;
    LEAP_DEVICE_EVENT device;
    std::string serial;
    LEAP_DEVICE_FAILURE_EVENT failure;
    std::vector<std::string> logTexts;
    std::vector<LEAP_LOG_EVENT> logs;
    LEAP_LOG_EVENTS logEvents;
    LEAP_POLICY_EVENT policy;
    LEAP_CONFIG_CHANGE_EVENT configChange;
    LEAP_CONFIG_RESPONSE_EVENT configResponse;
    LEAP_POINT_MAPPING_CHANGE_EVENT pointMapping;
    LEAP_HEAD_POSE_EVENT headPose;
    std::vector<uint8_t> imageBytes;
    LEAP_IMAGE_EVENT images;

    /** Points the message at this event (valid while the event lives unchanged). */
    void fill (LEAP_CONNECTION_MESSAGE& message) const;
};

/** Reads one text message (one JSON event). Returns "" on success, else why it was
    dropped. Never throws. */
std::string readServiceText (const char* data, std::size_t size, ServiceEvent& event);

/** Reads one binary message (a camera image pair). Returns "" on success, else why it
    was dropped. Never throws. */
std::string readServiceImages (const uint8_t* data, std::size_t size, ServiceEvent& event);

/** The binary message for an image pair (the service's side; tests and tools). */
std::vector<uint8_t> writeServiceImages (uint32_t width, uint32_t height, uint32_t leftBpp, uint32_t rightBpp,
                                         const std::vector<uint8_t>& left, const std::vector<uint8_t>& right);

} // namespace vorlet::leap
