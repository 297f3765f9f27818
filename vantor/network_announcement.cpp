/*
 * Receives module announcements over UDP on one background thread and keeps a list of the modules
 * heard lately. create() opens and binds the socket, and the constructor starts receive(), whose
 * loop polls the socket and an eventfd, parses at most one datagram per pass, updates the list,
 * drops expired entries and calls the closures. The object and its thread share State, with
 * separate mutexes for the stop flag, the closures and the messages.
 */
#include "vantor/network_announcement.h"

#include "platform/Network.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantor::network_announcement
{

using connection_info::Ipv4Address;

namespace
{
    std::atomic<std::uint16_t> announcementPort { NetworkAnnouncement::defaultPort };
}

std::uint16_t getAnnouncementPort() noexcept            { return announcementPort.load(); }
void setAnnouncementPort (std::uint16_t port) noexcept  { announcementPort = port; }

//==============================================================================
struct NetworkAnnouncement::State
{
    // Runs when the last share of the state goes, so the descriptors stay open while the thread
    // uses them. It also cleans up when create() fails halfway, hence the checks for -1.
    ~State()
    {
        if (socketFd >= 0)  ::close (socketFd);
        if (wakeFd >= 0)    ::close (wakeFd);
    }

    int socketFd = -1;
    int wakeFd = -1;

    // Held by receive() while it calls closures, so setting stop waits for those calls to finish.
    std::mutex stopLock;
    bool stop = false;

    std::mutex closuresLock;
    std::vector<std::pair<std::function<void (NetworkAnnouncementMessage)>, std::uint64_t>> closures;

    mutable std::mutex messagesLock;
    std::vector<NetworkAnnouncementMessage> messages;
};

std::unique_ptr<NetworkAnnouncement> NetworkAnnouncement::create (std::uint16_t port, std::string* error)
{
    auto fail = [error] (std::string why) -> std::unique_ptr<NetworkAnnouncement>
    {
        if (error != nullptr)
            *error = std::move (why);
        return nullptr;
    };

    auto state = std::make_shared<State>();
    state->socketFd = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    state->wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->socketFd < 0 || state->wakeFd < 0)
        return fail (std::string ("Could not make a socket: ") + std::strerror (errno));

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons (port);
    local.sin_addr.s_addr = htonl (vorlet::Network::loopbackOnly() ? INADDR_LOOPBACK : INADDR_ANY);

    // No address reuse: a second listener must fail rather than share the port.
    if (::bind (state->socketFd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0)
        return fail ("Could not bind UDP port " + std::to_string (port) + ": " + std::strerror (errno));

    // Reads back the port really bound: with port 0 the system picks a free one, and get_port()
    // must report that.
    socklen_t length = sizeof (local);
    ::getsockname (state->socketFd, reinterpret_cast<sockaddr*> (&local), &length);

    try
    {
        return std::unique_ptr<NetworkAnnouncement> (new NetworkAnnouncement (std::move (state), ntohs (local.sin_port)));
    }
    catch (const std::system_error&)
    {
        return fail ("Could not start the announcement receiver thread");
    }
}

NetworkAnnouncement::NetworkAnnouncement (std::shared_ptr<State> s, std::uint16_t port)
    : state (std::move (s)), boundPort (port)
{
    // The thread gets its own share of the state and never touches the NetworkAnnouncement object
    // itself.
    thread = std::thread (receive, state);
}

NetworkAnnouncement::~NetworkAnnouncement()
{
    {
        std::lock_guard<std::mutex> l (state->stopLock);
        state->stop = true;
    }

    const std::uint64_t one = 1;
    // Makes wakeFd readable, which ends a poll that might otherwise sleep without limit. The flag
    // is set first, so the woken pass finds it.
    [[maybe_unused]] auto r = ::write (state->wakeFd, &one, sizeof (one));

    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

std::uint64_t NetworkAnnouncement::add_closure (std::function<void (NetworkAnnouncementMessage)> closure)
{
    // Taken outside the lock, so two threads adding at once may append out of id order;
    // remove_closure() therefore searches the whole list.
    const auto id = nextId.fetch_add (1);
    std::lock_guard<std::mutex> l (state->closuresLock);
    state->closures.emplace_back (std::move (closure), id);
    return id;
}

void NetworkAnnouncement::remove_closure (std::uint64_t id)
{
    // Declared before the lock guard and so destroyed after it: whatever the closures captured is
    // released with closuresLock free. An unknown id removes nothing.
    std::vector<std::pair<std::function<void (NetworkAnnouncementMessage)>, std::uint64_t>> removed;
    std::lock_guard<std::mutex> l (state->closuresLock);
    auto& closures = state->closures;

    for (auto it = closures.begin(); it != closures.end();)
    {
        if (it->second == id)
        {
            removed.push_back (std::move (*it));
            it = closures.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

std::vector<NetworkAnnouncementMessage> NetworkAnnouncement::get_messages() const
{
    std::lock_guard<std::mutex> l (state->messagesLock);
    return state->messages;
}

//==============================================================================
void NetworkAnnouncement::receive (std::shared_ptr<State> state)
{
    std::uint8_t buffer[maxDatagramSize];

    for (;;)
    {
        // Sleep until a datagram, the stop, or the next entry running out.
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> l (state->messagesLock);
            if (! state->messages.empty())
            {
                // The first entry need not expire first, because a module heard again keeps its
                // old place with a new expiry. All entries are compared.
                auto earliest = state->messages.front().expiry;
                for (auto& m : state->messages)
                    earliest = std::min (earliest, m.expiry);

                // Rounded up so that poll does not wake just before the expiry: 1.2 ms left
                // becomes 2, while truncating to 1 would wake too early and find nothing to drop.
                // An expiry already past gives 0, a poll that returns at once.
                const auto left = std::chrono::ceil<std::chrono::milliseconds> (earliest - Clock::now()).count();
                timeoutMs = (int) std::clamp<long long> (left, 0, 60000);
            }
        }

        pollfd fds[2] = { { state->socketFd, POLLIN, 0 }, { state->wakeFd, POLLIN, 0 } };
        ::poll (fds, 2, timeoutMs);

        std::optional<NetworkAnnouncementMessage> message;

        // Any event counts, errors included, since recvfrom also collects a pending socket error.
        // The socket does not block, so a wakeup with nothing to read returns -1 instead of
        // hanging the thread.
        if (fds[0].revents != 0)
        {
            sockaddr_in from {};
            socklen_t fromLength = sizeof (from);
            const auto n = ::recvfrom (state->socketFd, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&from), &fromLength);

            if (n > 0 && from.sin_family == AF_INET)
                message = NetworkAnnouncementMessage::parse (buffer, (std::size_t) n,
                                                             Ipv4Address::fromUint32 (ntohl (from.sin_addr.s_addr)),
                                                             Clock::now());
        }

        {
            std::lock_guard<std::mutex> l (state->messagesLock);
            auto& messages = state->messages;

            if (message.has_value())
            {
                auto same = std::find_if (messages.begin(), messages.end(),
                                          [&] (const NetworkAnnouncementMessage& m) { return m.isSameModule (*message); });

                if (same != messages.end())
                    *same = *message;
                else if (messages.size() < maxModules)
                    messages.push_back (*message);
                else
                    message.reset();   // the list is full: a flood of made-up modules goes no further
            }

            // Dropping comes after the update, so a module heard again just as its entry ran out
            // keeps its place. The test is <= because at the exact expiry the timeout is already
            // 0; with < the loop would spin.
            const auto now = Clock::now();
            messages.erase (std::remove_if (messages.begin(), messages.end(),
                                            [now] (const NetworkAnnouncementMessage& m) { return m.expiry <= now; }),
                            messages.end());
        }

        // Held to the end of the pass, so no closure starts once the destructor has set stop.
        // messagesLock is already free here, which lets a closure call get_messages().
        std::lock_guard<std::mutex> stopGuard (state->stopLock);
        if (state->stop)
            return;

        if (message.has_value())
        {
            std::lock_guard<std::mutex> l (state->closuresLock);
            for (auto& entry : state->closures)
            {
                try
                {
                    entry.first (*message);
                }
                catch (...)
                {
                    // One failing closure does not keep the others from hearing it.
                }
            }
        }
    }
}

} // namespace vantor::network_announcement
