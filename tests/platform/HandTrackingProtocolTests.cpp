#include "platform/HandTrackingProtocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vorlet::leap;

namespace
{
    TrackerMessage read (const std::string& text, std::string* problem = nullptr)
    {
        TrackerMessage m;
        const auto p = readTrackerText (text.data(), text.size(), m);
        if (problem != nullptr)
            *problem = p;
        else
            EXPECT_EQ (p, "") << text.substr (0, 200);
        return m;
    }

    // The old service's frame of one right hand with its index finger, as the protocol's
    // documents show one (trimmed to what matters and a few members the program ignores).
    const char* const oldServiceFrame = R"({"currentFrameRate":112.4,"devices":[],"gestures":[],"id":48213,"timestamp":91234567890,
 "interactionBox":{"center":[0,200,0],"size":[235.247,235.247,147.751]},
 "r":[[1,0,0],[0,1,0],[0,0,1]],"s":1.0,"t":[0,0,0],
 "hands":[{"id":23,"type":"right","confidence":0.97,"timeVisible":2.41,
   "palmPosition":[-20.5,190.2,35.0],"stabilizedPalmPosition":[-20.1,190.0,35.3],
   "palmVelocity":[5.1,-2.0,0.3],"palmNormal":[0.0,-0.9806,0.1961],"direction":[0.0,-0.1961,-0.9806],
   "palmWidth":84.0,"pinchStrength":0.12,"grabStrength":0,
   "armBasis":[[1,0,0],[0,1,0],[0,0,1]],"armWidth":58.0,"elbow":[-12.0,150.0,310.0],"wrist":[-18.0,185.0,95.0],
   "sphereCenter":[-25.0,120.0,10.0],"sphereRadius":95.0,"r":[[1,0,0],[0,1,0],[0,0,1]],"s":1.0,"t":[0,0,0]}],
 "pointables":[{"id":231,"handId":23,"type":1,"extended":true,"tool":false,"length":78.0,"width":17.2,
   "direction":[-0.03,-0.22,-0.975],"carpPosition":[-30.0,188.0,75.0],"mcpPosition":[-35.0,192.0,5.0],
   "pipPosition":[-36.5,188.0,-35.0],"dipPosition":[-37.5,183.0,-57.0],"btipPosition":[-38.2,179.0,-74.0],
   "tipPosition":[-38.3,178.5,-76.5],"tipVelocity":[4.0,-1.5,0.2],"stabilizedTipPosition":[-38.0,178.8,-76.0],
   "timeVisible":2.41,"touchZone":"none","touchDistance":0.6,
   "bases":[[[1,0,0],[0,1,0],[0,0,1]],[[1,0,0],[0,1,0],[0,0,1]],[[1,0,0],[0,1,0],[0,0,1]],[[1,0,0],[0,1,0],[0,0,1]]]}]})";

    std::string bridgeHand (int id, const char* side, const char* palm)
    {
        return "{\"id\":" + std::to_string (id) + ",\"type\":\"" + side + "\",\"confidence\":1.000000,\"palmPosition\":" + palm
             + ",\"palmVelocity\":[0.000000,0.000000,0.000000],\"palmNormal\":[0.000000,-1.000000,0.000000],"
               "\"direction\":[0.000000,0.000000,-1.000000],\"pinchStrength\":0.250000,\"grabStrength\":1.000000,"
               "\"grabAngle\":2.500000,\"pinchDistance\":40.000000,\"timeVisible\":1.000000}";
    }

    std::string bridgeFinger (int handId, int type, float x)
    {
        auto p = [x] (float y, float z) { return "[" + std::to_string (x) + "," + std::to_string (y) + "," + std::to_string (z) + "]"; };
        return "{\"id\":" + std::to_string (handId * 10 + type) + ",\"handId\":" + std::to_string (handId)
             + ",\"type\":" + std::to_string (type) + ",\"extended\":true,\"carpPosition\":" + p (200, 80)
             + ",\"mcpPosition\":" + p (200, 0) + ",\"pipPosition\":" + p (200, -40) + ",\"dipPosition\":" + p (200, -60)
             + ",\"btipPosition\":" + p (200, -80) + ",\"tipPosition\":" + p (200, -80) + ",\"length\":7.0,\"width\":1.0}";
    }
}

