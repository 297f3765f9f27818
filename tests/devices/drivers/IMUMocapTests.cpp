/*
 * Drives a motion-capture input device over a real loopback socket and checks what its inputs
 * report. A test sends JSON text to the port the device has bound, waits until the device has
 * counted the datagram and its queued work is done, then reads the values from a recorder attached
 * to the device's inputs. That order matters, because a value read before both waits could still
 * belong to the previous datagram. Regions, pointing directions and posture votes depend on
 * earlier datagrams, so a test either starts with a fresh device or sends its datagrams in a
 * deliberate order.
 */
#include "DriverTestSupport.h"

#include "devices/drivers/IMUMocap.h"

#include <cmath>
#include <set>
#include <thread>

using namespace vorlet::test;

namespace
{
    juce::ValueTree imuNode()
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", "IMUMocapDevice", nullptr);
        return node;
    }

    class IMUMocapTest : public DeviceThreadTest
    {
    protected:
        void TearDown() override
        {
            // The recorder lets go first, while the devices whose inputs it is attached to are
            // still held by the vector. The devices go next, before the base class takes down what
            // they were running on.
            recorder.detachAll();
            devices.clear();
            DeviceThreadTest::TearDown();
        }

        /** A listed device on a free port, every input recorded. */
        std::shared_ptr<IMUMocap> addDevice (juce::ValueTree node = imuNode())
        {
            // Port 0 asks the system for a free port, so tests can run side by side. The port
            // really bound is read back through getBoundPort(), which is what send() aims at.
            auto d = std::make_shared<IMUMocap> (node, 0);
            manager->addCreatedDevice (d);
            // Attached before the caller can send anything, so the first datagram's values are
            // recorded too. The vector then keeps the device alive until TearDown, even when the
            // caller's pointer goes out of scope.
            recorder.attach (*manager, *d);
            devices.push_back (d);
            return d;
        }

        static juce::int64 packets (IMUMocap& d)   { return d.connectionAnalyser.getStreams().front()->getNumPackets(); }
        // Moves only for datagrams that held a JSON object, which makes it both the signal that a
        // datagram was taken and the proof that another was dropped.
        static juce::int64 handled (IMUMocap& d)   { return d.datagramsHandled.load(); }

        /** Sends the text and waits until the device took it and its values reached the
            recorder. Texts that are not JSON objects are followed by a marker object. */
        void send (IMUMocap& d, const std::string& text, bool isObject = true)
        {
            // Read before sending; read afterwards, a quick device could already have counted the
            // datagram and the wait below would never see the number rise. The assertions here
            // leave only this helper, not the test that called it.
            const auto before = handled (d);
            ASSERT_TRUE (peer.send (d.getBoundPort(), text));
            // A text that is no object does not move the counter, so an empty object follows it.
            // Once that one is counted, the text sent ahead of it has been dealt with as well.
            if (! isObject)
                ASSERT_TRUE (peer.send (d.getBoundPort(), std::string ("{}")));
            ASSERT_TRUE (waitFor ([&] { return handled (d) > before; }));
            // A counted datagram may still have its values queued, so the device's jobs are waited
            // for before the recorder is read.
            ASSERT_TRUE (waitForDeviceJobs());
        }

        InputRecorder recorder;
        LoopbackPeer peer;
        std::vector<std::shared_ptr<IMUMocap>> devices;
    };

    /** A complete upper body in the usual sender's key order; `arms` moves shoulders,
        elbows and hands between two poses. */
    std::string upperBody (float arms, bool reversedKeys = false)
    {
        // With arms at 1 the left shoulder gets alpha 120 and beta 30 and the left hand ends at
        // 0.9; with -1 each of these changes sign. The torso does not depend on arms, so it tells
        // the classifier nothing about the pose.
        auto j = [] (float a, float b, float g)
        {
            return juce::String ("{\"alpha\":") + juce::String (a) + ",\"beta\":" + juce::String (b)
                 + ",\"gamma\":" + juce::String (g) + "}";
        };
        const juce::String parts[] =
        {
            "\"neck\":" + j (0, 10 * arms, 0),
            "\"torso\":" + j (5, -5, 0),
            "\"left_shoulder\":" + j (120 * arms, 30 * arms, 0),
            "\"right_shoulder\":" + j (-120 * arms, -30 * arms, 0),
            "\"left_elbow\":" + j (90 * arms, 0, 20),
            "\"right_elbow\":" + j (-90 * arms, 0, -20),
            "\"left_hand_xyz\":[" + juce::String (0.2f * arms) + ",0.3," + juce::String (0.9f * arms) + "]",
            "\"right_hand_xyz\":[" + juce::String (-0.2f * arms) + ",0.3," + juce::String (0.9f * arms) + "]",
        };

        juce::StringArray keys;
        for (auto& p : parts)
            reversedKeys ? keys.insert (0, p) : keys.add (p);
        // Inserting each part at the front reverses the key order while the values stay the same.
        // The classifier test uses this to show that a pose is recognised whatever order the keys
        // arrive in.
        return ("{" + keys.joinIntoString (",") + "}").toStdString();
    }

    // The latest state of the nine posture inputs in order, so that a recognised posture shows as
    // a single 1 in its place: the second posture gives 0, 1 and seven more zeros.
    std::vector<float> postureStates (const InputRecorder& r)
    {
        std::vector<float> v;
        for (int i = 1; i <= 9; ++i)
            v.push_back (r.last ("UpperBodyPosture" + juce::String (i)));
        return v;
    }
}

