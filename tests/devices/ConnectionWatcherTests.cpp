/*
 * Moves a ConnectionWatcher through time by hand to check when silence counts as a lost connection
 * and when a tick asks for a reconnection. A test sets the shared state value, advances the clock,
 * calls timerCallback itself and then reads the counters raised by the two callbacks. State
 * changes travel through the message loop, so the test that changes state from outside pumps the
 * loop before it ticks. The last test leaves the clock alone and lets the real timer run.
 */
#include "devices/ConnectionWatcher.h"
#include "support/TestSupport.h"

#include <atomic>

namespace
{
    // The watcher's steady clock, moved by hand.
    struct ManualClock
    {
        // The override captures this, so the clock has to outlive the watcher that reads it. The
        // tests declare it first for that reason, and the destructor takes the override away
        // before the counter is gone.
        ManualClock()    { ConnectionWatcher::setClockForTesting ([this] { return now.load(); }); }
        ~ManualClock()   { ConnectionWatcher::setClockForTesting ({}); }

        std::atomic<juce::int64> now { 1000000 };
    };

    struct Counts
    {
        int lost = 0, reconnects = 0;
    };

    void attach (ConnectionWatcher& watcher, Counts& counts)
    {
        watcher.onConnectionLost = [&counts] { ++counts.lost; };
        watcher.onReconnect = [&counts] { ++counts.reconnects; };
    }

    TEST (ConnectionWatcher, SilenceAboveFiveSecondsIsLostExactlyFiveIsNot)
    {
        struct Case { int state; juce::int64 silenceMs; int lost; bool pending; };
        // Silence must exceed 5000 ms: 5000 is still fine, 5500 is lost. States 1 and 2 can time
        // out, but only state 1 leaves a reconnection pending, while 3 and 7 stay quiet even after
        // 60000 ms.
        const Case cases[] = {
            { 1, 5000, 0, false }, { 1, 5500, 1, true }, { 2, 5000, 0, false }, { 2, 5500, 1, false },
            { 3, 60000, 0, false }, { 7, 60000, 0, false },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.state) + " " + juce::String (c.silenceMs));
            ManualClock clock;
            juce::Value state (c.state);
            ConnectionWatcher watcher (state);
            Counts counts;
            attach (watcher, counts);

            watcher.dataReceived();
            clock.now += c.silenceMs;
            watcher.timerCallback();
            EXPECT_EQ (counts.lost, c.lost);
            EXPECT_EQ (watcher.reconnectPending, c.pending);
            // The tick that reports the loss does not ask for a reconnection as well; that is left
            // to later ticks.
            EXPECT_EQ (counts.reconnects, 0);
        }
    }

    TEST (ConnectionWatcher, LostNetworkConnectionIsRetriedEveryTickUnlessTheSetUpScreenIsOpen)
    {
        ManualClock clock;
        juce::Value state (1);
        ConnectionWatcher watcher (state);
        Counts counts;
        attach (watcher, counts);
        // Takes the place of the counter set by attach. With the state at 0, later ticks retry
        // instead of reporting the same loss again.
        watcher.onConnectionLost = [&] { ++counts.lost; state = 0; };   // as the gloves do

        clock.now += 6000;
        watcher.timerCallback();
        EXPECT_EQ (counts.lost, 1);
        EXPECT_TRUE (watcher.reconnectPending);

        watcher.timerCallback();
        watcher.timerCallback();
        EXPECT_EQ (counts.reconnects, 2);

        // This flag is global, so it must be put back to false or it would hold off retries in
        // later tests. A tick while it is set skips the retry but keeps it pending, which is why
        // the next tick counts 3.
        gloveSetupScreenOpen = true;
        watcher.timerCallback();
        EXPECT_EQ (counts.reconnects, 2);
        gloveSetupScreenOpen = false;
        watcher.timerCallback();
        EXPECT_EQ (counts.reconnects, 3);

        // The owner clears the flag once connected again.
        watcher.reconnectPending = false;
        watcher.timerCallback();
        EXPECT_EQ (counts.reconnects, 3);
    }

    TEST (ConnectionWatcher, UsbConnectionLostIsNotRetried)
    {
        ManualClock clock;
        juce::Value state (2);
        ConnectionWatcher watcher (state);
        Counts counts;
        attach (watcher, counts);
        watcher.onConnectionLost = [&] { ++counts.lost; state = 0; };

        clock.now += 5500;
        watcher.timerCallback();
        watcher.timerCallback();
        watcher.timerCallback();
        EXPECT_EQ (counts.lost, 1);
        EXPECT_EQ (counts.reconnects, 0);
    }

    TEST (ConnectionWatcher, AFreshConnectionSurvivesItsFirstTick)
    {
        ManualClock clock;
        juce::Value state { juce::var (0) };
        ConnectionWatcher watcher (state);
        Counts counts;
        attach (watcher, counts);

        // Long after the watcher was made (and with no data ever), the device connects.
        clock.now += 3600 * 1000;
        state = 1;
        vorlet::test::pump (30);   // the state change reaches the watcher through the message loop
        // Only 3000 ms have passed since the connection was noticed, although the watcher has had
        // no data for over an hour. Another 2600 ms makes 5600, which is above the limit.
        clock.now += 3000;
        watcher.timerCallback();
        EXPECT_EQ (counts.lost, 0);

        clock.now += 2600;
        watcher.timerCallback();
        EXPECT_EQ (counts.lost, 1);

        // A reconnection stamps the time anew.
        state = 0;
        state = 2;
        vorlet::test::pump (30);
        // Counted from the previous stamp the silence would now be 8600 ms and a second loss would
        // be reported. Counted from the reconnection it is 3000.
        clock.now += 3000;
        watcher.timerCallback();
        EXPECT_EQ (counts.lost, 1);
    }

    TEST (ConnectionWatcher, MissingCallbacksAreSkippedAndTheTimerTicksOnItsOwn)
    {
        juce::Value state (1);
        ConnectionWatcher watcher (state);
        // No manual clock is installed here, so the last data is backdated by a minute instead of
        // moving time forward.
        watcher.lastDataTime = ConnectionWatcher::now() - 60000;
        watcher.timerCallback();   // no callbacks set: nothing to call, nothing crashes
        EXPECT_TRUE (watcher.reconnectPending);

        // The real timer fires within its 3 s interval on the message loop.
        int lost = 0;
        watcher.onConnectionLost = [&] { ++lost; };
        EXPECT_TRUE (vorlet::test::pumpUntil ([&] { return lost > 0; }, 10000));
    }
}
