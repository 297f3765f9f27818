/*
 * Feeds packets and sequence numbers to a connection analyser and checks the figures it derives
 * from them. Packets reach a stream, which keeps a ring of intervals, a jitter value and a packet
 * count; sequence numbers go to the analyser itself. A first tick only arms it, and later ticks
 * turn the counts into rates and append them to the histories. Most tests move the clocks by hand
 * so that the results are exact, while the last two bring in a second thread and the analyser's
 * own timer.
 */
#include "devices/ConnectionAnalyser.h"
#include "support/DeviceTestSupport.h"

#include <limits>
#include <thread>

namespace
{
    using namespace vorlet::test;

    // Kept outside ManualClocks because the free function below has no object to read from. It is
    // atomic since one test reports packets from a second thread.
    std::atomic<juce::int64> fakeNanos { 1 };
    juce::int64 readFakeNanos() noexcept { return fakeNanos.load(); }

    /** Clocks moved by hand: packet nanoseconds, a tick counter of 1000 per second and
        a wall clock in milliseconds. */
    struct ManualClocks
    {
        // The stamp is global and would otherwise carry over from the previous test.
        ManualClocks()  { fakeNanos = 1; }

        // The lambdas read this object at each call, so changing ticks or wall also affects
        // analysers already built. It must outlive them, which holds for a fixture member and
        // analysers local to a test.
        ConnectionClocks make()
        {
            ConnectionClocks c;
            c.packetNanos = readFakeNanos;
            c.tickCounter = [this] { return ticks; };
            c.ticksPerSecond = 1000;
            c.wallClockMillis = [this] { return wall; };
            return c;
        }

        // Moves the clock first and then reports, so ms is the gap before this packet: 37.5 adds
        // 37,500,000 ns. The clock is shared by all streams, so a packet on one also widens the
        // next gap on another.
        void packetAfterMs (StreamAnalyser& s, double ms)
        {
            fakeNanos += (juce::int64) (ms * 1.0e6);
            s.packetReceived();
        }

        juce::int64 ticks = 5000;             // never 0: the first tick stores it
        juce::int64 wall = 1709647629250;
    };