//==============================================================================
TEST_F (IMUMocapTest, BuiltWithItsInputsPropertiesAndPort)
{
    // Pins the positions of inputs as well as their names. Input and set indices count from zero,
    // so the last of the 75 inputs is number 74 and lies in set 15 of 16.
    auto d = addDevice();
    EXPECT_EQ (d->getNumInputs(), 75);
    EXPECT_EQ (d->getInputSetNames().size(), 16);
    EXPECT_EQ (d->getInput (0)->identifier.toString(), "LeftForearmPitch");
    EXPECT_EQ (d->getInput (35)->displayName, "Head Turn Region 3");
    EXPECT_EQ (d->getInput (42)->displayName, "Left Sholder Raise Region 1");
    EXPECT_EQ (d->getInput (74)->identifier.toString(), "UpperBodyPosture9");
    EXPECT_EQ (d->getInput (74)->inputSetIndex, 15);
    EXPECT_EQ (d->getDeviceState()["UserDeviceName"].toString(), "IMU Mocap");
    EXPECT_EQ (d->getDeviceState()["UpperBodyPostureName3"].toString(), "Posture 3");
    EXPECT_EQ (d->getIconName(), "cadence_24px");
    EXPECT_TRUE (d->isReceiving());
    EXPECT_GT (d->getBoundPort(), 0);
    EXPECT_EQ (d->lastDataTimeMs.load(), 0);

    std::set<juce::String> identifiers;
    for (auto* input : d->getInputs())
        identifiers.insert (input->identifier.toString());
    // A set drops duplicates, so 75 entries prove that no two inputs share an identifier.
    EXPECT_EQ (identifiers.size(), 75u);
}

