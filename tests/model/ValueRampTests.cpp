/*
 * Checks the interval timers that deliver values over time, ValueRamp and EventSequenceTimer,
 * along with the float comparison helper. Time is a manual counter: a test hands a timer to the
 * manager on the device thread, advances the clock, waits for the device jobs and then looks at
 * the values the callback collected. Waiting after each advance matters, since the calls are
 * collected outside the test's own flow. A timer that has finished is also expected to leave the
 * manager's list.
 */
#include "support/DeviceTestSupport.h"

#include "model/ValueRamp.h"

#include <cmath>
#include <limits>
#include <mutex>

using namespace vorlet::test;

namespace
{
    class ValueRampTest : public DeviceThreadTest
    {
    protected:
        // Collects what a callback delivers. Adding and reading may happen on different threads,
        // so both take the lock and get() returns a copy.
        template <typename T>
        struct Calls
        {
            void add (T v)              { std::lock_guard<std::mutex> l (lock); values.push_back (v); }
            std::vector<T> get() const  { std::lock_guard<std::mutex> l (lock); return values; }
            mutable std::mutex lock;
            std::vector<T> values;
        };

        // It returns void because the ASSERT macros need that in a function that uses them.
        void start (std::shared_ptr<IntervalTimer> timer)
        {
            // Added and serviced once at the current (manual) time: the clock of the timer starts.
            ASSERT_TRUE (runOnDeviceThread ([this, timer] { manager->addIntervalTimer (timer); }));
        }

        int numTimers()
        {
            // If the job does not run, the result stays -1 and cannot pass for an empty list.
            int n = -1;
            runOnDeviceThread ([&] { n = manager->getNumIntervalTimers(); });
            return n;
        }

        // Time starts at 1000 ms and moves only through advance().
        ManualMillisecondCounter clock { 1000 };
    };
}

