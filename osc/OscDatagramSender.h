#pragma once

#include "osc/OscContent.h"

#include <juce_core/juce_core.h>
#include <mutex>

/** Encodes OSC packets and sends each as one datagram from an unbound,
    broadcast-enabled socket (so from an ephemeral port). Safe to use from
    several threads. */
class OscDatagramSender
{
public:
    OscDatagramSender();

    /** Sends `content` to `host`:`port`. Nothing happens for a null packet, an
        empty host or a port outside 1..65535; send failures are silent. */
    void send (const OscContent* content, const juce::String& host, int port);

    /** A target that users of the sender may keep in it; send() does not read them. */
    uint16_t port = 0;
    juce::String host;

private:
    juce::DatagramSocket socket { true };
    std::mutex writeLock;

    JUCE_DECLARE_NON_COPYABLE (OscDatagramSender)
};