    class ConnectionAnalyserTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            device = addFakeDevice (1);
        }

        std::shared_ptr<FakeDevice> device;
        ManualClocks clocks;
    };

    TEST_F (ConnectionAnalyserTest, MetricTableAndStreamStart)
    {
        ConnectionAnalyser analyser (*device, clocks.make());
        EXPECT_EQ (&analyser.owner, device.get());

        const auto& rate = analyser.getMetric (ConnectionMetricId::packetRate);
        EXPECT_EQ (rate.name, "Packet Rate");
        EXPECT_EQ (rate.unit, "Hz");
        EXPECT_TRUE (rate.showStreams && rate.hasTotal);
        const auto& jitter = analyser.getMetric (ConnectionMetricId::packetIntervalJitter);
        EXPECT_EQ (jitter.name, "Packet Interval Jitter");
        EXPECT_TRUE (jitter.showStreams && ! jitter.hasTotal);
        EXPECT_EQ (jitter.minimumScale, 50.0f);
        const auto& divergence = analyser.getMetric (ConnectionMetricId::packetSequenceDivergence);
        EXPECT_EQ (divergence.name, "Packet Sequence Divergence");
        EXPECT_TRUE (! divergence.showStreams && divergence.hasTotal);

        auto s = analyser.addStream ("Orientation", 50.0f);
        ASSERT_EQ (analyser.streams.size(), 1u);
        EXPECT_EQ (analyser.streams[0], s);
        // At 50 Hz the jitter is recomputed every 50 packets, and the ring of 256 intervals starts
        // filled with the expected 1000 / 50 = 20 ms.
        EXPECT_EQ (s->jitterPeriod, 50u);
        EXPECT_FLOAT_EQ (s->intervalRing[0], 20.0f);
        EXPECT_FLOAT_EQ (s->intervalRing[255], 20.0f);
        EXPECT_FALSE (analyser.isRunning());
    }

    TEST_F (ConnectionAnalyserTest, FirstPacketStoresNoIntervalTheSecondStoresTheGap)
    {
        ConnectionAnalyser analyser (*device, clocks.make());
        auto s = analyser.addStream ("Flex Sensors", 50.0f);

        // The 500 ms have no earlier packet to be measured from, so slot 0 keeps its starting 20
        // ms.
        clocks.packetAfterMs (*s, 500.0);
        EXPECT_EQ (s->intervalWriteIndex, 0);
        EXPECT_FLOAT_EQ (s->intervalRing[0], 20.0f);

        clocks.packetAfterMs (*s, 37.5);
        EXPECT_EQ (s->intervalWriteIndex, 1);
        EXPECT_FLOAT_EQ (s->intervalRing[0], 37.5f);
        EXPECT_EQ (s->packetsSeen.load(), 2u);
        EXPECT_EQ (s->packetCount.load(), 2);
        // Two packets are short of the 50 needed, so even the uneven gap leaves the jitter at 0.
        EXPECT_EQ (s->jitter.load(), 0.0f);
    }

    TEST_F (ConnectionAnalyserTest, OneLateIntervalAmong255GivesTheJitterAtTheNextRecomputation)
    {
        ConnectionAnalyser analyser (*device, clocks.make());
        auto s = analyser.addStream ("Orientation", 50.0f);

        clocks.packetAfterMs (*s, 0.0);      // no interval
        clocks.packetAfterMs (*s, 200.0);    // the late one
        // With the two packets above, i = 3 to 49 makes 49 in all.
        for (int i = 3; i < 50; ++i)
            clocks.packetAfterMs (*s, 20.0);
        EXPECT_EQ (s->jitter.load(), 0.0f);  // 49 packets: not yet

        clocks.packetAfterMs (*s, 20.0);     // the 50th recomputes
        // The ring holds 255 intervals of 20 ms and one of 200, so the mean is 5300 / 256 =
        // 20.703125. The longest interval over that mean, minus 1, is about 8.66.
        EXPECT_NEAR (s->jitter.load(), 200.0 / 20.703125 - 1.0, 1.0e-4);
        EXPECT_NEAR (s->jitter.load(), 8.66, 0.005);

        // A stream at exactly its rate settles back to 0 once the late interval is gone.
        for (int i = 0; i < 300; ++i)
            clocks.packetAfterMs (*s, 20.0);
        // 300 further intervals are more than the ring's 256, so the late one has been
        // overwritten; the total of 350 packets ends exactly on a recomputation.
        EXPECT_NEAR (s->jitter.load(), 0.0, 1.0e-5);
    }

    TEST_F (ConnectionAnalyserTest, RecomputationPeriodFollowsTheWholeExpectedRateAndIsNeverZero)
    {
        ConnectionAnalyser analyser (*device, clocks.make());

        // The fraction is dropped, not rounded, so 50.9 gives 50. The 100 ms gap must stay unseen
        // at packet 49 and show at packet 50, where 100 over a mean of about 19.96 gives roughly
        // 4.
        auto odd = analyser.addStream ("A", 50.9f);
        EXPECT_EQ (odd->jitterPeriod, 50u);
        clocks.packetAfterMs (*odd, 0.0);
        clocks.packetAfterMs (*odd, 100.0);
        for (int i = 3; i <= 49; ++i)
            clocks.packetAfterMs (*odd, 1000.0 / 50.9);
        EXPECT_EQ (odd->jitter.load(), 0.0f);
        clocks.packetAfterMs (*odd, 1000.0 / 50.9);
        EXPECT_GT (odd->jitter.load(), 3.0f);

        // Below one packet a second (or none) the period would be 0: every packet counts.
        for (float rate : { 0.5f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() })
        {
            SCOPED_TRACE (rate);
            auto slow = analyser.addStream ("slow", rate);
            EXPECT_EQ (slow->jitterPeriod, 1u);
            clocks.packetAfterMs (*slow, 0.0);
            clocks.packetAfterMs (*slow, 3000.0);
            // With a period of 1 both packets recompute, so a division by zero or a NaN carried
            // over from the rate would show here.
            EXPECT_TRUE (std::isfinite (slow->jitter.load()));
        }

        // Packets stamped alike on a ring without a starting interval: the sum is 0.
        auto flat = analyser.addStream ("flat", 0.0f);
        for (int i = 0; i < 5; ++i)
            clocks.packetAfterMs (*flat, 0.0);
        // Dividing 0 by 0 would give NaN, which equals nothing, so this also proves that the empty
        // sum is handled.
        EXPECT_EQ (flat->jitter.load(), 0.0f);
    }

    TEST_F (ConnectionAnalyserTest, TicksAppendOneEntryToEveryHistoryFromTheSecondOn)
    {
        ConnectionAnalyser analyser (*device, clocks.make());
        auto a = analyser.addStream ("A", 50.0f);
        auto b = analyser.addStream ("B", 100.0f);

        for (int i = 0; i < 10; ++i)
            a->packetReceived();
        // The first tick has no earlier one to measure time from, so it writes no entry. It leaves
        // the ten packets in the count for the next tick.
        analyser.tick();   // arms only
        EXPECT_EQ (analyser.timestamps.writeIndex, 0);
        EXPECT_EQ (a->rateHistory.writeIndex, 0);
        EXPECT_EQ (analyser.totalRateHistory.writeIndex, 0);

        for (int i = 0; i < 25; ++i)
            a->packetReceived();
        for (int i = 0; i < 100; ++i)
            b->packetReceived();
        analyser.sequenceNumberReceived (5);
        analyser.sequenceNumberReceived (8);

        clocks.ticks += 500;      // half a second
        analyser.tick();

        for (auto* h : { &a->rateHistory, &a->jitterHistory, &b->rateHistory, &b->jitterHistory,
                         &analyser.totalRateHistory, &analyser.divergenceHistory })
            EXPECT_EQ (h->writeIndex, 1);

        // 10 + 25 packets over 500 of 1000 ticks per second: 35 / 0.5 = 70. The other stream gives
        // 100 / 0.5 = 200, and the total is their sum.
        EXPECT_FLOAT_EQ (a->rateHistory.newest(), 70.0f);     // all 35 since the first tick
        EXPECT_FLOAT_EQ (b->rateHistory.newest(), 200.0f);
        EXPECT_FLOAT_EQ (analyser.totalRateHistory.newest(), 270.0f);
        EXPECT_FLOAT_EQ (analyser.totalRate.load(), 270.0f);
        // From 5 to 8 two numbers are skipped. Unlike the rates this is a plain count, not divided
        // by the half second.
        EXPECT_FLOAT_EQ (analyser.divergenceHistory.newest(), 2.0f);
        EXPECT_EQ (analyser.timestamps.newest(), clocks.wall);
        // A tick takes the counts and leaves them at 0, so the next entry covers only what arrives
        // after it.
        EXPECT_EQ (a->packetCount.load(), 0);
        EXPECT_EQ (analyser.divergenceCount.load(), 0);
    }

    TEST_F (ConnectionAnalyserTest, AfterTwoHoursTheOldestEntryIsTheSecondRecorded)
    {
        ConnectionAnalyser analyser (*device, clocks.make());
        auto a = analyser.addStream ("A", 50.0f);
        analyser.tick();

        // The histories hold 7200 entries, so the 7201st overwrites the first. Each second gets
        // its own time and packet count, which tells which entry survived.
        for (int second = 1; second <= 7201; ++second)
        {
            for (int i = 0; i < second % 60; ++i)
                a->packetReceived();
            clocks.ticks += 1000;
            clocks.wall = second * 1000;
            analyser.tick();
        }

        EXPECT_EQ (analyser.timestamps.oldest (0), 2000);
        EXPECT_FLOAT_EQ (a->rateHistory.oldest (0), 2.0f);
        EXPECT_EQ (analyser.timestamps.newest(), 7201000);
        EXPECT_FLOAT_EQ (a->rateHistory.newest(), (float) (7201 % 60));
        // 7199 steps back from second 7201 is second 2, the same entry as oldest (0).
        EXPECT_EQ (analyser.timestamps.back (7199), 2000);
    }

    TEST_F (ConnectionAnalyserTest, DeviceWithoutStreamsRecordsATotalOfZero)
    {
        ConnectionAnalyser analyser (*device, clocks.make());
        analyser.tick();
        clocks.ticks += 1000;
        analyser.tick();
        // The total is recorded even with no stream to add up, so its history keeps pace with the
        // timestamps.
        EXPECT_EQ (analyser.totalRateHistory.writeIndex, 1);
        EXPECT_EQ (analyser.totalRateHistory.newest(), 0.0f);
    }

    TEST_F (ConnectionAnalyserTest, SequenceDivergence)
    {
        struct Case { std::vector<juce::int64> numbers; juce::int64 expected; };
        // Held in 64 bits so that 1 + maxInt + 1 in the table does not overflow.
        constexpr auto maxInt = (juce::int64) std::numeric_limits<int32_t>::max();
        constexpr auto minInt = (juce::int64) std::numeric_limits<int32_t>::min();

        // Each number after the first adds the distance between its step and 1, the step taken as
        // a signed 32-bit value. 5 to 8 is a step of 3 and adds 2; 8 to 5 is -3 and adds 4; a
        // repeat is 0 and adds 1.
        const Case cases[] = {
            { { 5, 6, 7 }, 0 },
            { { 5, 8 }, 2 },
            { { 8, 5 }, 4 },
            { { 5, 5 }, 1 },
            { { 42 }, 0 },                          // the first number adds nothing
            { { maxInt, minInt }, 0 },              // a 32-bit counter wrapping steps by one
            { { 1, 1 + maxInt + 1 }, maxInt },      // the largest step back, |INT32_MIN|, clamped
            { { minInt, maxInt }, 2 },             // one step back on a wrapping counter
            { { std::numeric_limits<juce::int64>::max(), std::numeric_limits<juce::int64>::min() }, 0 },
        };

        for (auto& c : cases)
        {
            // A fresh analyser for each case, so that its first number is again one with no
            // predecessor.
            ConnectionAnalyser analyser (*device, clocks.make());
            for (auto n : c.numbers)
                analyser.sequenceNumberReceived (n);
            EXPECT_EQ (analyser.divergenceCount.load(), c.expected) << c.numbers.front() << " ...";
        }
    }

    TEST_F (ConnectionAnalyserTest, NoPacketIsLostBetweenReportsAndTicks)
    {
        ConnectionAnalyser analyser (*device, clocks.make());   // ticks one second apart
        auto a = analyser.addStream ("A", 50.0f);
        auto b = analyser.addStream ("B", 200.0f);

        constexpr int packets = 200000;
        std::atomic<bool> done { false };
        std::thread producer ([&]
        {
            for (int i = 0; i < packets; ++i)
            {
                a->packetReceived();
                b->packetReceived();
                analyser.sequenceNumberReceived (2 * i + 1);   // every number skips one
            }
            done = true;
        });

        // Arms the analyser while the producer may already be running. Packets counted before this
        // tick are kept for the next one, so the totals still come out exact.
        analyser.tick();
        double countedA = 0, countedB = 0, divergence = 0;
        auto take = [&]
        {
            // One full second per tick makes each rate equal to the packet count. These are whole
            // numbers small enough for a float to hold exactly, so the sums can be compared
            // without a tolerance.
            clocks.ticks += 1000;
            analyser.tick();
            countedA += a->rateHistory.newest();
            countedB += b->rateHistory.newest();
            divergence += analyser.divergenceHistory.newest();
        };

        while (! done)
            take();
        // Joining first ensures that the last take() sees all that arrived after the loop's final
        // tick.
        producer.join();
        take();

        EXPECT_EQ (countedA, packets);
        EXPECT_EQ (countedB, packets);
        // The numbers rise by 2, so each adds 1, except the first, which has nothing before it.
        EXPECT_EQ (divergence, packets - 1);
    }

    TEST_F (ConnectionAnalyserTest, GloveTicksOnItsOwnTimer)
    {
        // No clocks are passed, so the analyser uses its real ones.
        ConnectionAnalyser analyser (*device);
        auto s = analyser.addStream ("Data Stream", 100.0f);
        analyser.start();
        EXPECT_TRUE (analyser.isRunning());
        s->packetReceived();
        // One entry takes two ticks, as the first only arms, so this shows that the timer keeps
        // repeating.
        EXPECT_TRUE (pumpUntil ([&] { return analyser.timestamps.writeIndex >= 1; }, 10000));
        // Proves a real wall clock in milliseconds; seconds since 1970 would be a thousand times
        // too small.
        EXPECT_GT (analyser.timestamps.newest(), 1700000000000);
        analyser.stop();
    }
}