// Compares each datagram's complete output, in order, so a value too many fails as surely as a
// wrong one. Angles arrive scaled to 0 to 1: an elbow alpha of -72 becomes (-72 + 180) / 360 =
// 0.3, and a neck angle of 0 becomes 0.5. A part of the wrong shape differs from one holding zero
// angles: a neck that is no object reports 0, not 0.5, and so falls into region 1.
TEST_F (IMUMocapTest, DatagramTable)
{
    struct Case
    {
        const char* name;
        const char* datagram;
        std::vector<std::pair<const char*, float>> expected;   // in arrival order, all of them
    };

    const float third = 1.0f / 3.0f;
    (void) third;

    const Case cases[] =
    {
        { "hands distance alone", R"({"hands_distance":0.3})", { { "HandsDistance", 0.3f } } },
        { "neutral neck", R"({"neck":{"alpha":0,"beta":0,"gamma":0}})",
          { { "HeadTiltUpDown", 0.5f }, { "HeadTiltRightLeft", 0.5f }, { "HeadTurn", 0.5f },
            { "HeadTurnRegion1", 0 }, { "HeadTurnRegion2", 1 }, { "HeadTurnRegion3", 0 } } },
        { "neck that is no object", R"({"neck":7})",
          { { "HeadTiltUpDown", 0 }, { "HeadTiltRightLeft", 0 }, { "HeadTurn", 0 },
            { "HeadTurnRegion1", 1 }, { "HeadTurnRegion2", 0 }, { "HeadTurnRegion3", 0 } } },
        { "torso extremes", R"({"torso":{"alpha":180,"beta":-90,"gamma":-180}})",
          { { "TorsoAlpha", 1 }, { "TorsoBeta", 0 }, { "TorsoGamma", 0 } } },
        { "elbow below its range clamps into region 1", R"({"left_elbow":{"alpha":-72,"gamma":0}})",
          { { "LeftElbowAlpha", 0.3f }, { "LeftElbowGamma", 0.5f }, { "LeftElbowRegion1", 1 }, { "LeftElbowRegion2", 0 } } },
        { "hand of four numbers", R"({"left_hand_xyz":[1,2,3,4]})",
          { { "LeftHandX", 0 }, { "LeftHandY", 0 }, { "LeftHandZ", 0 }, { "LeftHandHeight", 0 },
            { "LeftHandHeightLow", 1 }, { "LeftHandHeightHigh", 0 } } },
        { "hand high", R"({"right_hand_xyz":[0.1,"0.2",0.8]})",
          { { "RightHandX", 0.1f }, { "RightHandY", 0.2f }, { "RightHandZ", 0.8f }, { "RightHandHeight", 0.8f },
            { "RightHandHeightLow", 0 }, { "RightHandHeightHigh", 1 } } },
        { "malformed glove is the identity, pointing forwards", R"({"left_glove":[1,2]})",
          { { "LeftForearmRoll", 0.5f }, { "LeftForearmPitch", 0.5f }, { "LeftForearmYaw", 0.5f },
            { "Left Hand Forwards", 1 }, { "Left Hand Backwards", 0 }, { "Left Hand Left", 0 },
            { "Left Hand Right", 0 }, { "Left Hand Up", 0 }, { "Left Hand Down", 0 } } },
        { "unknown keys are ignored", R"({"hips":{"alpha":3},"extra":[1,2,3]})", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto d = addDevice();   // fresh quantisers and directions
        // The recorder serves the devices of all the cases in turn. Clearing it here, after
        // attaching, leaves just what this case's datagram causes.
        recorder.clear();
        send (*d, c.datagram);

        auto got = recorder.entries();
        // Stops the test on a wrong count, because the loop below indexes the expected list by the
        // recorded one.
        ASSERT_EQ (got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].first, c.expected[i].first) << i;
            EXPECT_NEAR (got[i].second, c.expected[i].second, 1.0e-6f) << c.expected[i].first;
        }
        // Holds for the datagram of unknown keys too: it sets no input, but as a JSON object it
        // still counts as data received.
        EXPECT_GT (d->lastDataTimeMs.load(), 0);
    }
}

TEST_F (IMUMocapTest, FirstHeadTurnOf180IsTheThirdRegion)
{
    auto d = addDevice();
    // The top end of the range: 180 degrees scales to exactly 1, which has to fall into the last
    // region and not past it. As the first datagram, it also has no earlier region to lean on.
    send (*d, R"({"neck":{"gamma":180}})");
    EXPECT_EQ (recorder.last ("HeadTurn"), 1.0f);
    EXPECT_EQ (recorder.last ("HeadTurnRegion3"), 1.0f);
    EXPECT_EQ (recorder.last ("HeadTurnRegion1"), 0.0f);
}

