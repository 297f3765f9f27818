#pragma once

#include "osc/OscContent.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>

/** Receives OSC over UDP on one local port, on its own thread "OscReceiver".

    Every valid message, and every valid message inside a bundle (depth first, in
    wire order), goes to the listeners on the receiver's thread, under the receiver's
    recursive lock; listeners may add or remove listeners from inside a callback.
    connect() and disconnect() wait for the thread, so they are never called from
    inside a callback. */
class OscReceiver : private juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void oscMessageReceived (const OscMessage& message) = 0;
    };

    OscReceiver();
    ~OscReceiver() override;

    /** Stops any running receive thread, binds a new socket to `port` on all
        interfaces and starts receiving. Returns whether the bind succeeded.
        When `onlyFromAddress` is not empty, datagrams from any other sender
        address are dropped. */
    bool connect (uint16_t port, const juce::String& onlyFromAddress = {});

    /** Stops the receive thread (if it runs) and releases its socket. */
    void disconnect();

    /** True while the receive thread runs: after a successful connect, until
        disconnect() or a socket error ends it. */
    bool isConnected() const { return isThreadRunning(); }

    /** The local port of the socket bound by the last connect (useful after
        connect (0)), or -1 when the bind failed or nothing is bound. */
    int getBoundPort() const noexcept { return boundPort.load(); }

    /** The socket's kernel receive buffer as granted after connect asked for 4 MB (for
        diagnostics; see vorlet::udp::receiveBufferSize), or -1 when nothing is bound. */
    int getReceiveBufferSize() const noexcept { return kernelBufferBytes.load(); }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The address of the datagram whose messages are being delivered: valid only on the
        receive thread, inside a listener callback. */
    const juce::String& getCurrentSender() const noexcept { return currentSender; }

private:
    void run() override;
    void stopReceiving();
    void dispatch (const uint8_t* data, int size);
    void deliver (const OscMessage& message);

    uint16_t port = 0;
    juce::String allowedSender;
    juce::String currentSender;   // receive thread only
    std::unique_ptr<juce::DatagramSocket> socket;
    std::atomic<int> boundPort { -1 };
    std::atomic<int> kernelBufferBytes { -1 };

    juce::CriticalSection lock;
    juce::Array<Listener*> listeners;
    int iterationIndex = -1;

    juce::HeapBlock<uint8_t> receiveBuffer;

    JUCE_DECLARE_NON_COPYABLE (OscReceiver)
};
