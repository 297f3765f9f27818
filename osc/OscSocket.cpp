/*
 * Joins a datagram sender and a receiver into one UDP link. Opening stores the target for later
 * sends, works out which sender address to accept, and binds the receiver; incoming messages then
 * pass straight from the receiver's thread to the connection's listeners.
 */
#include "osc/OscSocket.h"

#include "platform/Network.h"

namespace
{
    bool namesOneHost (const juce::IPAddress& address)
    {
        // False here makes open() pass an empty filter, so datagrams from any host are taken.
        if (address.isNull() || address == juce::IPAddress::broadcast() || address.isIPv6)
            return false;

        const auto first = address.address[0];
        return first < 224 || first > 239;   // not a multicast group
    }
}

OscSocket::OscSocket()
{
    receiver.addListener (this);
}

OscSocket::~OscSocket()
{
    receiver.removeListener (this);
}

bool OscSocket::open (const HalvoHelpers::ConnectionSettings& settings)
{
    // The target is replaced before the bind and stays replaced if the bind fails, so later sends
    // go to the new address either way.
    remoteAddress = settings.ipAddress.toString();
    sendPort = settings.sendPort;

    const auto receivePort = (uint16_t) settings.receivePort;
    // The peer is whoever the datagrams really go to: in loopback-only mode that is this
    // machine, whatever address the settings name.
    const bool bound = receiver.connect (receivePort, namesOneHost (settings.ipAddress)
                                                          ? vorlet::Network::discoveryDestination (remoteAddress)
                                                          : juce::String());

    if (bound)
        reportStatus (connectedOverUdp, {});
    else
        reportStatus (notConnected, "Socket error: failed to connect to port: " + juce::String ((int) receivePort));

    return bound;
}

void OscSocket::close()
{
    receiver.disconnect();
    reportStatus (notConnected, {});
}

void OscSocket::send (const OscMessage& message) { sender.send (&message, remoteAddress, sendPort); }

void OscSocket::send (const OscBundle& bundle)   { sender.send (&bundle, remoteAddress, sendPort); }

void OscSocket::oscMessageReceived (const OscMessage& message)
{
    deliver (message);
}
