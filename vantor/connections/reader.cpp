/*
 * Runs a transport's reading loop on its own thread and lets other threads pass it command lines
 * and a stop request. ReaderControl holds both under one mutex, and each change is followed by a
 * write to an eventfd, so a loop blocked in poll() returns and looks again. ReaderThread makes a
 * fresh control for each start and publishes it once the thread exists. writeAll() stands apart:
 * it pushes a whole buffer through a descriptor that may take only part of it at a time.
 */
#include "vantor/connections/reader.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantor::connections
{

bool LineSender::send (std::string line) const
{
    return control != nullptr && control->queueLine (std::move (line));
}

//==============================================================================
ReaderControl::ReaderControl()
    : wakeFd (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

ReaderControl::~ReaderControl()
{
    if (wakeFd >= 0)
        ::close (wakeFd);
}

void ReaderControl::wake()
{
    // An eventfd adds each write to a counter, so three wakes before the reader looks leave 3 and
    // count as one wake-up. The write can be refused only when the counter is nearly full, and
    // then the descriptor is readable already.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = ::write (wakeFd, &one, sizeof (one));
}

void ReaderControl::clearWake()
{
    // One read resets the counter to zero however many wakes it holds. With none pending the
    // non-blocking descriptor returns at once.
    std::uint64_t count;
    [[maybe_unused]] auto r = ::read (wakeFd, &count, sizeof (count));
}

bool ReaderControl::queueLine (std::string line)
{
    {
        std::lock_guard<std::mutex> l (lock);
        // Tested under the lock that finish() takes, so a line is either refused here or is in the
        // queue finish() empties. True means queued, not written.
        if (finished)
            return false;
        lines.push_back (std::move (line));
    }
    wake();
    return true;
}

void ReaderControl::requestStop()
{
    {
        std::lock_guard<std::mutex> l (lock);
        stop = true;
    }
    wake();
}

bool ReaderControl::stopRequested()
{
    std::lock_guard<std::mutex> l (lock);
    return stop;
}

std::vector<std::string> ReaderControl::takeLines()
{
    std::vector<std::string> taken;
    std::lock_guard<std::mutex> l (lock);
    // Takes the whole batch in its order, so the reader can write to a slow port without holding
    // the lock.
    taken.swap (lines);
    return taken;
}

void ReaderControl::finish()
{
    // Declared before the guard and so destroyed after it: the strings are freed with the lock
    // released.
    std::vector<std::string> dropped;
    std::lock_guard<std::mutex> l (lock);
    finished = true;
    dropped.swap (lines);
}

//==============================================================================
OpenResult ReaderThread::start (std::function<void (ReaderControl&)> body)
{
    // Needed even when the old body returned by itself: its thread is still joinable, and
    // assigning over a joinable std::thread ends the program.
    stop();

    auto newControl = std::make_shared<ReaderControl>();
    if (! newControl->isValid())
        return OpenResult::failure ("Could not make the reader's wake-up descriptor");

    auto newEnded = std::make_shared<std::atomic<bool>> (false);

    try
    {
        // finish() comes before the flag, so once isRunning() turns false because the body
        // returned, new lines are already refused.
        thread = std::thread ([body = std::move (body), c = newControl, e = newEnded]
        {
            body (*c);
            c->finish();
            e->store (true);
        });
    }
    catch (const std::system_error&)
    {
        return OpenResult::failure ("Could not start the reader thread");
    }

    control = std::move (newControl);
    ended = std::move (newEnded);
    return OpenResult::success();
}

void ReaderThread::stop()
{
    // Asked before the join, which would otherwise wait for ever on a body sleeping in poll().
    if (control != nullptr)
        control->requestStop();

    if (! thread.joinable())
        return;

    if (thread.get_id() != std::this_thread::get_id())
        thread.join();
    else
        thread.detach();   // asked from its own body: it ends when the body returns
}

bool ReaderThread::isRunning() const
{
    return thread.joinable() && ended != nullptr && ! ended->load();
}

std::optional<LineSender> ReaderThread::sender() const
{
    if (control == nullptr)
        return std::nullopt;
    return LineSender (control);
}

//==============================================================================
bool writeAll (int fd, const void* data, std::size_t size, bool isSocket, int stallTimeoutMs)
{
    auto* bytes = static_cast<const std::uint8_t*> (data);

    while (size > 0)
    {
        const auto n = isSocket ? ::send (fd, bytes, size, MSG_NOSIGNAL) : ::write (fd, bytes, size);

        if (n > 0)
        {
            // A partial write moves on: if 60 of 100 bytes are taken, the next pass offers the
            // last 40.
            bytes += n;
            size -= (std::size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;

        // The timeout starts anew at each wait. With 1000 ms, a peer that takes a few bytes every
        // 900 ms is never given up on.
        pollfd p { fd, POLLOUT, 0 };
        const int r = ::poll (&p, 1, stallTimeoutMs);
        if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }

    return true;
}

} // namespace vantor::connections
