#include "platform/Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <atomic>
#include <cstdlib>

namespace vorlet
{

namespace
{
    std::atomic<int> forcedMode { -1 };

    template <typename Fn>
    void forEachIPv4Interface (Fn&& fn)
    {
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
        char buf[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<const sockaddr_in*> (a);
        ::inet_ntop (AF_INET, &in->sin_addr, buf, sizeof (buf));
        return buf;
    }
}

void Network::setLoopbackOnlyForTesting (int mode) { forcedMode = mode; }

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
        if ((i.ifa_flags & IFF_BROADCAST) != 0 && (i.ifa_flags & IFF_LOOPBACK) == 0 && i.ifa_broadaddr != nullptr)
            result.addIfNotAlreadyThere (toText (i.ifa_broadaddr));
    });

    if (result.isEmpty())
        result.add ("255.255.255.255");
    return result;
}

juce::StringArray Network::localAddresses()
{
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
