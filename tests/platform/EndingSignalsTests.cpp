#include "support/TestSupport.h"

#include "platform/EndingSignals.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <thread>
#include <vector>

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

// SIGINT, SIGTERM and SIGHUP sent to the process (by whatever thread takes them) reach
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
        ASSERT_TRUE (test::pumpUntil ([&] { return told.size() == 4; })) << told.size();

        std::sort (told.begin(), told.end());
        EXPECT_EQ (told, (std::vector<int> { SIGHUP, SIGINT, SIGTERM, SIGTERM }));
        EXPECT_TRUE (allOnTheMessageThread);

        // A handler given anew hears the signals that come after.
        std::vector<int> later;
        signals.setHandler ([&] (int n) { later.push_back (n); });
        ASSERT_EQ (::kill (::getpid(), SIGINT), 0);
        ASSERT_TRUE (test::pumpUntil ([&] { return later == std::vector<int> { SIGINT }; }));
        EXPECT_EQ (told.size(), 4u);
    }

    for (size_t i = 0; i < std::size (EndingSignals::signalNumbers); ++i)
        EXPECT_EQ (installedHandler (EndingSignals::signalNumbers[i]), before[i]);
}
