#include "support/TestSupport.h"

#include "platform/EndingSignals.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iterator>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

using namespace vorlet;

namespace
{
    /** The handler now installed for `signalNumber`. */
    void (*installedHandler (int signalNumber)) (int)
    {
        struct sigaction action {};
        ::sigaction (signalNumber, nullptr, &action);
        return action.sa_handler;
    }
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT sent to the process (by whatever thread takes them) reach
// the handler on the message thread, each one, and end nothing; the dispositions found
// before come back with the object.
TEST (EndingSignalsTest, EachSignalReachesTheHandlerOnTheMessageThreadAndTheOldDispositionsComeBack)
{
    std::vector<void (*) (int)> before;
    for (auto n : EndingSignals::signalNumbers)
        before.push_back (installedHandler (n));

    std::vector<int> told;
    bool allOnTheMessageThread = true;
    {
        EndingSignals signals ([&] (int n)
        {
            told.push_back (n);
            allOnTheMessageThread = allOnTheMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        });
        ASSERT_TRUE (signals.isWatching());
        for (auto n : EndingSignals::signalNumbers)
            ASSERT_NE (installedHandler (n), SIG_DFL) << "a signal sent now would end the test process";

        for (auto n : EndingSignals::signalNumbers)
            ASSERT_EQ (::kill (::getpid(), n), 0);
        std::thread ([] { ::kill (::getpid(), SIGTERM); }).join();
        const auto expected = std::size (EndingSignals::signalNumbers) + 1;
        ASSERT_TRUE (test::pumpUntil ([&] { return told.size() == expected; })) << told.size();

        std::sort (told.begin(), told.end());
        std::vector<int> all { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTERM };
        std::sort (all.begin(), all.end());
        EXPECT_EQ (told, all);
        EXPECT_TRUE (allOnTheMessageThread);

        // A handler given anew hears the signals that come after.
        std::vector<int> later;
        signals.setHandler ([&] (int n) { later.push_back (n); });
        ASSERT_EQ (::kill (::getpid(), SIGINT), 0);
        ASSERT_TRUE (test::pumpUntil ([&] { return later == std::vector<int> { SIGINT }; }));
        EXPECT_EQ (told.size(), expected);
    }

    for (size_t i = 0; i < std::size (EndingSignals::signalNumbers); ++i)
        EXPECT_EQ (installedHandler (EndingSignals::signalNumbers[i]), before[i]);
}

namespace
{
    /** The process as a shell starts a background job: SIGINT and SIGQUIT ignored, and
        here also blocked on this thread (so that one sent now stays pending instead of
        being dropped); all as it was again when the object goes. */
    struct StartedIgnoringAndBlocking
    {
        StartedIgnoringAndBlocking()
        {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset (&ignore.sa_mask);
            ::sigaction (SIGINT, &ignore, &previousInt);
            ::sigaction (SIGQUIT, &ignore, &previousQuit);

            sigset_t set;
            sigemptyset (&set);
            sigaddset (&set, SIGINT);
            sigaddset (&set, SIGQUIT);
            ::pthread_sigmask (SIG_BLOCK, &set, &previousMask);
        }

        ~StartedIgnoringAndBlocking()
        {
            ::pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
            ::sigaction (SIGINT, &previousInt, nullptr);
            ::sigaction (SIGQUIT, &previousQuit, nullptr);
        }

        struct sigaction previousInt {}, previousQuit {};
        sigset_t previousMask;
    };

    std::atomic<int> hangUpsSeen { 0 };
    void countHangUp (int)   { ++hangUpsSeen; }
}

// A program started ignoring (and even blocking) SIGINT and SIGQUIT, as a shell starts a
// background job, catches them from its first line: one sent before, or at any time
// before the object exists, is held and told to the object as soon as its loop runs;
// the dispositions found at the start come back when the object goes.
TEST (EndingSignalsTest, SignalsCaughtFromTheStartAreHeldForTheFirstObjectWhateverTheStartIgnoredOrBlocked)
{
    StartedIgnoringAndBlocking started;
    ASSERT_EQ (::pthread_kill (::pthread_self(), SIGQUIT), 0);   // pending, as at the earliest moment

    EndingSignals::catchFromStart();
    ASSERT_EQ (::kill (::getpid(), SIGINT), 0);                  // ignored before, caught now

    std::vector<int> told;
    {
        EndingSignals signals ([&] (int n) { told.push_back (n); });
        ASSERT_TRUE (signals.isWatching());
        ASSERT_TRUE (test::pumpUntil ([&] { return told.size() == 2; })) << told.size();
        EXPECT_EQ (told, (std::vector<int> { SIGQUIT, SIGINT }));
    }

    EXPECT_EQ (installedHandler (SIGINT), SIG_IGN);
    EXPECT_EQ (installedHandler (SIGQUIT), SIG_IGN);
}

// A process that ends without making an object (a second launch handing over its file)
// gives the signals back: each one held meanwhile acts under its own disposition again.
TEST (EndingSignalsTest, ReleasedFromTheStartTheHeldSignalsActAsTheyWouldHave)
{
    struct sigaction counting {}, previous {};
    counting.sa_handler = countHangUp;
    sigemptyset (&counting.sa_mask);
    ::sigaction (SIGHUP, &counting, &previous);
    hangUpsSeen = 0;

    EndingSignals::catchFromStart();
    ASSERT_EQ (::raise (SIGHUP), 0);
    EXPECT_EQ (hangUpsSeen.load(), 0) << "held, not acted on";

    EndingSignals::releaseFromStart();
    EXPECT_EQ (hangUpsSeen.load(), 1);
    EXPECT_EQ (installedHandler (SIGHUP), countHangUp);

    // Nothing is held any more: an object made now watches a pipe of its own.
    {
        std::vector<int> told;
        EndingSignals signals ([&] (int n) { told.push_back (n); });
        ASSERT_EQ (::raise (SIGHUP), 0);
        ASSERT_TRUE (test::pumpUntil ([&] { return told == std::vector<int> { SIGHUP }; }));
    }
    EXPECT_EQ (hangUpsSeen.load(), 1);

    ::sigaction (SIGHUP, &previous, nullptr);
}
