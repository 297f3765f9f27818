#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    bool makeAddress (const juce::File& socketFile, sockaddr_un& address)
    {
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        const auto path = socketFile.getFullPathName().toStdString();
        if (path.empty() || path.size() >= sizeof (address.sun_path))
            return false;
        std::memcpy (address.sun_path, path.c_str(), path.size());
        return true;
    }

    /** Writes all of `data`, waiting for the socket at most until `deadline`. */
    bool writeAll (int fd, const char* data, size_t size, std::chrono::steady_clock::time_point deadline)
    {
        while (size > 0)
        {
            const auto n = ::send (fd, data, size, MSG_NOSIGNAL);
            if (n > 0)
            {
                data += n;
                size -= (size_t) n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p { fd, POLLOUT, 0 };
            ::poll (&p, 1, (int) left);
        }
        return true;
    }
}

//==============================================================================
struct SingleInstance::Listener
{
    Listener (int socketFd, std::string whereThisRuns)
        : listenFd (socketFd), answer ("1" + whereThisRuns)
    {
        wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread = std::thread ([this] { run(); });
    }

    ~Listener()
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto r = ::write (wakeFd, &one, sizeof (one));
        thread.join();
        ::close (listenFd);
        ::close (wakeFd);
    }

    void setHandler (std::function<void (const juce::String&)> h)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            handler = std::move (h);
        }
        deliverWaiting();
    }

    /** Queues a text that a peer handed over; texts queue in the order they came. */
    void enqueue (const juce::String& text)
    {
        std::lock_guard<std::mutex> l (lock);
        waiting.push_back (text);
    }

    /** Passes the queued texts to the handler, oldest first. One thread at a time does
        so: a text that comes while the handler is busy with an earlier one (or while the
        texts that waited for a handler are being passed on) is taken by that same thread
        after it, so the handler never sees a later launch's text before an earlier one's. */
    void deliverWaiting()
    {
        std::unique_lock<std::mutex> l (lock);
        if (delivering)
            return;
        delivering = true;

        while (handler && ! waiting.empty())
        {
            const auto text = waiting.front();
            waiting.pop_front();
            const auto h = handler;
            l.unlock();
            h (text);
            l.lock();
        }

        delivering = false;
    }

    void run()
    {
        for (;;)
        {
            pollfd fds[2] { { listenFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }

            if (fds[1].revents != 0)
                return;

            if ((fds[0].revents & POLLIN) != 0)
                serve (::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        }
    }

    /** Reads one peer's text until it closes its side, then confirms it. A peer of
        another user, or one that stalls, is dropped. */
    void serve (int fd)
    {
        if (fd < 0)
            return;

        ucred peer {};
        socklen_t len = sizeof (peer);
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid())
        {
            ::close (fd);
            return;
        }

        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        bool complete = false;

        while (! complete)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;

            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, (int) left) <= 0)
                continue;

            char buffer[4096];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n == 0)
                complete = true;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            else if (n > 0)
            {
                if (text.size() + (size_t) n > (size_t) maxMessageBytes)
                    break;
                text.append (buffer, (size_t) n);
            }
        }

        // Queued before it is confirmed: once a launch is told its text was taken, the
        // text is ahead of any handed over after it and waits for the handler if none is set.
        if (complete)
        {
            enqueue (juce::String::fromUTF8 (text.data(), (int) text.size()));
            writeAll (fd, answer.data(), answer.size(), std::chrono::steady_clock::now() + std::chrono::seconds (1));
        }
        ::close (fd);

        if (complete)
            deliverWaiting();
    }

    int listenFd = -1;
    int wakeFd = -1;
    const std::string answer;   // the confirmation and where this instance runs
    std::thread thread;

    std::mutex lock;
    std::function<void (const juce::String&)> handler;
    std::deque<juce::String> waiting;
    bool delivering = false;
};

