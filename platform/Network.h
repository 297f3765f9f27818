#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vorlet
{

/** The one place that says where the program may send discovery queries,
    broadcasts and announcements.

    With the environment variable VORLET_LOOPBACK_ONLY=1 (or setLoopbackOnlyForTesting)
    everything is confined to 127.0.0.1: broadcast destinations are just the
    loopback address and any other destination is replaced by it.
*/
struct Network
{
    static constexpr const char* loopbackAddress = "127.0.0.1";

    /** True when all traffic must stay on the loopback interface. */
    static bool loopbackOnly();

    /** The broadcast addresses of the machine's IPv4 interfaces that are up
        (never empty: 255.255.255.255 when no interface names one), or only
        127.0.0.1 in loopback-only mode. */
    static juce::StringArray broadcastAddresses();

    /** The local IPv4 addresses of the interfaces that are up (loopback excluded
        unless it is the only one, or in loopback-only mode). */
    static juce::StringArray localAddresses();

    /** The host a discovery query, broadcast or announcement may be sent to:
        `host` itself, or 127.0.0.1 in loopback-only mode unless `host` is already
        a loopback address. */
    static juce::String discoveryDestination (const juce::String& host);

    /** True for 127.0.0.0/8, "localhost" and ::1. */
    static bool isLoopback (const juce::String& host);

    /** True for a dotted IPv4 text that names one host: four decimal parts below 256,
        not 0.0.0.0, not 255.255.255.255, not a multicast group (224-239.x.x.x). Peers name
        addresses in what they send; only such an address may be sent to on their word. */
    static bool isUnicastIPv4 (const juce::String& text);

    /** The /24 broadcast address of a dotted IPv4 address (its first three parts and 255);
        empty for a text that is not dotted IPv4. */
    static juce::String subnetBroadcastOf (const juce::String& address);

    /** Sends one datagram to `host`:`port` from a fresh broadcast-enabled socket that is
        closed right after, as discovery queries and short commands to peers do. The
        destination goes through discoveryDestination() first, and the send is reported
        to the send observer (with the host as asked) before it happens. Returns whether
        the whole datagram was written. */
    static bool sendDatagram (const juce::String& host, int port, const void* data, size_t size);

    //==============================================================================
    /** -1 follows the environment, 0 off, 1 on. */
    static void setLoopbackOnlyForTesting (int mode);

    /** Test hook: localAddresses() returns exactly these (also in loopback-only mode,
        where sends still go only to 127.0.0.1); an empty array restores the system's. */
    static void setLocalAddressesForTesting (const juce::StringArray& addresses);

    /** Test hook: told of every sendDatagram() with the host as asked (before loopback-only
        mode redirects it), the port and the bytes. Any thread. Empty removes it. */
    using SendObserver = std::function<void (const juce::String& host, int port, const juce::MemoryBlock& data)>;
    static void setSendObserverForTesting (SendObserver observer);
};

} // namespace vorlet
