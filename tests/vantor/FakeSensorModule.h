#pragma once

// A sensor module played by a test: it answers ping, answers every other
// command by echoing it, counts the command lines it was sent and streams
// whatever lines the test gives it. It sits on a pseudo-terminal (registered
// as a serial port), on a TCP listener or on a UDP socket, all on this machine.

#include "support/PseudoTerminal.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlet::test
{

/** What a fake module says about itself when pinged. */
struct FakeModuleIdentity
{
    std::string interface = "USB";
    std::string deviceName = "Fake Module";
    std::string serialNumber = "0123-4567";
    bool longMemberNames = false;   // "deviceName"/"serialNumber" instead of "name"/"sn"
};

class FakeSensorModule
{
public:
    enum class Link { pseudoTerminal, tcp, udp };

    using Identity = FakeModuleIdentity;

    /** `bindAddress` is the local address of the TCP listener or UDP socket
        (another 127.x.y.z address plays a second host). */
    explicit FakeSensorModule (Link linkKind, Identity who = {}, const std::string& bindAddress = "127.0.0.1")
        : link (linkKind), identity (std::move (who))
    {
        wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

        if (link == Link::pseudoTerminal)
        {
            terminal = std::make_unique<PseudoTerminal>();
        }
        else
        {
            socketFd = ::socket (AF_INET, (link == Link::tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            ::inet_pton (AF_INET, bindAddress.c_str(), &a.sin_addr);
            ::bind (socketFd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
            socklen_t length = sizeof (a);
            ::getsockname (socketFd, reinterpret_cast<sockaddr*> (&a), &length);
            localPort = ntohs (a.sin_port);
            if (link == Link::tcp)
                ::listen (socketFd, 4);
        }

        thread = std::thread ([this] { run(); });
    }

    ~FakeSensorModule()
    {
        stopping = true;
        wake();
        thread.join();
        closeClient();
        if (socketFd >= 0)
            ::close (socketFd);
        ::close (wakeFd);
    }

    //==============================================================================
    /** The serial port name (pseudo-terminal). */
    std::string portName() const   { return terminal != nullptr ? terminal->name() : std::string(); }

    /** The TCP port it listens on, or the UDP port it takes commands on. */
    int port() const noexcept      { return localPort; }

    /** Answer nothing at all (a module that has gone quiet). */
    void setSilent (bool shouldBeSilent)   { silent = shouldBeSilent; }

    /** Leave the first `count` lines with this key unanswered. */
    void ignoreFirst (const std::string& key, int count)
    {
        std::lock_guard<std::mutex> l (lock);
        ignoreCounts[key] = count;
    }

    /** Answer a command with this key by `line` (a newline is added). */
    void setResponse (const std::string& key, const std::string& line)
    {
        std::lock_guard<std::mutex> l (lock);
        responses[key] = line;
    }

    /** How many command lines with this key it was sent. */
    int timesReceived (const std::string& key)
    {
        std::lock_guard<std::mutex> l (lock);
        auto it = keyCounts.find (key);
        return it == keyCounts.end() ? 0 : it->second;
    }

    /** Every line it was sent (without newlines), in order. */
    std::vector<std::string> receivedLines()
    {
        std::lock_guard<std::mutex> l (lock);
        return lines;
    }

    /** Waits until `count` lines arrived in all. */
    bool waitForLines (std::size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> l (lock);
        return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return lines.size() >= count; });
    }

    /** Whether a TCP client is connected. */
    bool hasClient()
    {
        std::lock_guard<std::mutex> l (lock);
        return clientFd >= 0;
    }

    /** False once disconnect() has taken effect (UDP is never linked). */
    bool isLinked()
    {
        if (link == Link::udp)
            return false;
        if (link == Link::tcp)
            return hasClient();
        std::lock_guard<std::mutex> l (lock);
        return ! terminalClosed;
    }

    /** Sends bytes to the library (UDP: to `udpDestinationPort`, else to the
        sender of the last command). */
    bool send (const std::vector<std::uint8_t>& bytes)
    {
        if (link == Link::pseudoTerminal)
            return terminal->masterDescriptor() >= 0 && terminal->send (bytes);

        std::lock_guard<std::mutex> l (lock);
        return sendLocked (bytes.data(), bytes.size());
    }

    bool send (const std::string& text)   { return send (std::vector<std::uint8_t> (text.begin(), text.end())); }

    /** Where UDP data goes before any command came (the library's receive port). */
    void setUdpDestination (int portNumber)
    {
        std::lock_guard<std::mutex> l (lock);
        udpDestination = {};
        udpDestination.sin_family = AF_INET;
        udpDestination.sin_port = htons ((std::uint16_t) portNumber);
        udpDestination.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        haveUdpDestination = true;
    }

    /** Unplugs the module: the pseudo-terminal hangs up, the TCP client is closed. */
    void disconnect()
    {
        hangUp = true;   // the module's own thread lets go, between two waits
        wake();
    }

private:
    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto r = ::write (wakeFd, &one, sizeof (one));
    }

    void closeClient()
    {
        std::lock_guard<std::mutex> l (lock);
        if (clientFd >= 0)
            ::close (clientFd);
        clientFd = -1;
        wake();
    }

    int dataFd()
    {
        if (link == Link::pseudoTerminal)
            return terminal->masterDescriptor();
        if (link == Link::udp)
            return socketFd;
        std::lock_guard<std::mutex> l (lock);
        return clientFd;
    }

    bool sendLocked (const void* data, std::size_t size)
    {
        if (link == Link::udp)
        {
            if (! haveUdpDestination)
                return false;
            return ::sendto (socketFd, data, size, MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*> (&udpDestination), sizeof (udpDestination)) == (ssize_t) size;
        }

        if (clientFd < 0)
            return false;
        return ::send (clientFd, data, size, MSG_NOSIGNAL) == (ssize_t) size;
    }

    void run()
    {
        std::string pending;

        while (! stopping)
        {
            pollfd fds[3] = { { wakeFd, POLLIN, 0 }, { dataFd(), POLLIN, 0 }, { link == Link::tcp ? socketFd : -1, POLLIN, 0 } };
            if (::poll (fds, 3, -1) <= 0)
                continue;

            if (fds[0].revents != 0)
            {
                std::uint64_t n;
                [[maybe_unused]] auto r = ::read (wakeFd, &n, sizeof (n));

                if (hangUp.exchange (false))
                {
                    if (terminal != nullptr)
                    {
                        terminal->closeDevice();
                        std::lock_guard<std::mutex> l (lock);
                        terminalClosed = true;
                    }
                    else
                    {
                        closeClient();
                    }
                    continue;
                }
            }

            if (fds[2].revents != 0)
            {
                const int accepted = ::accept4 (socketFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (accepted >= 0)
                {
                    std::lock_guard<std::mutex> l (lock);
                    if (clientFd >= 0)
                        ::close (clientFd);
                    clientFd = accepted;
                }
            }

            if (fds[1].fd >= 0 && fds[1].revents != 0)
            {
                char buffer[4096];
                ssize_t n;

                if (link == Link::udp)
                {
                    sockaddr_in from {};
                    socklen_t length = sizeof (from);
                    n = ::recvfrom (socketFd, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&from), &length);
                    if (n > 0)
                    {
                        std::lock_guard<std::mutex> l (lock);
                        udpDestination = from;
                        haveUdpDestination = true;
                    }
                }
                else
                {
                    n = ::read (fds[1].fd, buffer, sizeof (buffer));
                }

                if (n > 0)
                {
                    pending.append (buffer, (std::size_t) n);
                    for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
                    {
                        handleLine (pending.substr (0, end));
                        pending.erase (0, end + 1);
                    }
                }
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                {
                    if (link == Link::tcp)
                        closeClient();
                    else if (link == Link::pseudoTerminal)
                        std::this_thread::sleep_for (std::chrono::milliseconds (5));   // nobody has the port open
                }
            }
        }
    }

    void handleLine (const std::string& line)
    {
        std::string key;
        auto parsed = nlohmann::json::parse (line, nullptr, false);
        if (parsed.is_object() && parsed.size() == 1)
            key = parsed.begin().key();

        std::string answer;
        {
            std::lock_guard<std::mutex> l (lock);
            lines.push_back (line);
            if (! key.empty())
                ++keyCounts[key];

            if (key.empty() || silent)
            {
                changed.notify_all();
                return;
            }

            if (auto it = ignoreCounts.find (key); it != ignoreCounts.end() && it->second > 0)
            {
                --it->second;
                changed.notify_all();
                return;
            }

            if (auto it = responses.find (key); it != responses.end())
                answer = it->second;
            else if (key == "ping")
                answer = pingAnswer();
            else
                answer = line;   // the module confirms a command by sending it back
        }

        answer += '\n';
        send (std::vector<std::uint8_t> (answer.begin(), answer.end()));
        changed.notify_all();
    }

    std::string pingAnswer() const
    {
        nlohmann::json who;
        who["interface"] = identity.interface;
        who[identity.longMemberNames ? "deviceName" : "name"] = identity.deviceName;
        who[identity.longMemberNames ? "serialNumber" : "sn"] = identity.serialNumber;
        nlohmann::json reply;
        reply["ping"] = who;
        return reply.dump();
    }

    const Link link;
    const Identity identity;
    std::unique_ptr<PseudoTerminal> terminal;
    int socketFd = -1, clientFd = -1, wakeFd = -1, localPort = 0;
    sockaddr_in udpDestination {};
    bool haveUdpDestination = false;
    bool terminalClosed = false;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::map<std::string, int> keyCounts, ignoreCounts;
    std::map<std::string, std::string> responses;
    std::atomic<bool> silent { false }, stopping { false }, hangUp { false };
    std::thread thread;
};

} // namespace vorlet::test
