#pragma once

#include <juce_core/juce_core.h>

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

    /** -1 follows the environment, 0 off, 1 on. */
    static void setLoopbackOnlyForTesting (int mode);
};

} // namespace vorlet
