/*
 * Works out which IPv4 addresses to send to and which ones the machine has, and sends single UDP
 * datagrams. A loopback-only mode, forced by a test or set through the environment, is consulted
 * on each call and redirects other destinations to the loopback address. Interface lists are read
 * afresh from the system each time, so network changes show up at the next call. Test hooks for
 * the local addresses and for observing sends share one mutex.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace vorlet
{

namespace
{
    // Negative leaves the choice to the environment variable, 1 forces loopback-only, and other
    // values force it off.
    std::atomic<int> forcedMode { -1 };

    // Guards the two hooks below.
    std::mutex hooksLock;
    juce::StringArray injectedAddresses;
    Network::SendObserver sendObserver;

    /** The four parts of a dotted IPv4 text, or false. */
    bool parseIPv4 (const juce::String& text, int (&parts)[4])
    {
        auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789."))
            return false;

        juce::StringArray tokens;
        tokens.addTokens (t, ".", {});
        if (tokens.size() != 4)
            return false;

        for (int i = 0; i < 4; ++i)
        {
            // "1..2.3" also yields four tokens, hence the empty check; the length limit keeps
            // getIntValue() to small numbers. "256" is refused, and "010" is read as decimal 10.
            if (tokens[i].isEmpty() || tokens[i].length() > 3 || tokens[i].getIntValue() > 255)
                return false;
            parts[i] = tokens[i].getIntValue();
        }
        return true;
    }

    template <typename Fn>
    void forEachIPv4Interface (Fn&& fn)
    {
        // The list is freed after the loop, so fn must copy what it needs and keep no pointer into
        // it.
        ifaddrs* list = nullptr;
        if (::getifaddrs (&list) != 0)
            return;

        for (auto* i = list; i != nullptr; i = i->ifa_next)
            if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) != 0)
                fn (*i);

        ::freeifaddrs (list);
    }

    juce::String toText (const sockaddr* a)
    {
        // Zeroed, so a failed conversion gives an empty text.
        char buf[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<const sockaddr_in*> (a);
        ::inet_ntop (AF_INET, &in->sin_addr, buf, sizeof (buf));
        return buf;
    }
}

void Network::setLoopbackOnlyForTesting (int mode) { forcedMode = mode; }

void Network::setLocalAddressesForTesting (const juce::StringArray& addresses)
{
    std::lock_guard<std::mutex> l (hooksLock);
    injectedAddresses = addresses;
}

void Network::setSendObserverForTesting (SendObserver observer)
{
    std::lock_guard<std::mutex> l (hooksLock);
    sendObserver = std::move (observer);
}

bool Network::isUnicastIPv4 (const juce::String& text)
{
    int p[4];
    if (! parseIPv4 (text, p))
        return false;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
        return false;
    if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255)
        return false;
    return p[0] < 224 || p[0] > 239;
}

juce::String Network::subnetBroadcastOf (const juce::String& address)
{
    int p[4];
    if (! parseIPv4 (address, p))
        return {};
    return juce::String (p[0]) + "." + juce::String (p[1]) + "." + juce::String (p[2]) + ".255";
}

bool Network::sendDatagram (const juce::String& host, int port, const void* data, size_t size)
{
    // Copied so that the observer runs unlocked and may change the hooks. It sees the host as
    // asked for, before any redirect, and also sends that are then refused.
    SendObserver observer;
    {
        std::lock_guard<std::mutex> l (hooksLock);
        observer = sendObserver;
    }
    if (observer)
        observer (host, port, juce::MemoryBlock (data, size));

    const auto destination = discoveryDestination (host);
    if (destination.isEmpty() || port <= 0 || port > 65535)
        return false;

    // The true flag enables broadcasting, without which the system refuses to send to a broadcast
    // address.
    juce::DatagramSocket socket (true);
    return socket.write (destination, port, data, (int) size) == (int) size;
}

bool Network::loopbackOnly()
{
    if (auto m = forcedMode.load(); m >= 0)
        return m == 1;

    auto* v = std::getenv ("VORLET_LOOPBACK_ONLY");
    return v != nullptr && juce::String (v).trim() == "1";
}

bool Network::isLoopback (const juce::String& host)
{
    auto h = host.trim().toLowerCase();
    return h == "localhost" || h == "::1" || h.startsWith ("127.");
}

juce::String Network::discoveryDestination (const juce::String& host)
{
    // An empty host is not loopback either, so in this mode it becomes the loopback address
    // instead of being refused by sendDatagram().
    if (loopbackOnly() && ! isLoopback (host))
        return loopbackAddress;
    return host;
}

juce::StringArray Network::broadcastAddresses()
{
    if (loopbackOnly())
        return { loopbackAddress };

    juce::StringArray result;
    forEachIPv4Interface ([&] (const ifaddrs& i)
    {
        // The flag is checked before the address because on point-to-point links the same field
        // holds the peer's address.
        if ((i.ifa_flags & IFF_BROADCAST) != 0 && (i.ifa_flags & IFF_LOOPBACK) == 0 && i.ifa_broadaddr != nullptr)
            result.addIfNotAlreadyThere (toText (i.ifa_broadaddr));
    });

    if (result.isEmpty())
        result.add ("255.255.255.255");
    return result;
}

juce::StringArray Network::localAddresses()
{
    {
        // Injected addresses win even in loopback-only mode.
        std::lock_guard<std::mutex> l (hooksLock);
        if (! injectedAddresses.isEmpty())
            return injectedAddresses;
    }

    if (loopbackOnly())
        return { loopbackAddress };

    juce::StringArray result, loop;
    forEachIPv4Interface ([&] (const ifaddrs& i)
    {
        ((i.ifa_flags & IFF_LOOPBACK) != 0 ? loop : result).addIfNotAlreadyThere (toText (i.ifa_addr));
    });
    return result.isEmpty() ? loop : result;
}

} // namespace vorlet
