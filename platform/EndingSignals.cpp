#include "platform/EndingSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    constexpr auto signalCount = std::size (EndingSignals::signalNumbers);

    // Read by the signal handler, which may run on any thread: a lock-free atomic is
    // the one kind of shared state it may touch.
    std::atomic<int> writeEnd { -1 };
    static_assert (std::atomic<int>::is_always_lock_free);

    // The dispositions to come back: found by catchFromStart() or by the first object.
    struct sigaction previousActions[signalCount];
    bool previousActionsFound = false;

    // The object whose pipe the signals go to: the latest made (message thread).
    EndingSignals* live = nullptr;

    // The pipe of catchFromStart(), until the first object takes it over (or release).
    int heldReadEnd = -1, heldWriteEnd = -1;

    /** The signal handler: write() is async-signal-safe, and errno is kept for the code
        the signal interrupted. A full pipe (tens of thousands of signals unread) drops
        the number: those before it are still to be answered. */
    void noteSignal (int signalNumber)
    {
        const auto savedErrno = errno;
        const int fd = writeEnd.load();
        if (fd >= 0)
        {
            const auto byte = (unsigned char) signalNumber;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }
        errno = savedErrno;
    }

    /** noteSignal for every signal watched; the dispositions replaced are kept when
        none were found yet. */
    void installHandler()
    {
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;   // the blocking calls of other threads go on instead of failing with EINTR

        for (size_t i = 0; i < signalCount; ++i)
            ::sigaction (EndingSignals::signalNumbers[i], &action, previousActionsFound ? nullptr : &previousActions[i]);

        previousActionsFound = true;
    }

    void restorePreviousActions()
    {
        if (! previousActionsFound)
            return;

        for (size_t i = 0; i < signalCount; ++i)
            ::sigaction (EndingSignals::signalNumbers[i], &previousActions[i], nullptr);

        previousActionsFound = false;
    }

    /** A signal blocked by whoever started the process would never arrive: one held
        pending meanwhile arrives now, at the handler just installed. */
    void unblockSignals()
    {
        sigset_t set;
        sigemptyset (&set);
        for (auto n : EndingSignals::signalNumbers)
            sigaddset (&set, n);
        ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
    }
}

void EndingSignals::catchFromStart()
{
    if (heldReadEnd >= 0 || live != nullptr)
        return;

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    heldReadEnd = fds[0];
    heldWriteEnd = fds[1];
    writeEnd = heldWriteEnd;
    installHandler();
    unblockSignals();
}

void EndingSignals::releaseFromStart()
{
    if (heldReadEnd < 0)
        return;

    restorePreviousActions();
    writeEnd = -1;

    unsigned char numbers[64];
    ssize_t count = 0;
    for (;;)
    {
        const auto n = ::read (heldReadEnd, numbers + count, sizeof (numbers) - (size_t) count);
        if (n <= 0 || (count += n) == (ssize_t) sizeof (numbers))
            break;
    }

    ::close (heldReadEnd);
    ::close (heldWriteEnd);
    heldReadEnd = heldWriteEnd = -1;

    for (ssize_t i = 0; i < count; ++i)
        ::raise ((int) numbers[i]);
}

EndingSignals::EndingSignals (Handler h)
    : handler (std::move (h))
{
    if (heldReadEnd >= 0 && live == nullptr)
    {
        // The pipe of catchFromStart(), with whatever arrived since in it.
        readEnd = std::exchange (heldReadEnd, -1);
        ownWriteEnd = std::exchange (heldWriteEnd, -1);
    }
    else
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        readEnd = fds[0];
        ownWriteEnd = fds[1];
    }

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { readSignals(); });

    // A second object (an application made while the last one still goes) takes the
    // signals over; the dispositions to come back are still those found first.
    live = this;
    writeEnd = ownWriteEnd;
    installHandler();
    unblockSignals();
}

EndingSignals::~EndingSignals()
{
    if (readEnd < 0)
        return;

    if (live == this)
    {
        restorePreviousActions();
        writeEnd = -1;
        live = nullptr;
    }

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (ownWriteEnd);
    ::close (readEnd);
}

void EndingSignals::setHandler (Handler h)
{
    handler = std::move (h);
}

void EndingSignals::readSignals()
{
    for (;;)
    {
        unsigned char numbers[64];
        const auto count = ::read (readEnd, numbers, sizeof (numbers));
        if (count <= 0)
            return;   // EAGAIN: all told

        for (ssize_t i = 0; i < count; ++i)
        {
            // A copy: the handler may replace itself.
            if (auto h = handler)
                h ((int) numbers[i]);
        }
    }
}

juce::String EndingSignals::describe (int signalNumber)
{
    switch (signalNumber)
    {
        case SIGINT:    return "SIGINT (Ctrl+C)";
        case SIGTERM:   return "SIGTERM";
        case SIGHUP:    return "SIGHUP (the terminal closed)";
        case SIGQUIT:   return "SIGQUIT (Ctrl+\\)";
        default:        return "signal " + juce::String (signalNumber);
    }
}

} // namespace vorlet