TEST_F (IMUMocapTest, ReachRegionsSwitchOnlyBeyondTheHysteresis)
{
    auto d = addDevice();
    auto far = [&] (float reach)
    {
        recorder.clear();
        send (*d, "{\"left_hand_distance\":" + juce::String (reach).toStdString() + "}");
        // Near and far must always be complementary, so their sum is 1 after every reach.
        EXPECT_EQ (recorder.last ("leftHandDistanceNear") + recorder.last ("leftHandDistanceFar"), 1.0f);
        return recorder.last ("leftHandDistanceFar") == 1.0f;
    };

    // The border is 0.5 with 0.01 to spare on either side. Coming from near, 0.509 is still near
    // and 0.511 is far; coming from far, 0.491 is still far and 0.489 is near. The same 0.50
    // therefore reads near on the way up and far on the way down, and the order of these lines is
    // part of the test.
    EXPECT_FALSE (far (0.40f));
    EXPECT_FALSE (far (0.50f));
    EXPECT_FALSE (far (0.509f));
    EXPECT_TRUE (far (0.511f));
    EXPECT_TRUE (far (0.60f));
    EXPECT_TRUE (far (0.50f));
    EXPECT_TRUE (far (0.491f));
    EXPECT_FALSE (far (0.489f));
}

TEST_F (IMUMocapTest, PointingDirectionsAreSetOnlyWhenTheyChange)
{
    auto d = addDevice();
    auto directionEntries = [&]
    {
        int n = 0;
        for (auto& e : recorder.entries())
            n += e.first.startsWith ("Right Hand ") ? 1 : 0;
        return n;
    };

    // Pointing up: a quarter turn about y.
    const float s = std::sqrt (0.5f);
    const auto up = "{\"right_glove\":[" + juce::String (s) + ",0," + juce::String (s) + ",0]}";
    send (*d, up.toStdString());
    // The first direction found writes all six inputs, one set and five cleared. The same
    // direction again writes none.
    EXPECT_EQ (directionEntries(), 6);
    EXPECT_EQ (recorder.last ("Right Hand Up"), 1.0f);

    recorder.clear();
    send (*d, up.toStdString());
    EXPECT_EQ (directionEntries(), 0);

    // 45 degrees between up and forwards: more than 40 from each, the direction stays.
    const float c8 = std::cos (juce::MathConstants<float>::pi / 8), s8 = std::sin (juce::MathConstants<float>::pi / 8);
    // Quaternions hold half angles, so the cosine and sine of pi / 8 make a 45 degree turn. Seven
    // decimals keep the text close enough to the float values.
    const auto between = "{\"right_glove\":[" + juce::String (c8, 7) + ",0," + juce::String (s8, 7) + ",0]}";
    send (*d, between.toStdString());
    EXPECT_EQ (directionEntries(), 0);

    send (*d, R"({"right_glove":[1,0,0,0]})");
    EXPECT_EQ (recorder.last ("Right Hand Forwards"), 1.0f);
    EXPECT_EQ (recorder.last ("Right Hand Up"), 0.0f);
}

TEST_F (IMUMocapTest, WhatIsNoJsonObjectIsDroppedAndTheReceiverLivesOn)
{
    auto d = addDevice();
    send (*d, R"({"hands_distance":0.25})");
    const auto counted = handled (*d);

    // Text that is no JSON, JSON that is no object, an object cut short, very deep nesting and raw
    // bytes including a zero. The last entry is a valid object whose string holds an escaped quote
    // and brackets, so brackets inside a string must not count as nesting.
    const std::string hostile[] =
    {
        "not json at all", "[1,2,3]", "42", "\"text\"", "{\"neck\":", std::string (60000, '['),
        std::string (30000, '{') + std::string (30000, '}'), std::string ("\0\xff\x01", 3), "{\"a\":\"\\\"[[[[\"}",
    };

    for (auto& h : hostile)
        ASSERT_TRUE (peer.send (d->getBoundPort(), h));

    // Only the object with an escaped quote counts; then this one, behind all the rest.
    recorder.clear();
    ASSERT_TRUE (peer.send (d->getBoundPort(), std::string (R"({"hands_distance":0.75})")));
    // Exactly two more: the object with the escaped quote and the one just sent. Because it must
    // equal that number, a wrongly accepted text fails the test as well as a lost one.
    ASSERT_TRUE (waitFor ([&] { return handled (*d) == counted + 2; }));
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (d->isReceiving());
    EXPECT_EQ (recorder.last ("HandsDistance"), 0.75f);
}