//==============================================================================
TEST (HandTrackingProtocolTest, HeadersOfBothServersAndDeviceEvents)
{
    auto header = read (R"({"serviceVersion":"2.3.1+33747","version":6})");
    EXPECT_EQ (header.kind, TrackerMessage::Kind::header);
    EXPECT_EQ (header.version, 6);
    EXPECT_EQ (header.serviceVersion, "2.3.1+33747");

    header = read (R"({"version":6})");
    EXPECT_EQ (header.kind, TrackerMessage::Kind::header);
    EXPECT_EQ (header.serviceVersion, "");

    auto device = read (R"({"event":{"type":"deviceEvent","state":{"attached":true,"id":"LP00000000000","streaming":true,"type":"peripheral"}}})");
    EXPECT_EQ (device.kind, TrackerMessage::Kind::device);
    EXPECT_EQ (device.deviceId, "LP00000000000");
    EXPECT_TRUE (device.attached);
    EXPECT_TRUE (device.streaming);

    // Some servers number their devices.
    device = read (R"({"event":{"type":"deviceEvent","state":{"attached":false,"id":17,"streaming":false,"type":"Peripheral"}}})");
    EXPECT_EQ (device.deviceId, "17");
    EXPECT_FALSE (device.attached);

    // Older and unknown events are of no use, but no fault either.
    EXPECT_EQ (read (R"({"event":{"type":"deviceConnect","state":true}})").kind, TrackerMessage::Kind::other);
    EXPECT_EQ (read (R"({"somethingNew":{"a":[1,2]}})").kind, TrackerMessage::Kind::other);
}

TEST (HandTrackingProtocolTest, AFrameOfTheOldServiceGivesTheHandAndItsFinger)
{
    const auto m = read (oldServiceFrame);
    ASSERT_EQ (m.kind, TrackerMessage::Kind::frame);
    EXPECT_EQ (m.frameId, 48213);
    EXPECT_EQ (m.timestamp, 91234567890LL);
    EXPECT_FALSE (m.isIdleFrame());
    ASSERT_EQ (m.hands.size(), 1u);

    const auto& h = m.hands[0];
    EXPECT_EQ (h.id, 23u);
    EXPECT_EQ (h.type, eLeapHandType_Right);
    EXPECT_FLOAT_EQ (h.palm.position.x, -20.5f);
    EXPECT_FLOAT_EQ (h.palm.position.y, 190.2f);
    EXPECT_FLOAT_EQ (h.palm.velocity.x, 5.1f);
    EXPECT_FLOAT_EQ (h.pinch_strength, 0.12f);
    EXPECT_FLOAT_EQ (h.grab_strength, 0.0f);

    // The hand tilts its fingers down by about 11.3 degrees: a rotation about x.
    const double angle = std::atan2 (0.1961, 0.9806);
    EXPECT_NEAR (h.palm.orientation.x, -std::sin (angle / 2), 1e-4);
    EXPECT_NEAR (h.palm.orientation.y, 0.0, 1e-6);
    EXPECT_NEAR (h.palm.orientation.z, 0.0, 1e-6);
    EXPECT_NEAR (h.palm.orientation.w, std::cos (angle / 2), 1e-4);

    // The index finger from the base of its metacarpal to the end of its distal bone.
    const auto& index = h.digits[1];
    EXPECT_FLOAT_EQ (index.bones[0].prev_joint.z, 75.0f);
    EXPECT_FLOAT_EQ (index.bones[1].prev_joint.z, 5.0f);
    EXPECT_FLOAT_EQ (index.bones[2].prev_joint.z, -35.0f);
    EXPECT_FLOAT_EQ (index.bones[3].prev_joint.z, -57.0f);
    EXPECT_FLOAT_EQ (index.bones[3].next_joint.z, -74.0f);
    EXPECT_FLOAT_EQ (h.digits[0].bones[3].next_joint.z, 0.0f);   // no thumb sent
}

