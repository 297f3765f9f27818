// Fuzz target: what a hand-tracking service sends the program's service link. The first
// byte chooses a text (JSON event) or a binary (camera image pair) message; whatever
// reads must point only inside the event that owns it.

#include "platform/HandTrackingMessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace vorlet::leap;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    ServiceEvent e;
    const bool binary = (data[0] & 1) != 0;
    const auto problem = binary ? readServiceImages (data + 1, size - 1, e)
                                : readServiceText (reinterpret_cast<const char*> (data + 1), size - 1, e);
    if (! problem.empty())
        return 0;

    LEAP_CONNECTION_MESSAGE m;
    e.fill (m);

    if (m.type == eLeapEventType_Tracking)
    {
        if (m.tracking_event->nHands > (uint32_t) ServiceEvent::maxHands)
            std::abort();
        volatile float sum = 0;
        for (uint32_t i = 0; i < m.tracking_event->nHands; ++i)
            sum = sum + m.tracking_event->pHands[i].palm.position.x + m.tracking_event->pHands[i].digits[4].bones[3].next_joint.z;
    }
    else if (m.type == eLeapEventType_Image)
    {
        for (auto& image : m.image_event->image)
        {
            const uint64_t bytes = (uint64_t) image.properties.width * image.properties.height * image.properties.bpp;
            if (image.offset + bytes > e.imageBytes.size())
                std::abort();
        }
    }
    else if (m.type == eLeapEventType_LogEvents)
    {
        for (uint32_t i = 0; i < m.log_events->nEvents; ++i)
            if (std::strlen (m.log_events->events[i].message) > size)
                std::abort();
    }
    return 0;
}