TEST_F (IMUMocapTest, NonObjectsLeaveTheTimeAndRateAlone)
{
    auto d = addDevice();
    ASSERT_TRUE (peer.send (d->getBoundPort(), std::string ("[[[[[]]]]]")));
    ASSERT_TRUE (peer.send (d->getBoundPort(), std::string (60000, '[')));
    ASSERT_TRUE (peer.send (d->getBoundPort(), std::string ("nope")));
    // A dropped datagram gives no signal to wait for, so the test allows a fixed time before
    // checking that nothing has changed.
    juce::Thread::sleep (300);
    EXPECT_EQ (d->lastDataTimeMs.load(), 0);
    EXPECT_EQ (packets (*d), 0);
    EXPECT_TRUE (d->isReceiving());
}

TEST_F (IMUMocapTest, FortyDigitNumbersParseWithoutOverflow)
{
    auto d = addDevice();
    send (*d, R"({"hands_distance":1234567890123456789012345678901234567890,"left_hand_distance":-99999999999999999999999})");
    // About 1.2e39 is beyond the largest float, roughly 3.4e38, so the value becomes infinity. The
    // reach of about -1e23 still fits into a float, and being below the border it counts as near.
    EXPECT_TRUE (std::isinf (recorder.last ("HandsDistance")));
    EXPECT_LT (recorder.last ("LeftHandReach"), -9.9e22f);
    EXPECT_EQ (recorder.last ("leftHandDistanceNear"), 1.0f);
}

TEST_F (IMUMocapTest, AbusyPortLeavesTheDeviceListedButSilent)
{
    LoopbackPeer occupier;
    auto d = std::make_shared<IMUMocap> (imuNode(), occupier.port());
    EXPECT_FALSE (d->isReceiving());
    // No port was bound, which -1 reports. The device is listed all the same, so it can be shown
    // without receiving anything.
    EXPECT_EQ (d->getBoundPort(), -1);
    manager->addCreatedDevice (d);
    EXPECT_EQ (manager->getNumDevices(), 1);
    devices.push_back (d);
}

TEST_F (IMUMocapTest, PostureNamesRenameTheirInputs)
{
    auto d = addDevice();
    d->getDeviceState().setProperty ("UpperBodyPostureName2", "Arms Up", nullptr);
    EXPECT_EQ (d->getInput (IMUMocapStream::upperBodyPosture1 + 1)->displayName, "Arms Up");
    EXPECT_EQ (d->getInput (IMUMocapStream::upperBodyPosture1)->displayName, "Posture 1");

    // The index counts from zero while the property names count from one: index 8 belongs to
    // UpperBodyPostureName9. Assigning to the returned value writes through to the device's tree.
    auto v = d->getPostureNameValue (d->postureClassifier, 8);
    v = "Last";
    EXPECT_EQ (d->getDeviceState()["UpperBodyPostureName9"].toString(), "Last");
}