TEST (HandTrackingProtocolTest, TwoBridgeHandsTakeTheirFingersByHandAndType)
{
    // Fingers in a scrambled order, one of a hand that is not in the frame, one that is
    // not a finger; the bridge prints every number with six decimals.
    std::string pointables;
    for (auto [hand, type, x] : std::vector<std::tuple<int, int, float>> { { 8, 4, 84 }, { 5, 0, 50 }, { 8, 0, 80 }, { 9, 1, 90 },
                                                                           { 5, 3, 53 }, { 5, 1, 51 }, { 5, 7, 57 }, { 8, 2, 82 } })
        pointables += (pointables.empty() ? "" : ",") + bridgeFinger (hand, type, x);

    const auto text = "{\"id\":1001,\"timestamp\":5000000,\"currentFrameRate\":115.300000,\"devices\":[],\"hands\":["
                    + bridgeHand (5, "left", "[-100.000000,200.000000,0.000000]") + ","
                    + bridgeHand (8, "right", "[100.000000,250.000000,10.000000]") + "],\"pointables\":[" + pointables + "]}";
    const auto m = read (text);
    ASSERT_EQ (m.hands.size(), 2u);
    EXPECT_EQ (m.hands[0].type, eLeapHandType_Left);
    EXPECT_EQ (m.hands[1].type, eLeapHandType_Right);
    EXPECT_FLOAT_EQ (m.hands[1].palm.position.y, 250.0f);
    EXPECT_FLOAT_EQ (m.hands[0].grab_strength, 1.0f);

    struct Place { size_t hand; int finger; float x; };
    for (auto p : { Place { 0, 0, 50 }, Place { 0, 1, 51 }, Place { 0, 2, 0 }, Place { 0, 3, 53 }, Place { 0, 4, 0 },
                    Place { 1, 0, 80 }, Place { 1, 1, 0 }, Place { 1, 2, 82 }, Place { 1, 4, 84 } })
        EXPECT_FLOAT_EQ (m.hands[p.hand].digits[p.finger].bones[3].next_joint.x, p.x) << p.hand << " " << p.finger;

    // Flat, palm down, fingers away from the user: no rotation.
    EXPECT_FLOAT_EQ (m.hands[0].palm.orientation.w, 1.0f);
    EXPECT_FLOAT_EQ (m.hands[0].palm.orientation.x, 0.0f);
}

TEST (HandTrackingProtocolTest, PalmOrientationFromNormalAndDirection)
{
    const double h = std::sqrt (0.5);
    struct Case { LEAP_VECTOR normal, direction; LEAP_QUATERNION expected; const char* what; };
    const Case cases[] = {
        { { 0, -1, 0 }, { 0, 0, -1 }, { 0, 0, 0, 1 },               "flat, palm down" },
        { { 0, 1, 0 },  { 0, 0, -1 }, { 0, 0, 1, 0 },               "palm up, fingers forward" },
        { { 0, -2, 0 }, { 0, 0, -3 }, { 0, 0, 0, 1 },               "not unit length" },
        { { 1, 0, 0 },  { 0, 0, -1 }, { 0, 0, (float) h, (float) h }, "rolled: palm to the right" },
        { { 0, -1, 0 }, { -1, 0, 0 }, { 0, (float) h, 0, (float) h }, "turned: fingers to the left" },
        { { 0, 0, -1 }, { 0, 1, 0 },  { (float) h, 0, 0, (float) h }, "pitched: fingers up, palm forward" },
        { { 0, -1, 0 }, { 0, -1, 0 }, { 0, 0, 0, 0 },               "parallel: no orientation" },
        { { 0, 0, 0 },  { 0, 0, -1 }, { 0, 0, 0, 0 },               "zero normal" },
    };

    for (auto& c : cases)
    {
        auto q = palmOrientation (c.normal, c.direction);
        // q and -q are one rotation.
        const float sign = (q.w * c.expected.w + q.x * c.expected.x + q.y * c.expected.y + q.z * c.expected.z) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR (sign * q.x, c.expected.x, 1e-6) << c.what;
        EXPECT_NEAR (sign * q.y, c.expected.y, 1e-6) << c.what;
        EXPECT_NEAR (sign * q.z, c.expected.z, 1e-6) << c.what;
        EXPECT_NEAR (sign * q.w, c.expected.w, 1e-6) << c.what;
    }
}