//==============================================================================
SingleInstance::SingleInstance (const juce::File& f)
    : folder (f == juce::File() ? AppPaths::runtimeFolder() : f)
{
}

SingleInstance::~SingleInstance()
{
    listener.reset();

    if (role == Role::running)
        ::unlink (getSocketFile().getFullPathName().toRawUTF8());

    if (lockFd >= 0)
        ::close (lockFd);   // releases the lock
}

juce::File SingleInstance::getSocketFile() const
{
    return folder.getChildFile ("instance.sock");
}

SingleInstance::Role SingleInstance::start (const juce::String& whereThisRuns)
{
    if (started)
        return role;
    started = true;

    if (! AppPaths::ensurePrivateFolder (folder))
        return role = Role::alone;

    const auto lockPath = folder.getChildFile ("instance.lock").getFullPathName();
    lockFd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return role = Role::alone;

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
        return role = (errno == EWOULDBLOCK ? Role::other : Role::alone);

    // We hold the lock: a socket file left by an instance that died is stale.
    sockaddr_un address;
    if (! makeAddress (getSocketFile(), address))
        return role = Role::alone;

    ::unlink (address.sun_path);

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return role = Role::alone;

    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::chmod (address.sun_path, 0600) != 0
        || ::listen (fd, 8) != 0)
    {
        ::close (fd);
        return role = Role::alone;
    }

    auto where = whereThisRuns.toStdString();
    if (where.size() > (size_t) maxWhereBytes)
        where = juce::String::fromUTF8 (where.data(), maxWhereBytes).toStdString();   // whole characters only
    listener = std::make_unique<Listener> (fd, std::move (where));
    return role = Role::running;
}

void SingleInstance::setMessageHandler (std::function<void (const juce::String&)> handler)
{
    if (listener != nullptr)
        listener->setHandler (std::move (handler));
}

bool SingleInstance::sendToRunningInstance (const juce::String& text, int timeoutMs, juce::String* whereItRuns)
{
    if (whereItRuns != nullptr)
        whereItRuns->clear();

    sockaddr_un address;
    if (! makeAddress (getSocketFile(), address))
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    const auto data = text.toStdString();

    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;

        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
        {
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
            bool confirmed = false;

            if (writeAll (fd, data.data(), data.size(), deadline) && ::shutdown (fd, SHUT_WR) == 0)
            {
                // The confirmation, then where the running instance runs, until it
                // closes its side (or the deadline, or the bound).
                std::string reply;
                for (;;)
                {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
                    pollfd p { fd, POLLIN, 0 };
                    if (::poll (&p, 1, (int) std::max<long long> (0, left)) <= 0)
                        break;

                    char buffer[256];
                    const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
                    if (n > 0)
                        reply.append (buffer, (size_t) n);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || reply.size() > (size_t) maxWhereBytes + 1)
                        break;
                }

                confirmed = ! reply.empty() && reply[0] == '1';
                if (confirmed && whereItRuns != nullptr)
                {
                    const auto where = juce::String::fromUTF8 (reply.data() + 1, (int) std::min (reply.size() - 1, (size_t) maxWhereBytes));
                    for (auto c : where)
                        if (c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0))
                            *whereItRuns << juce::String::charToString (c);
                }
            }

            ::close (fd);
            return confirmed;
        }

        ::close (fd);

        // The running instance holds the lock but may not be listening yet.
        if (std::chrono::steady_clock::now() >= deadline || (errno != ENOENT && errno != ECONNREFUSED))
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

juce::String SingleInstance::joinArguments (int argc, const char* const* argv)
{
    juce::String result;
    for (int i = 1; i < argc; ++i)
    {
        auto arg = juce::String::fromUTF8 (argv[i]);
        if (arg.containsChar (' ') && ! arg.isQuotedString())
            arg = arg.quoted ('"');
        result << arg << ' ';
    }
    return result.trim();
}

} // namespace vorlet
