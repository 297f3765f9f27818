/*
 * Feeds made-up sensor readings to the orientation processor and the drum hit detector and checks
 * what they report. Orientation tests turn a direction into a matrix, pass it to
 * updatePointingDirection and compare the listener's text log with the expected calls. The
 * processor keeps its current direction and segment between updates, so the steps inside one test
 * build on each other and their order matters. Detector tests push a series of samples through
 * process, where 0 means no hit and any other result is the strength of a hit that has just ended.
 */
#include <gtest/gtest.h>

#include "devices/DrumHitDetector.h"
#include "devices/OrientationProcessor.h"
#include "devices/PointingDirections.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
    // Radians in one degree; the angles in these tests are written in degrees and converted just
    // before the trigonometry.
    constexpr float degrees = 3.14159265f / 180.0f;

    /** Records every call in order as text ("dir 0", "seg 8", "hit 1 300"). */
    struct RecordingOrientationListener : OrientationProcessor::Listener
    {
        void pointingDirectionChanged (OrientationProcessor*, int d) override { calls.push_back ("dir " + std::to_string (d)); }
        void segmentChanged (OrientationProcessor*, int s) override           { calls.push_back ("seg " + std::to_string (s)); }
        // The strength is cut to a whole number, so a hit of 300.7 is logged as 300.
        void drumHitDetected (OrientationProcessor*, int n, float s) override { calls.push_back ("hit " + std::to_string (n) + " " + std::to_string ((int) s)); }

        // Empties the log while returning it, so an expectation covers just the calls made since
        // the previous take. Skipping a take would make the next expectation see older calls too.
        std::vector<std::string> take() { auto c = calls; calls.clear(); return c; }
        std::vector<std::string> calls;
    };

    /** A rotation matrix whose first column is (x, y, z). */
    OrientationProcessor::Matrix pointing (float x, float y, float z)
    {
        // The second and third columns stay the same whatever is passed, so the first one alone
        // carries the direction. It is stored at the length given, which lets tests pass vectors
        // of length 0, 2 or 3.
        return {{ { x, 0.0f, 0.0f }, { y, 1.0f, 0.0f }, { z, 0.0f, 1.0f } }};
    }

    /** A direction at the given elevation above the horizontal, at the given azimuth
        (counter-clockwise from forwards). */
    OrientationProcessor::Matrix pointingAt (float elevationDegrees, float azimuthDegrees = 0.0f)
    {
        // With x forwards, y left and z up, elevation 45 and azimuth 90 give about (0, 0.707,
        // 0.707), which is up and to the left.
        auto e = elevationDegrees * degrees, a = azimuthDegrees * degrees;
        return pointing (std::cos (e) * std::cos (a), std::cos (e) * std::sin (a), std::sin (e));
    }

    using Strings = std::vector<std::string>;
}