TEST (HandTrackingProtocolTest, IdleFramesMissingMembersAndIntegerNumbers)
{
    const auto idle = read (R"({"currentFrameRate":0,"devices":[],"hands":[],"id":0,"pointables":[],"timestamp":0})");
    EXPECT_TRUE (idle.isIdleFrame());

    // A hand with only its side: everything else reads as nothing (orientation all zero:
    // the driver leaves its orientation alone); numbers may be integer texts.
    const auto bare = read (R"({"id":3.0,"hands":[{"type":"left","palmPosition":[1,2,3],"pinchStrength":1,"grabStrength":2}]})");
    ASSERT_EQ (bare.hands.size(), 1u);
    EXPECT_EQ (bare.frameId, 3);
    EXPECT_FLOAT_EQ (bare.hands[0].palm.position.z, 3.0f);
    EXPECT_FLOAT_EQ (bare.hands[0].palm.orientation.w, 0.0f);
    EXPECT_FLOAT_EQ (bare.hands[0].pinch_strength, 1.0f);
    EXPECT_FLOAT_EQ (bare.hands[0].grab_strength, 1.0f);   // kept within 0..1

    // Members a later version may add are passed over.
    EXPECT_EQ (read (R"({"id":4,"hands":[{"type":"right","newThing":{"x":[1]}}],"extra":"yes"})").hands.size(), 1u);
}

TEST (HandTrackingProtocolTest, BadMessagesAreDroppedWithAReason)
{
    std::string manyHands = "{\"hands\":[", manyPointables = "{\"hands\":[],\"pointables\":[";
    for (size_t i = 0; i <= TrackerMessage::maxHands; ++i)
        manyHands += std::string (i > 0 ? "," : "") + "{\"type\":\"left\"}";
    for (size_t i = 0; i <= TrackerMessage::maxPointables; ++i)
        manyPointables += std::string (i > 0 ? "," : "") + "{}";

    const std::vector<std::string> bad {
        "",
        "not json",
        "[1,2,3]",
        R"({"id":1,"hands":undefined,"pointables":[]})",                                  // the bridge with three hands
        R"({"id":1,"hands":[{"type":"left","palmPosition":[nan,1,2]}]})",                 // the bridge's NaN
        R"({"id":1,"hands":[{"type":"left","palmPosition":[1e999,1,2]}]})",               // infinity
        R"({"id":1,"hands":[{"type":"left","palmPosition":[1e39,1,2]}]})",                // beyond a float
        R"({"id":1,"hands":[{"type":"left","pinchStrength":-1e300}]})",
        R"({"id":1e30,"hands":[]})",                                                      // beyond an int
        R"({"id":1,"timestamp":9.3e18})",
        R"({"hands":[{"type":"left","id":4294967296}]})",
        R"({"hands":[{"type":"left","id":1}],"pointables":[{"handId":1,"type":1e10}]})",
        R"({"version":1e12})",
        R"({"version":"6"})",
        R"({"event":{"type":"deviceEvent","state":{"id":1e300,"attached":true}}})",
        R"({"event":{"type":"deviceEvent","state":{"attached":"yes"}}})",
        R"({"event":{"type":"deviceEvent"}})",
        "{\"event\":{\"type\":\"deviceEvent\",\"state\":{\"attached\":true,\"id\":\"" + std::string (300, 'S') + "\"}}}",
        R"({"hands":{}})",
        R"({"hands":[{"type":"middle"}]})",
        R"({"hands":[{"palmPosition":[1,2,3]}]})",
        R"({"hands":[{"type":"left","palmPosition":[1,2]}]})",
        R"({"hands":[{"type":"left","palmPosition":"up"}]})",
        R"({"hands":[7]})",
        manyHands + "]}",
        manyPointables + "]}",
        "{\"hands\":" + std::string (100, '[') + std::string (100, ']') + "}",
        "{\"a\":\"" + std::string (TrackerMessage::maxTextBytes, 'x') + "\"}",
    };

    for (auto& text : bad)
    {
        std::string problem;
        const auto m = read (text, &problem);
        EXPECT_NE (problem, "") << text.substr (0, 120);
        EXPECT_EQ (m.kind, TrackerMessage::Kind::none) << text.substr (0, 120);
        EXPECT_TRUE (m.hands.empty());
    }

    // Brackets inside texts do not count as nesting.
    EXPECT_EQ (read ("{\"note\":\"" + std::string (100, '[') + "\",\"hands\":[]}").kind, TrackerMessage::Kind::frame);

    // A message read after a bad one is whole.
    EXPECT_EQ (read (oldServiceFrame).hands.size(), 1u);
}
