// Fuzz target: what a hand tracker's server sends over its public WebSocket protocol, one
// text message. Whatever is read must keep the reader's promises: a dropped message says
// why and holds nothing; a read one holds at most maxHands hands, every number finite.

#include "platform/HandTrackingProtocol.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace vorlet::leap;

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    void checkFinite (const LEAP_VECTOR& v)
    {
        check (std::isfinite (v.x) && std::isfinite (v.y) && std::isfinite (v.z));
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static TrackerMessage m;   // reused, as the link reuses its message
    const auto problem = readTrackerText (reinterpret_cast<const char*> (data), size, m);

    if (! problem.empty())
    {
        check (m.kind == TrackerMessage::Kind::none && m.hands.empty());
        return 0;
    }

    check (m.kind != TrackerMessage::Kind::none);
    check (m.hands.size() <= TrackerMessage::maxHands);
    check (m.kind == TrackerMessage::Kind::frame || m.hands.empty());
    check (std::isfinite (m.frameRate));

    for (auto& hand : m.hands)
    {
        check (hand.type == eLeapHandType_Left || hand.type == eLeapHandType_Right);
        check (hand.pinch_strength >= 0.0f && hand.pinch_strength <= 1.0f);
        check (hand.grab_strength >= 0.0f && hand.grab_strength <= 1.0f);
        checkFinite (hand.palm.position);
        checkFinite (hand.palm.velocity);
        const auto& q = hand.palm.orientation;
        check (std::isfinite (q.x) && std::isfinite (q.y) && std::isfinite (q.z) && std::isfinite (q.w));
        for (auto& digit : hand.digits)
            for (auto& bone : digit.bones)
            {
                checkFinite (bone.prev_joint);
                checkFinite (bone.next_joint);
            }
    }
    return 0;
}
