#pragma once

#include "osc/OscConnection.h"
#include "osc/OscDatagramSender.h"
#include "osc/OscReceiver.h"

/** An OSC link over UDP: sends to one remote address and port, receives on one
    local port through its own `OscReceiver`.

    When the remote address names one host (not 0.0.0.0, the broadcast address or a
    multicast group), only datagrams from that host are taken.

    open() replaces the target that send() reads without a lock: do not open while
    another thread sends on the same socket. */
class OscSocket : public OscConnection,
                  public OscReceiver::Listener
{
public:
    static constexpr int defaultSendPort = 9000;

    OscSocket();
    ~OscSocket() override;

    bool open (const HalvoHelpers::ConnectionSettings& settings) override;
    void close() override;
    void send (const OscMessage& message) override;
    void send (const OscBundle& bundle) override;

    void oscMessageReceived (const OscMessage& message) override;

    /** The local port receiving, or -1 when not bound. */
    int getReceivePort() const noexcept { return receiver.getBoundPort(); }

    /** The receive socket's kernel buffer as granted (diagnostics), or -1. */
    int getReceiveBufferSize() const noexcept { return receiver.getReceiveBufferSize(); }

    /** The sender of the message being delivered: valid only inside a listener callback,
        on the receive thread. Listeners of a socket open to every host use it to check
        that a peer speaks for itself. */
    const juce::String& getCurrentSender() const noexcept { return receiver.getCurrentSender(); }

    /** True while the receive thread runs (it ends on a socket error). */
    bool isReceiving() const { return receiver.isConnected(); }

private:
    OscDatagramSender sender;
    OscReceiver receiver;
    juce::String remoteAddress;
    int32_t sendPort = defaultSendPort;
};