TEST (ApproximatelyEqualTest, FollowsTheToleranceRule)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float eps = std::numeric_limits<float>::epsilon();

    struct Case { float a, b; bool equal; };
    // The tolerance scales with the values: next to -1000 the neighbouring float is about 0.00006
    // away and still counts as equal, while 4 epsilon at 1.0 does not. Infinity equals only
    // itself, and NaN does not even equal NaN.
    const Case cases[] = {
        { 0.5f, 0.5f, true },
        { 1.0f, 1.0f + eps, true },
        { 1.0f, 1.0f + 4 * eps, false },
        { -1.0f, -1.0f - eps, true },          // negative values judged by magnitude
        { -1000.0f, std::nextafter (-1000.0f, -2000.0f), true },
        { -1000.0f, -1000.1f, false },
        { 0.0f, 1e-39f, true },                // below the smallest normal float
        { 0.0f, 1e-30f, false },
        { 1.0f, 1.001f, false },
        { nan, nan, false },
        { inf, inf, true },
        { inf, -inf, false },
        { inf, 1e38f, false },
    };

    for (auto& c : cases)
        EXPECT_EQ (approximatelyEqualFloat (c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST_F (ValueRampTest, RampsInTenMillisecondStepsAndEndsExactly)
{
    Calls<float> calls;
    auto ramp = std::make_shared<ValueRamp> (0.0f, 1.0f, 100);
    ramp->callback = [&] (float v) { calls.add (v); };
    start (ramp);

    clock.advance (9);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (calls.get().empty());   // the first step comes one period after the start
    clock.advance (1);

    std::vector<float> expected;
    // The expected values are built by the same repeated float addition, since they are compared
    // exactly. Ten additions of 0.1f would end slightly above 1, so the last value is the given
    // end itself.
    float v = 0.0f;
    for (int i = 0; i < 9; ++i)
        expected.push_back (v += 0.1f);   // accumulated in float
    expected.push_back (1.0f);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        // The clock already stands at 10 ms when the loop begins, so the first pass only waits.
        // Each later pass must bring exactly one more value.
        if (i > 0)
            clock.advance (10);
        ASSERT_TRUE (waitForDeviceJobs());
        auto got = calls.get();
        ASSERT_EQ (got.size(), i + 1);
        EXPECT_EQ (got[i], expected[i]) << i;
    }

    EXPECT_EQ (numTimers(), 0);
    // Five more periods must add no call after the end.
    clock.advance (50);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (calls.get().size(), expected.size());
}

TEST_F (ValueRampTest, ShortAndEmptyRampsDeliverTheEndOnce)
{
    struct Case { float start, end; int ms; std::vector<float> expected; };
    // 15 ms holds a single whole step, so only the end is delivered, as with zero or negative
    // lengths and with equal ends. From -1 to 1 over 20 ms there are two steps of 1, giving 0 and
    // 1.
    const Case cases[] = {
        { 0.0f, 1.0f, 15, { 1.0f } },
        { 0.0f, 1.0f, 0,  { 1.0f } },
        { 0.0f, 1.0f, -5, { 1.0f } },
        { 0.5f, 0.5f, 100, { 0.5f } },
        { -1.0f, 1.0f, 20, { 0.0f, 1.0f } },
        { 1.0f, 0.0f, 30, { 1.0f - 1.0f / 3.0f, 1.0f - 1.0f / 3.0f - 1.0f / 3.0f, 0.0f } },
    };

    for (auto& c : cases)
    {
        Calls<float> calls;
        auto ramp = std::make_shared<ValueRamp> (c.start, c.end, c.ms);
        ramp->callback = [&] (float v) { calls.add (v); };
        start (ramp);

        // Two more periods run than values are expected, so a surplus call would show in the size.
        for (size_t i = 0; i < c.expected.size() + 2; ++i)
        {
            clock.advance (10);
            ASSERT_TRUE (waitForDeviceJobs());
        }

        auto got = calls.get();
        ASSERT_EQ (got.size(), c.expected.size()) << c.start << "→" << c.end << " over " << c.ms;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ (got[i], c.expected[i]);
        // Steps on the way may differ by rounding, but the last value must match the end exactly.
        EXPECT_EQ (got.back(), c.end);
        EXPECT_EQ (numTimers(), 0);
    }
}

TEST_F (ValueRampTest, EventSequenceCountsEveryQuarterSecondAndGoes)
{
    Calls<int> calls;
    auto sequence = std::make_shared<EventSequenceTimer> (3);
    sequence->callback = [&] (int i) { calls.add (i); };
    start (sequence);

    clock.advance (249);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_TRUE (calls.get().empty());

    clock.advance (1);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (calls.get(), std::vector<int> ({ 0 }));

    // Four more periods pass while only events 1 and 2 remain, so the last two must stay silent.
    for (int i = 0; i < 4; ++i)
    {
        clock.advance (250);
        ASSERT_TRUE (waitForDeviceJobs());
    }
    EXPECT_EQ (calls.get(), std::vector<int> ({ 0, 1, 2 }));
    EXPECT_EQ (numTimers(), 0);
}

TEST_F (ValueRampTest, AnOwnerCanCancelARamp)
{
    Calls<float> calls;
    auto ramp = std::make_shared<ValueRamp> (0.0f, 1.0f, 1000);
    ramp->callback = [&] (float v) { calls.add (v); };
    start (ramp);

    clock.advance (10);
    ASSERT_TRUE (waitForDeviceJobs());
    // The flag and the clean-up run in one job on the device thread. One value has been delivered
    // at 10 ms by then, and the next 100 ms would otherwise bring ten more.
    ASSERT_TRUE (runOnDeviceThread ([&] { ramp->finished = true; manager->cleanUpTimers(); }));
    clock.advance (100);
    ASSERT_TRUE (waitForDeviceJobs());
    EXPECT_EQ (calls.get().size(), 1u);
    EXPECT_EQ (numTimers(), 0);
}