TEST_F (IMUMocapTest, ATrainedClassifierRecognisesPosesInEitherKeyOrder)
{
    auto d = addDevice();
    auto& classifier = d->postureClassifier;

    // Teach two poses from the device's own feature vectors.
    for (int label = 0; label < 2; ++label)
        for (int k = 0; k < 6; ++k)
        {
            // Six slightly different examples for each pose, with arms from 1.00 to 1.05 and from
            // -1.00 to -1.05. send() must have returned before addExample(), which files the
            // device's current features under the label.
            send (*d, upperBody (label == 0 ? 1.0f + 0.01f * (float) k : -1.0f - 0.01f * (float) k));
            classifier.addExample (label);
        }
    classifier.retrain();
    ASSERT_TRUE (classifier.isTrained.load());
    EXPECT_TRUE (d->getDeviceState()["UpperBodyPostureTrainingSet"].toString().isNotEmpty());

    auto recognised = [&] (const std::string& datagram)
    {
        recorder.clear();
        for (int i = 0; i < 3; ++i)   // the vote needs two frames in a row
            send (*d, datagram);
        return postureStates (recorder);
    };

    std::vector<float> first { 1, 0, 0, 0, 0, 0, 0, 0, 0 }, second { 0, 1, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ (recognised (upperBody (-1.0f)), second);
    EXPECT_EQ (recognised (upperBody (1.0f)), first);
    EXPECT_EQ (recognised (upperBody (-1.0f, true)), second);
    EXPECT_EQ (recognised (upperBody (1.0f, true)), first);

    // Without the torso there are 14 features: the classifier is not asked.
    recorder.clear();
    auto partial = juce::String (upperBody (-1.0f)).replace ("\"torso\":{\"alpha\":5,\"beta\":-5,\"gamma\":0},", "");
    // Replacing leaves the text unchanged when the pattern is not found. This makes sure the torso
    // really is gone, as otherwise the checks below would be run on a full body.
    ASSERT_NE (partial.toStdString(), upperBody (-1.0f));
    for (int i = 0; i < 3; ++i)
        send (*d, partial.toStdString());
    EXPECT_TRUE (recorder.valuesOf ("UpperBodyPosture2").empty());
    // Shows that the partial datagrams did arrive: the shoulders were reported, so only the
    // classifier stayed out.
    EXPECT_FALSE (recorder.valuesOf ("LeftShoulderAlpha").empty());
}

TEST_F (IMUMocapTest, TrainingSetAndNamesComeBackFromTheTree)
{
    juce::String saved;
    {
        auto d = addDevice();
        for (int label = 0; label < 2; ++label)
            for (int k = 0; k < 4; ++k)
            {
                send (*d, upperBody (label == 0 ? 1.0f : -1.0f));
                d->postureClassifier.addExample (label);
            }
        d->postureClassifier.retrain();
        saved = d->getDeviceState()["UpperBodyPostureTrainingSet"].toString();
    }
    ASSERT_TRUE (saved.isNotEmpty());

    auto node = imuNode();
    node.setProperty ("UpperBodyPostureTrainingSet", saved, nullptr);
    node.setProperty ("UpperBodyPostureName1", "Up", nullptr);
    auto again = std::make_shared<IMUMocap> (node, 0);
    // Training from the stored text is not finished when the constructor returns, so the message
    // loop is run until the classifier reports itself trained.
    EXPECT_TRUE (pumpUntil ([&] { return again->postureClassifier.isTrained.load(); }));
    EXPECT_EQ (again->getPostureNameValue (again->postureClassifier, 0).toString(), "Up");
    EXPECT_EQ (again->getInput (IMUMocapStream::upperBodyPosture1)->displayName, "Up");
}

TEST_F (IMUMocapTest, DestroyedWhileDatagramsStreamIn)
{
    std::atomic<bool> stop { false };
    auto d = std::make_shared<IMUMocap> (imuNode(), 0);
    // Copied out beforehand, so the streaming thread needs only a number and never touches the
    // device that is about to go.
    const int port = d->getBoundPort();
    std::thread streamer ([&]
    {
        LoopbackPeer p;
        while (! stop)
            p.send (port, upperBody (0.5f));
    });

    ASSERT_TRUE (waitFor ([&] { return handled (*d) > 20; }));
    // The streamer is still sending at this point, and more than 20 datagrams have been handled,
    // so the device goes while its receiver is busy. Stopping the streamer first would leave
    // nothing to test.
    d.reset();
    stop = true;
    streamer.join();
}
