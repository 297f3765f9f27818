#include "platform/EndingSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include <fcntl.h>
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

    struct sigaction previousActions[signalCount];

    // The object whose pipe the signals go to: the latest made (message thread).
    EndingSignals* live = nullptr;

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
}

EndingSignals::EndingSignals (Handler h)
    : handler (std::move (h))
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = fds[0];
    ownWriteEnd = fds[1];
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { readSignals(); });

    // A second object (an application made while the last one still goes) takes the
    // signals over; the dispositions to come back are still those found by the first.
    const bool first = live == nullptr;
    live = this;
    writeEnd = ownWriteEnd;
    if (! first)
        return;

    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;   // the blocking calls of other threads go on instead of failing with EINTR

    for (size_t i = 0; i < signalCount; ++i)
        ::sigaction (signalNumbers[i], &action, &previousActions[i]);
}

EndingSignals::~EndingSignals()
{
    if (readEnd < 0)
        return;

    if (live == this)
    {
        for (size_t i = 0; i < signalCount; ++i)
            ::sigaction (signalNumbers[i], &previousActions[i], nullptr);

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
        default:        return "signal " + juce::String (signalNumber);
    }
}

} // namespace vorlet
