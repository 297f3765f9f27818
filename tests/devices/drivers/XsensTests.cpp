#include "DriverTestSupport.h"

#include "devices/drivers/XsensController.h"

#include <cmath>
#include <map>
#include <thread>

using namespace vorlet::test;
using namespace XsensPose;

namespace
{
    /** Every value a decoding set, in order. */
    struct RecordingSink : public XsensPose::Sink
    {
        void setValue (int input, float value) override   { values.emplace_back (input, value); }

        // Searches from the back, since an input may be set more than once. An input never set
        // gives NaN, which fails a comparison with any number.
        float last (int input) const
        {
            for (auto it = values.rbegin(); it != values.rend(); ++it)
                if (it->first == input)
                    return it->second;
            return std::numeric_limits<float>::quiet_NaN();
        }

        // Each segment takes three consecutive inputs in the order x, y, z, so segment 5 starts at
        // firstPosition + 15.
        std::array<float, 3> position (int segment) const
        {
            return { last (firstPosition + 3 * segment), last (firstPosition + 3 * segment + 1),
                     last (firstPosition + 3 * segment + 2) };
        }

        std::vector<std::pair<int, float>> values;
    };

    struct Decoded
    {
        RecordingSink sink;
        std::array<float, numLowerBodyFeatures> lower {};
        std::array<float, numUpperBodyFeatures> upper {};
        bool ok = false;
    };

    // Uses a new decoder each time, so nothing can carry over from one pose to the next.
    Decoded decode (const PoseBuilder& b)
    {
        Decoded d;
        Decoder decoder;
        d.ok = decoder.decode (b.bytes.data(), b.bytes.size(), d.sink, d.lower, d.upper);
        return d;
    }

    void expectNear (const std::array<float, 3>& a, const std::array<float, 3>& b, float tolerance = 1.0e-6f)
    {
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (a[i], b[i], tolerance) << "component " << i;
    }
}