//==============================================================================
TEST (PointingDirectionsTest, TablesHoldTheSixAxesAndTheTwentySixSegmentCentres)
{
    // The entries checked here fit three rings of eight, raised from 0, middle from 8 and lowered
    // from 16, going counter-clockwise in 45 degree steps, followed by top (24) and bottom (25).
    // Index 15 is the seventh step of the middle ring, 315 degrees, hence x = 0.707 and y =
    // -0.707.
    PointingDirections p;
    ASSERT_EQ (p.axes.size(), 6u);
    ASSERT_EQ (p.segments.size(), 26u);

    EXPECT_EQ (PointingDirections::getDirectionName (3), "Right");
    EXPECT_FLOAT_EQ (p.axes[3].y, -1.0f);
    EXPECT_EQ (PointingDirections::getSegmentName (1), "RaisedLeftForwards");
    EXPECT_EQ (PointingDirections::getSegmentName (13), "MiddleRightBackwards");
    EXPECT_EQ (PointingDirections::getSegmentName (25), "Bottom");
    // An index one past the table gives an empty name; 26 is also the value of currentSegment
    // while there is no segment.
    EXPECT_EQ (PointingDirections::getSegmentName (26), "");

    // Raised left: 45 degrees up, to the left.
    EXPECT_NEAR (p.segments[2].x, 0.0f, 1e-6f);
    EXPECT_NEAR (p.segments[2].y, 0.70710677f, 1e-6f);
    EXPECT_NEAR (p.segments[2].z, 0.70710677f, 1e-6f);
    // Middle right forwards: horizontal, 45 degrees to the right.
    EXPECT_NEAR (p.segments[15].x, 0.70710677f, 1e-6f);
    EXPECT_NEAR (p.segments[15].y, -0.70710677f, 1e-6f);
    EXPECT_NEAR (p.segments[15].z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ (p.segments[20].z, -0.70710677f);
    EXPECT_FLOAT_EQ (p.segments[24].z, 1.0f);
}

TEST (OrientationProcessorTest, StartsWithNoDirectionAndTheDrumDetectorsItsOwnersExpect)
{
    OrientationProcessor processor;
    // 6 and 26 are one past the last axis and the last segment, so they stand for "none yet" and
    // cannot be confused with a real index.
    EXPECT_EQ (processor.currentDirection.load(), 6);
    EXPECT_EQ (processor.currentSegment.load(), 26);
    EXPECT_FLOAT_EQ (processor.drumHitDetectors[0].threshold, 50.0f);
    EXPECT_FLOAT_EQ (processor.drumHitDetectors[1].threshold, 400.0f);
    EXPECT_FLOAT_EQ (processor.drumHitDetectors[2].level, 50.0f);
    EXPECT_EQ (processor.drumHitDetectors[1].getHoldOffSamples(), 3);
    EXPECT_EQ (processor.hand.load(), 0);
    EXPECT_FLOAT_EQ (processor.inputScale.load(), 1.0f);
}

TEST (OrientationProcessorTest, EachAxisIsToldOnceWithItsSegmentDirectionFirst)
{
    struct Case { float x, y, z; Strings expected; };
    const Case cases[] = {
        {  1,  0,  0, { "dir 0", "seg 8" } },
        { -1,  0,  0, { "dir 1", "seg 12" } },
        {  0,  1,  0, { "dir 2", "seg 10" } },
        {  0, -1,  0, { "dir 3", "seg 14" } },
        {  0,  0,  1, { "dir 4", "seg 24" } },
        {  0,  0, -1, { "dir 5", "seg 25" } },
    };

    for (auto& c : cases)
    {
        // A new processor for every case, because a direction kept from the previous case would
        // change which calls are made.
        OrientationProcessor processor;
        RecordingOrientationListener listener;
        processor.addListener (&listener);

        processor.updatePointingDirection (pointing (c.x, c.y, c.z));
        EXPECT_EQ (listener.take(), c.expected) << c.x << " " << c.y << " " << c.z;

        // The same again, and a longer vector the same way, tell nothing.
        processor.updatePointingDirection (pointing (c.x, c.y, c.z));
        // Three times the length gives the same angle, so the match must not depend on the
        // vector's length.
        processor.updatePointingDirection (pointing (3 * c.x, 3 * c.y, 3 * c.z));
        EXPECT_TRUE (listener.take().empty());
    }
}

// One processor is turned up from forwards and back down again. Between two cones the last
// direction is kept, so the same angle can give a different direction depending on where the
// movement came from.
TEST (OrientationProcessorTest, DirectionHoldsInTheGapsAndChangesStrictlyInsideFortyDegrees)
{
    OrientationProcessor processor;
    RecordingOrientationListener listener;
    processor.addListener (&listener);

    processor.updatePointingDirection (pointingAt (0.0f));
    EXPECT_EQ (listener.take(), (Strings { "dir 0", "seg 8" }));

    // 39.9 degrees up is still Forwards (and already the raised-forwards segment); at 45
    // degrees no axis is within 40, so Forwards holds; 50.1 degrees is 39.9 from Up.
    processor.updatePointingDirection (pointingAt (39.9f));
    EXPECT_EQ (listener.take(), (Strings { "seg 0" }));
    processor.updatePointingDirection (pointingAt (45.0f));
    EXPECT_TRUE (listener.take().empty());
    EXPECT_EQ (processor.currentDirection.load(), 0);
    processor.updatePointingDirection (pointingAt (49.9f));
    EXPECT_TRUE (listener.take().empty());
    processor.updatePointingDirection (pointingAt (50.1f));
    EXPECT_EQ (listener.take(), (Strings { "dir 4" }));
    // Up has been the direction since 50.1 degrees, so just the segment is new: 89 degrees is 1
    // degree from the top centre and 44 from the raised ring.
    processor.updatePointingDirection (pointingAt (89.0f));
    EXPECT_EQ (listener.take(), (Strings { "seg 24" }));

    // Turning back down: Up holds until the angle to Forwards is below 40.
    processor.updatePointingDirection (pointingAt (40.1f));
    EXPECT_EQ (listener.take(), (Strings { "seg 0" }));
    processor.updatePointingDirection (pointingAt (39.9f));
    EXPECT_EQ (listener.take(), (Strings { "dir 0" }));
}

TEST (OrientationProcessorTest, SegmentConesAreStrictAndTheLowerIndexWinsWhereTheyOverlap)
{
    OrientationProcessor processor;
    RecordingOrientationListener listener;
    processor.addListener (&listener);

    // 19.9 degrees up from the middle-left centre is still MiddleLeft; 22.5 degrees up,
    // halfway to RaisedLeft, is in no cone, so MiddleLeft holds.
    processor.updatePointingDirection (pointingAt (19.9f, 90.0f));
    EXPECT_EQ (listener.take(), (Strings { "dir 2", "seg 10" }));
    processor.updatePointingDirection (pointingAt (22.5f, 90.0f));
    EXPECT_TRUE (listener.take().empty());
    // RaisedLeft is centred at 45 degrees, so 25.1 is 19.9 away and just inside its cone. Left,
    // 25.1 away, is still the direction and is not told again.
    processor.updatePointingDirection (pointingAt (25.1f, 90.0f));
    EXPECT_EQ (listener.take(), (Strings { "seg 2" }));

    // Halfway between RaisedForwards and RaisedLeftForwards: within both cones (and within
    // no axis's cone, so Left holds).
    processor.updatePointingDirection (pointingAt (45.0f, 22.5f));
    EXPECT_EQ (listener.take(), (Strings { "seg 0" }));
    // At azimuth 45 the vector is on the centre of segment 1 and about 31 degrees from segment 0,
    // outside that cone, so segment 1 wins here.
    processor.updatePointingDirection (pointingAt (45.0f, 45.0f));
    EXPECT_EQ (listener.take(), (Strings { "seg 1" }));
    // Back at the halfway point, about 16 degrees from both centres, segment 0 takes over again
    // although segment 1 was current. The lower index therefore wins over the segment already
    // held.
    processor.updatePointingDirection (pointingAt (45.0f, 22.5f));
    EXPECT_EQ (listener.take(), (Strings { "seg 0" }));
}

TEST (OrientationProcessorTest, ZeroOrBrokenVectorsMatchNothingAndChangeNothing)
{
    OrientationProcessor processor;
    RecordingOrientationListener listener;
    processor.addListener (&listener);

    const float nan = std::nanf (""), inf = INFINITY;
    // A zero vector has no direction, and infinity or NaN cannot be scaled to unit length, so none
    // of these may reach a listener or replace the starting value 6.
    for (auto m : { pointing (0, 0, 0), pointing (nan, 0, 0), pointing (inf, 0, 0), pointing (inf, -inf, nan) })
        processor.updatePointingDirection (m);

    EXPECT_TRUE (listener.take().empty());
    EXPECT_EQ (processor.currentDirection.load(), 6);

    processor.updatePointingDirection (pointing (0, 0, 2));
    // A zero vector after a valid one must keep Up rather than go back to "none"; the single take
    // below covers both updates.
    processor.updatePointingDirection (pointing (0, 0, 0));
    EXPECT_EQ (listener.take(), (Strings { "dir 4", "seg 24" }));
    EXPECT_EQ (processor.currentSegment.load(), 24);
}

TEST (OrientationProcessorTest, ListenersAreCalledInTheOrderAddedAndOnlyOnceEach)
{
    OrientationProcessor processor;
    std::vector<std::string> order;

    // Writes its name to a log shared by several listeners, which shows the order between them.
    // Segment calls are left out of the log, so one update adds one entry per listener.
    struct Named : OrientationProcessor::Listener
    {
        Named (std::string n, std::vector<std::string>& o) : name (std::move (n)), out (o) {}
        void pointingDirectionChanged (OrientationProcessor*, int) override { out.push_back (name); }
        void segmentChanged (OrientationProcessor*, int) override {}
        void drumHitDetected (OrientationProcessor* p, int n, float s) override { out.push_back (name + " hit " + std::to_string (n)); }
        std::string name;
        std::vector<std::string>& out;
    };

    Named a ("a", order), b ("b", order), c ("c", order);
    // Added as b, a, b, null, c. The expected order b, a, c shows that a listener keeps its first
    // position, that adding it again has no effect and that a null pointer is ignored.
    processor.addListener (&b);
    processor.addListener (&a);
    processor.addListener (&b);
    processor.addListener (nullptr);
    processor.addListener (&c);

    processor.updatePointingDirection (pointing (1, 0, 0));
    processor.sendDrumHit (2, 120.0f);
    EXPECT_EQ (order, (Strings { "b", "a", "c", "b hit 2", "a hit 2", "c hit 2" }));
}

// One update makes two rounds of calls, direction and then segment. A listener added during the
// first round misses that round but is included in the second, so late logs "seg 8" without "dir
// 0".
TEST (OrientationProcessorTest, AListenerMayAddAnotherDuringANotification)
{
    OrientationProcessor processor;
    RecordingOrientationListener late;

    struct Adder : RecordingOrientationListener
    {
        void pointingDirectionChanged (OrientationProcessor* p, int d) override
        {
            RecordingOrientationListener::pointingDirectionChanged (p, d);
            // This makes the processor's listener list grow while the processor is still notifying
            // from it.
            p->addListener (other);
        }
        OrientationProcessor::Listener* other = nullptr;
    } adder;

    adder.other = &late;
    processor.addListener (&adder);
    processor.updatePointingDirection (pointing (1, 0, 0));

    EXPECT_EQ (adder.take(), (Strings { "dir 0", "seg 8" }));
    EXPECT_EQ (late.take(), (Strings { "seg 8" }));
}

//==============================================================================
namespace
{
    // Gives one result per sample, so the position of a non-zero result shows which sample ended
    // the hit.
    std::vector<float> feed (DrumHitDetector& d, const std::vector<float>& xs)
    {
        std::vector<float> out;
        for (auto x : xs)
            out.push_back (d.process (x));
        return out;
    }

    using Floats = std::vector<float>;
}

TEST (DrumHitDetectorTest, AHitEndsWhenTheSignalFallsTwoHundredBelowItsPeakForBothPolarities)
{
    DrumHitDetector peaks (50.0f, 128.0f);
    // 60 passes the threshold and starts the capture, 500 is the peak, and 290 is below 500 - 200
    // = 300, so the hit ends there with strength 500.
    EXPECT_EQ (feed (peaks, { 0, 60, 300, 500, 290, 0 }), (Floats { 0, 0, 0, 0, 500, 0 }));

    DrumHitDetector troughs (-50.0f, 128.0f);
    // A negative threshold looks for troughs, and the strength still comes out positive.
    EXPECT_EQ (feed (troughs, { 0, -60, -300, -500, -290, 0 }), (Floats { 0, 0, 0, 0, 500, 0 }));

    // A small hit ends when the signal falls back to the threshold.
    DrumHitDetector small (50.0f, 0.0f);
    // For a peak of 120 the 200 drop would lie below zero, so the threshold decides instead. 60 is
    // still above it, while 50 equals it and ends the hit.
    EXPECT_EQ (feed (small, { 70, 120, 60, 50 }), (Floats { 0, 0, 0, 120 }));
    EXPECT_FALSE (small.capturing);
    // After a hit the detector is back in its starting state: level at the threshold and the
    // sample buffer cleared, so nothing of this peak can leak into the next hit.
    EXPECT_FLOAT_EQ (small.level, 50.0f);
    for (auto s : small.samples)
        ASSERT_EQ (s, 0.0f);
}

TEST (DrumHitDetectorTest, HoldOffLastsThreeSamplesAndASampleBeyondTheThresholdRestartsIt)
{
    DrumHitDetector d (50.0f, 128.0f);
    // A time of 128 gives a hold-off of 3 samples, and the counter is set when the hit ends.
    EXPECT_EQ (feed (d, { 60, 300, 0 }), (Floats { 0, 0, 300 }));
    EXPECT_EQ (d.holdOffCounter, 3);

    // The third sample after the hit may start a new one.
    EXPECT_EQ (feed (d, { 0, 0, 400, 500, 250 }), (Floats { 0, 0, 0, 0, 500 }));

    // During the hold-off a loud sample starts nothing and restarts the hold-off.
    EXPECT_EQ (feed (d, { 0, 400, 0, 400, 0, 0, 400, 500, 250 }), (Floats { 0, 0, 0, 0, 0, 0, 0, 0, 500 }));
    // Both early 400s fall inside the hold-off and set it back to 3. After the second one two
    // quiet samples pass, and the third sample, again 400, starts the hit that peaks at 500.
    EXPECT_EQ (d.holdOffCounter, 3);
}

TEST (DrumHitDetectorTest, WithoutHoldOffANewHitMayStartOnTheNextSample)
{
    DrumHitDetector d (50.0f, 0.0f);
    EXPECT_EQ (feed (d, { 60, 300, 0, 60, 300, 0 }), (Floats { 0, 0, 300, 0, 0, 300 }));
}

TEST (DrumHitDetectorTest, HoldOffRoundsHalvesToEvenAndIgnoresNonsense)
{
    struct Case { float time; int samples; };
    // The results fit the time divided by 50: 128 gives 2.56 and so 3, while the halves go to the
    // even neighbour, 25 (0.5) to 0 and 75 (1.5) to 2. Negative times and NaN give 0, and a huge
    // time stops at the largest int.
    for (auto c : { Case { 128, 3 }, Case { 0, 0 }, Case { 25, 0 }, Case { 75, 2 }, Case { 100, 2 },
                    Case { -10, 0 }, Case { std::nanf (""), 0 }, Case { 1e30f, std::numeric_limits<int>::max() } })
    {
        DrumHitDetector d (50.0f, c.time);
        EXPECT_EQ (d.getHoldOffSamples(), c.samples) << c.time;
    }
}

TEST (DrumHitDetectorTest, LongCapturesWrapTheBufferAndKeepTheLatestPeak)
{
    DrumHitDetector d (50.0f, 0.0f);
    // The peak comes first and is overwritten after 256 more samples, which stay high enough
    // not to end the hit.
    EXPECT_EQ (d.process (100.0f), 0.0f);
    // 80 to 82 stays above the threshold of 50, and a peak of 100 or less cannot drop by 200
    // before reaching it, so the capture goes on for all 300 samples.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (d.process (80.0f + (float) (i % 3)), 0.0f) << i;

    // 1 + 300 samples in a buffer of 256 leave the write position at 45, so the 100 in the first
    // slot has been overwritten.
    EXPECT_EQ ((int) d.sampleCount, 301 % 256);
    // The strength is the highest sample still in the buffer, 82, and not the 100 that began the
    // hit.
    EXPECT_EQ (d.process (0.0f), 82.0f);
}