//==============================================================================
TEST (XsensPoseDecoding, HalfPrecisionConvertsEveryValueExactly)
{
    struct Case { uint16_t bits; float value; };
    // For example, 0x3555 has exponent 13 and fraction 341, which gives (1 + 341 / 1024) / 4 =
    // 0.333251953125. The table also holds the ends of the ranges: 0x7bff is the largest finite
    // value, 0x0400 the smallest normal one and 0x0001 the smallest of all above zero.
    const Case table[] =
    {
        { 0x0000, 0.0f }, { 0x3c00, 1.0f }, { 0xc000, -2.0f }, { 0x3555, 0.333251953125f },
        { 0x7bff, 65504.0f }, { 0x0400, 6.103515625e-05f }, { 0x0001, 5.9604644775390625e-08f },
        { 0x03ff, 6.097555160522461e-05f }, { 0x8001, -5.9604644775390625e-08f },
    };
    for (auto& c : table)
        EXPECT_EQ (halfToFloat (c.bits), c.value) << std::hex << c.bits;

    // Minus zero equals plus zero in a comparison, so the sign bit is asked for separately.
    EXPECT_TRUE (std::signbit (halfToFloat (0x8000)) && halfToFloat (0x8000) == 0.0f);
    EXPECT_EQ (halfToFloat (0x7c00), std::numeric_limits<float>::infinity());
    EXPECT_EQ (halfToFloat (0xfc00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (halfToFloat (0x7e00)));
    EXPECT_TRUE (std::isnan (halfToFloat (0xfc01)));

    // Every finite value against the definition.
    for (uint32_t bits = 0; bits < 0x10000; ++bits)
    {
        const int e = (int) ((bits >> 10) & 0x1f);
        const int m = (int) (bits & 0x3ff);
        // Exponent 31 is infinity or NaN, which the lines above cover.
        if (e == 0x1f)
            continue;
        // With exponent 0 there is no implied leading 1 and the step is 2^-24. Doubles hold these
        // values exactly, so the comparison needs no tolerance.
        double v = e == 0 ? std::ldexp ((double) m, -24) : std::ldexp (1.0 + m / 1024.0, e - 15);
        if (bits & 0x8000)
            v = -v;
        // ASSERT stops at the first wrong pattern instead of reporting up to 65,536 of them.
        ASSERT_EQ ((double) halfToFloat ((uint16_t) bits), v) << std::hex << bits;
    }
}

TEST (XsensPoseDecoding, IdentityHipsGiveRelativePositionsWithYMirrored)
{
    PoseBuilder b;
    b.position (0, 1.0f, 2.0f, 3.0f);
    b.position (5, 1.5f, 2.5f, 2.0f);
    b.position (22, 0.0f, 0.0f, 0.0f);
    auto d = decode (b);
    ASSERT_TRUE (d.ok);

    expectNear (d.sink.position (0), { 0, 0, 0 });
    // Segment 5 minus the hips is (0.5, 0.5, -1); y then changes its sign.
    expectNear (d.sink.position (5), { 0.5f, -0.5f, -1.0f });
    expectNear (d.sink.position (22), { -1.0f, 2.0f, -3.0f });

    // Lower body: segments 1 .. 6; segment 5 is the fifth.
    EXPECT_FLOAT_EQ (d.lower[12], 0.5f);
    EXPECT_FLOAT_EQ (d.lower[13], -0.5f);
}

TEST (XsensPoseDecoding, HeadHangsBelowTheNeckAndItsAngleFollowsTheNeck)
{
    PoseBuilder b;
    // The head is placed far away on purpose: its own position must not matter. It is derived from
    // the neck, 0.1 lower in the mirrored y, so -0.2 becomes -0.3.
    b.position (0, 1.0f, 1.0f, 1.0f).position (9, 1.0f, 1.2f, 1.5f).position (10, 9.0f, 9.0f, 9.0f);
    auto d = decode (b);

    // The angle between neck and hips is 0 here; 10 degrees are added and the sum is divided by
    // 90.
    EXPECT_NEAR (d.sink.last (headAngle), 10.0f / 90.0f, 1.0e-7f);
    expectNear (d.sink.position (9), { 0.0f, -0.2f, 0.5f });
    expectNear (d.sink.position (10), { 0.0f, -0.3f, 0.5f });

    // Upper body: shoulders, arms, hands, then neck and head.
    EXPECT_NEAR (d.upper[24 + 1], -0.2f, 1.0e-6f);
    EXPECT_NEAR (d.upper[27 + 1], -0.3f, 1.0e-6f);

    // The head angle is set before the head's position, after the neck's.
    size_t angleAt = 0, headAt = 0, neckAt = 0;
    for (size_t i = 0; i < d.sink.values.size(); ++i)
    {
        if (d.sink.values[i].first == headAngle) angleAt = i;
        // 30 and 27 are the x inputs of segments 10 and 9, the head and the neck.
        if (d.sink.values[i].first == firstPosition + 30) headAt = i;
        if (d.sink.values[i].first == firstPosition + 27) neckAt = i;
    }
    EXPECT_LT (neckAt, angleAt);
    EXPECT_LT (angleAt, headAt);

    // A neck turned a quarter about the heading axis (y) against the hips.
    const float s = std::sqrt (0.5f);
    b.quaternion (9, 0.0f, s, 0.0f, s);
    auto turned = decode (b);
    EXPECT_NEAR (turned.sink.last (headAngle), (-90.0f + 10.0f) / 90.0f, 1.0e-3f);
}

TEST (XsensPoseDecoding, HandAnglesAndTheirSingularBranches)
{
    struct Case { const char* name; float x, y, z, w; float expected; };
    // The last case uses the next half-precision number after 0.5, which is 0.5 + 2^-11. It
    // survives the packing unchanged and so lies one smallest step outside the special branch.
    const Case cases[] =
    {
        { "identity",                       0.0f, 0.0f,   0.0f, 1.0f,  0.5f },
        { "t exactly 0.5 takes 2 atan2",    1.0f, 0.5f,   0.0f, 0.0f, -0.5f },
        { "t exactly -0.5",                 1.0f, -0.5f,  0.0f, 0.0f,  1.5f },
        { "a hair above 0.5 is general",    1.0f, 0.50048828125f, 0.0f, 0.0f, 0.5f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PoseBuilder b;
        b.quaternion (17, c.x, c.y, c.z, c.w);
        b.quaternion (18, c.x, c.y, c.z, c.w);
        auto d = decode (b);
        EXPECT_NEAR (d.sink.last (leftHandAngle), c.expected, 1.0e-6f);
        EXPECT_NEAR (d.sink.last (rightHandAngle), c.expected, 1.0e-6f);
    }

    PoseBuilder b;
    // The hands are 0.5 apart in x and 0.6 in y. The expected 0.5, and not about 0.78, shows that
    // the difference in y is left out.
    b.position (17, 0.0f, 0.3f, 0.0f).position (18, 0.5f, -0.3f, 0.0f);
    EXPECT_NEAR (decode (b).sink.last (handsDistance), 0.5f, 1.0e-6f);
}

TEST (XsensPoseDecoding, MovingTheWholeBodyChangesNothing)
{
    auto place = [] (float dx, float dy, float dz)
    {
        PoseBuilder b = generatedPose (0.3f);
        // With the hips turned as well, the positions pass through a rotation, so the test does
        // not merely repeat the plain subtraction.
        b.quaternion (0, 0.1f, 0.2f, 0.3f, 0.9f);
        for (int k = 0; k < 23; ++k)
        {
            float p[3];
            // A record holds its position as three floats from byte 8. memcpy reads them without
            // needing the bytes to be aligned for floats.
            std::memcpy (p, b.record (k) + 8, 12);
            b.position (k, p[0] + dx, p[1] + dy, p[2] + dz);
        }
        return decode (b);
    };

    auto here = place (0, 0, 0), there = place (10.0f, -5.0f, 3.0f);
    ASSERT_EQ (here.sink.values.size(), there.sink.values.size());
    for (size_t i = 0; i < here.sink.values.size(); ++i)
    {
        EXPECT_EQ (here.sink.values[i].first, there.sink.values[i].first);
        // Not exact, because adding an offset such as 10 to a small float rounds away some of its
        // last bits.
        EXPECT_NEAR (here.sink.values[i].second, there.sink.values[i].second, 2.0e-5f) << here.sink.values[i].first;
    }
    for (size_t i = 0; i < here.upper.size(); ++i)
        EXPECT_NEAR (here.upper[i], there.upper[i], 2.0e-5f);
}

TEST (XsensPoseDecoding, HeaderLaterRecordsAndTheJawAreNeverRead)
{
    auto plain = decode (generatedPose (0.5f));

    PoseBuilder noisy = generatedPose (0.5f);
    // Fills what the decoder has no business reading: the 8-byte header, the records from the 24th
    // on, and the last 4 bytes of each 24-byte record in use. Floats made of such bytes are NaN,
    // so a value derived from them would break the equality below.
    std::fill (noisy.bytes.begin(), noisy.bytes.begin() + 8, (uint8_t) 0xff);
    std::fill (noisy.bytes.begin() + 8 + 24 * 23, noisy.bytes.end(), (uint8_t) 0xff);
    for (int k = 0; k < 23; ++k)
        std::fill (noisy.record (k) + 20, noisy.record (k) + 24, (uint8_t) 0xff);
    auto d = decode (noisy);

    EXPECT_EQ (d.sink.values, plain.sink.values);
    // The Jaw would be segment 23, the three inputs from firstPosition + 69 up to just before
    // handsDistance.
    for (auto& v : d.sink.values)
        EXPECT_FALSE (v.first >= firstPosition + 3 * 23 && v.first < handsDistance) << "a Jaw input was set";

    RecordingSink sink;
    std::array<float, numLowerBodyFeatures> lower {};
    std::array<float, numUpperBodyFeatures> upper {};
    Decoder decoder;
    // One byte either side of the valid size, 8 + 57 * 24 = 1376. Both must be refused before a
    // value reaches the sink.
    std::vector<uint8_t> shortOne (1375), longOne (1377);
    EXPECT_FALSE (decoder.decode (shortOne.data(), shortOne.size(), sink, lower, upper));
    EXPECT_FALSE (decoder.decode (longOne.data(), longOne.size(), sink, lower, upper));
    EXPECT_TRUE (sink.values.empty());
}

//==============================================================================
namespace
{
    juce::ValueTree xsensNode()
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", "XsensSuitDevice", nullptr);
        return node;
    }

    class XsensTest : public DeviceThreadTest
    {
    protected:
        // The recorder lets go of the devices before the test drops its references to them, and
        // the base class is torn down last.
        void TearDown() override
        {
            recorder.detachAll();
            devices.clear();
            DeviceThreadTest::TearDown();
        }

        // With listed set to false, neither the manager nor the recorder is given the device. The
        // test can then destroy it by clearing the vector and resetting its own pointer.
        std::shared_ptr<XsensController> addDevice (int dataPort, int streamerPort, bool listed = true)
        {
            auto d = std::make_shared<XsensController> (xsensNode(), dataPort, streamerPort);
            if (listed)
            {
                manager->addCreatedDevice (d);
                recorder.attach (*manager, *d);
            }
            devices.push_back (d);
            return d;
        }

        static juce::int64 poses (XsensController& d)   { return d.packetRateStream->getNumPackets(); }
        static juce::int64 decoded (XsensController& d) { return d.posesDecoded.load(); }

        void sendPose (XsensController& d, const std::vector<uint8_t>& pose)
        {
            // Read before sending, or a quick decode could already be included and the wait would
            // never see a rise. The device jobs are awaited afterwards, so recorded inputs and
            // classifiers have caught up with this pose.
            const auto before = decoded (d);
            ASSERT_TRUE (peer.send (d.getListeningPort(), pose));
            ASSERT_TRUE (waitFor ([&] { return decoded (d) > before; }));
            ASSERT_TRUE (waitForDeviceJobs());
        }

        // The tests meet three states: 0 is not connected, 3 is waiting for a reply and 1 is
        // connected.
        static int state (XsensController& d)   { return (int) d.connectionState.getValue(); }

        InputRecorder recorder;
        LoopbackPeer peer, streamer;
        // Holds a second reference to each device until TearDown; a test that destroys a device
        // early has to clear this too.
        std::vector<std::shared_ptr<XsensController>> devices;
    };

    // The word fills the first five bytes and the port offset sits in byte 6. The size is a
    // parameter so that a reply one byte short of the required 8 can be built; the copy and the
    // offset keep within whatever size is given.
    std::vector<uint8_t> reply (int offset, const char* word = "reply", size_t size = 8)
    {
        std::vector<uint8_t> r (size, 0);
        std::memcpy (r.data(), word, std::min<size_t> (5, size));
        if (size > 6)
            r[6] = (uint8_t) offset;
        return r;
    }
}

TEST_F (XsensTest, BuiltSilentWithItsInputsAndProperties)
{
    auto d = addDevice (freeUdpPort(), streamer.port());
    // 9 lower and 9 upper postures, 24 segments with 3 coordinates each, and 4 body features: 9 +
    // 9 + 72 + 4 = 94.
    EXPECT_EQ (d->getNumInputs(), 94);
    EXPECT_EQ (d->getInputSetNames(), juce::StringArray ({ "Lower Body Posture", "Upper Body Posture", "Position", "Body Features" }));
    EXPECT_EQ (d->getInput (0)->displayName, "Jesus");
    EXPECT_EQ (d->getInput (9 + 2)->displayName, "Saturday Night Fever");
    EXPECT_EQ (d->getInput (18)->identifier.toString(), "HipsXPostion");
    EXPECT_EQ (d->getInput (18 + 3 * 23 + 2)->identifier.toString(), "JawZPostion");
    EXPECT_EQ (d->getInput (93)->identifier.toString(), "RightHandAngle");
    EXPECT_EQ (d->getDeviceState()["UserDeviceName"].toString(), "Xsens");
    EXPECT_EQ (d->getDeviceState()["UpperBodyPostureName4"].toString(), "The Thinker");
    EXPECT_EQ (d->getIconName(), "xsens-device");
    EXPECT_EQ (state (*d), 0);
    EXPECT_FALSE (d->isReceiving());
    EXPECT_EQ (d->replyTimeoutMs, 3000);
    EXPECT_EQ (XsensSegments::get()[23].yaw.toString(), "JawYaw");
}

TEST_F (XsensTest, DiscoveryHandshakeAndReplies)
{
    const auto discovery = XsensController::makeDiscoveryMessage (9999);
    // The 16 letters are followed by a 1 and the port, low byte first: 9999 is 0x270f, sent as
    // 0x0f 0x27.
    const uint8_t expected[21] { 'S','i','m','p','l','e','C','o','n','n','e','c','t','i','n','g', 1, 0x0f, 0x27, 0, 0 };
    ASSERT_EQ (discovery.getSize(), 21u);
    EXPECT_EQ (std::memcmp (discovery.getData(), expected, 21), 0);

    // The reply moves the receiver five ports up, so that port has to be free as well.
    const int dataPort = freeUdpPortWithRoomAbove (5);
    ASSERT_GT (dataPort, 0);
    auto d = addDevice (dataPort, streamer.port());
    // Long enough that the time-out cannot turn state 3 into 0 while the refused replies are being
    // tried.
    d->replyTimeoutMs = 60000;

    d->connect();
    EXPECT_EQ (state (*d), 3);
    EXPECT_EQ (d->getListeningPort(), dataPort);
    auto heard = streamer.receive();
    ASSERT_TRUE (heard.has_value());
    const auto sent = XsensController::makeDiscoveryMessage (dataPort);
    EXPECT_EQ (*heard, std::vector<uint8_t> ((const uint8_t*) sent.getData(), (const uint8_t*) sent.getData() + 21));

    // Replies that are too short or misspelt change nothing.
    ASSERT_TRUE (streamer.send (dataPort, reply (5, "reply", 7)));
    ASSERT_TRUE (streamer.send (dataPort, reply (5, "rePly")));
    // Nothing is meant to happen, so there is no event to wait for; the pause gives a wrongly
    // accepted reply time to show.
    pump (300);
    EXPECT_EQ (state (*d), 3);
    EXPECT_EQ (d->getListeningPort(), dataPort);

    ASSERT_TRUE (streamer.send (dataPort, reply (5)));
    EXPECT_TRUE (pumpUntil ([&] { return state (*d) == 1; }));
    EXPECT_EQ (d->getListeningPort(), dataPort + 5);
    EXPECT_TRUE (d->isReceiving());

    // Poses of any other size are neither decoded nor counted.
    std::vector<uint8_t> wrong1 (1375, 0), wrong2 (1377, 0);
    // Sent ahead of the good pose to the same port, so both wrong sizes have been dealt with when
    // the good one is decoded and the count must be exactly 1.
    ASSERT_TRUE (peer.send (dataPort + 5, wrong1));
    ASSERT_TRUE (peer.send (dataPort + 5, wrong2));
    recorder.clear();
    sendPose (*d, generatedPose (0.0f).bytes);
    EXPECT_EQ (poses (*d), 1);
    EXPECT_EQ (recorder.valuesOf ("HeadAngle").size(), 1u);
    EXPECT_NEAR (recorder.last ("HeadAngle"), 10.0f / 90.0f, 1.0e-6f);

    // Connecting again while connected starts over on the data port.
    d->connect();
    EXPECT_EQ (state (*d), 3);
    EXPECT_EQ (d->getListeningPort(), dataPort);
    EXPECT_TRUE (streamer.receive().has_value());
}

TEST_F (XsensTest, NoReplyFallsBackToNotConnected)
{
    auto d = addDevice (freeUdpPort(), streamer.port());
    d->replyTimeoutMs = 150;
    d->connect();
    EXPECT_EQ (state (*d), 3);
    EXPECT_TRUE (pumpUntil ([&] { return state (*d) == 0; }));
    EXPECT_TRUE (d->isReceiving());   // it keeps listening on the data port
}

TEST_F (XsensTest, ABusyDataPortLeavesNoReceiver)
{
    LoopbackPeer occupier;
    auto d = addDevice (occupier.port(), streamer.port());
    d->replyTimeoutMs = 150;
    // Tried directly first, to show the failure itself; connect() then has to cope with it and
    // still end in state 0.
    EXPECT_FALSE (d->startListening (occupier.port()));
    d->connect();
    EXPECT_FALSE (d->isReceiving());
    EXPECT_EQ (d->getListeningPort(), -1);
    EXPECT_TRUE (pumpUntil ([&] { return state (*d) == 0; }));
}

TEST_F (XsensTest, DestroyedWithAReplyJobPending)
{
    const int dataPort = freeUdpPortWithRoomAbove (3);
    auto d = addDevice (dataPort, streamer.port(), false);
    d->connect();
    ASSERT_TRUE (streamer.send (dataPort, reply (3)));

    // The receiver posts the job; the message loop does not run until the device is gone.
    juce::Thread::sleep (300);
    // The vector and the local pointer are the two owners, so both have to go before the device is
    // destroyed. Pumping afterwards runs the job with no device left.
    devices.clear();
    d.reset();
    pump (200);
    SUCCEED();
}

TEST_F (XsensTest, PostureNamesRenameOnlyTheirGroup)
{
    auto d = addDevice (freeUdpPort(), streamer.port());
    // The property counts from 1 within its group: upper name 2 is input 9 + 1 = 10.
    // getPostureNameValue counts from 0, so 3 below is the fourth lower posture, input 3, and its
    // upper counterpart at 9 + 3 = 12 must keep its name.
    d->getDeviceState().setProperty ("UpperBodyPostureName2", "Wave", nullptr);
    EXPECT_EQ (d->getInput (10)->displayName, "Wave");
    EXPECT_EQ (d->getInput (1)->displayName, "Pope");

    auto lowerName = d->getPostureNameValue (d->lowerBodyClassifier, 3);
    lowerName = "Squat";
    EXPECT_EQ (d->getInput (3)->displayName, "Squat");
    EXPECT_EQ (d->getInput (12)->displayName, "The Thinker");
}

TEST_F (XsensTest, AFakeStreamersPosesLightTheTrainedPosture)
{
    // A streamer that, once it hears the discovery, replies and streams arms down at 200/s.
    FakeSuitStreamer fake (2, 200.0, generatedPose (-0.9f, 3.0f).bytes);
    const int dataPort = freeUdpPortWithRoomAbove (2);
    auto d = addDevice (dataPort, fake.port());
    d->replyTimeoutMs = 60000;

    // Teach the upper body two generated poses, sent one by one before connecting.
    ASSERT_TRUE (d->startListening (dataPort));
    auto& upper = d->upperBodyClassifier;
    for (int label = 0; label < 2; ++label)
        for (int k = 0; k < 5; ++k)
        {
            // Label 0 gets the poses 1.0, 0.98, 0.96, 0.94 and 0.92, label 1 the same with a minus
            // sign. The streamed -0.9 lies just beyond the second group, so the second posture
            // must light.
            sendPose (*d, generatedPose ((label == 0 ? 1.0f : -1.0f) * (1.0f - 0.02f * (float) k)).bytes);
            // Takes a label but no pose, so it relies on sendPose having waited until the device
            // was done with the one just sent.
            upper.addExample (label);
        }
    upper.retrain();
    ASSERT_TRUE (upper.isTrained.load());
    EXPECT_TRUE (d->getDeviceState()["UpperBodyPostureTrainingSet"].toString().isNotEmpty());
    EXPECT_TRUE (d->getDeviceState()["LowerBodyPostureTrainingSet"].toString().isEmpty());
    EXPECT_EQ (fake.discoveries(), 0);

    recorder.clear();
    d->connect();
    ASSERT_TRUE (pumpUntil ([&] { return state (*d) == 1; }));
    EXPECT_EQ (d->getListeningPort(), dataPort + 2);
    // Counted from here, so that the ten poses come from the stream and not from the training.
    const auto before = decoded (*d);
    ASSERT_TRUE (pumpUntil ([&] { return decoded (*d) >= before + 10; }));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (fake.discoveries(), 1);
    EXPECT_EQ (recorder.last ("UpperBodyPosture2"), 1.0f);
    EXPECT_EQ (recorder.last ("UpperBodyPosture1"), 0.0f);
    EXPECT_TRUE (recorder.valuesOf ("LowerBodyPosture1").empty());   // untrained
}

TEST_F (XsensTest, HostileDatagramsNeitherCrashNorStopTheReceiver)
{
    const int dataPort = freeUdpPort();
    auto d = addDevice (dataPort, streamer.port());
    ASSERT_TRUE (d->startListening (dataPort));

    // A fixed seed gives the same datagrams on each run, so a failure can be repeated.
    juce::Random random (4711);
    for (int i = 0; i < 600; ++i)
    {
        // The sizes lie around the limits that matter: 7 and 8 for a reply, 1375 to 1377 for a
        // pose. Random bytes of exactly 1376 do reach the decoder.
        const int sizes[] { 0, 1, 7, 8, 1375, 1376, 1377, 4000, 65000 };
        std::vector<uint8_t> junk ((size_t) sizes[random.nextInt (9)]);
        for (auto& b : junk)
            b = (uint8_t) random.nextInt (256);
        peer.send (dataPort, junk);
    }

    // NaN and infinity in every quaternion and position.
    PoseBuilder nan;
    for (int k = 0; k < 57; ++k)
    {
        for (int c = 0; c < 4; ++c)
            nan.halfBits (k, c, (uint16_t) (k % 2 == 0 ? 0x7e00 : 0xfc00));
        nan.position (k, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0e38f);
    }
    peer.send (dataPort, nan.bytes);

    pump (300);
    ASSERT_TRUE (d->isReceiving());

    recorder.clear();
    // An ordinary pose must again give the plain 10 / 90, so nothing of the NaN pose may linger in
    // the device.
    sendPose (*d, generatedPose (0.0f).bytes);
    EXPECT_NEAR (recorder.last ("HeadAngle"), 10.0f / 90.0f, 1.0e-6f);
}

TEST_F (XsensTest, DestroyedWhilePosesStreamIn)
{
    const int dataPort = freeUdpPortWithRoomAbove (1);
    FakeSuitStreamer fake (1, 2000.0, generatedPose (0.2f).bytes);
    auto d = addDevice (dataPort, fake.port(), false);
    d->connect();
    // Waits for more than 50 poses, so the device is destroyed while the receiver is busy and the
    // streamer is still sending 2000 a second.
    ASSERT_TRUE (pumpUntil ([&] { return poses (*d) > 50; }));
    devices.clear();
    d.reset();
    pump (50);
}
