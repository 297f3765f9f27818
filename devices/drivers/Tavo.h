#pragma once

#include "devices/drivers/OscOlla.h"

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <memory>
#include <mutex>

/** The program's OSC link to one Tavo I/O board: found through OscOlla, then an OSC
    receiver on the local receive port and a sender to the board's address on its send
    port. The board's messages are decoded on the receiver's thread and handed to the
    listeners; the owner (the Kelmar garment) reconnects when the board falls silent.

    The link binds the receive port once and keeps it while the port stays the same:
    the discovery listens for the board's answer on it and the link goes on with it,
    so no other program can take the port between a search and the link. A port that
    cannot be bound is tried again at the next connect().

    Threads: connect() and the discovery callbacks run on the message thread; board
    messages arrive on the receiver's thread. Every listener call but boardNotFound()
    runs under one recursive lock, so calls from the two threads never overlap and a
    listener may add or remove listeners from inside a call. send() may come from any
    thread: one lock covers every send and the closing and reopening of the sender, and
    the connected flag is atomic.
*/
class Tavo : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>,
             public OscOlla::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void analogueInputsReceived (const Tavo* board, const float* values) = 0;   // 16
        virtual void digitalInputsReceived (const Tavo* board, const bool* states) = 0;     // 16
        virtual void imuReceived (const Tavo* board, const float* values) = 0;              // 9
        virtual void serialDataReceived (const Tavo* board, int port, const juce::MemoryBlock& data) = 0;
        virtual void connectionStateChanged (const Tavo* board, const juce::String& address) = 0;
        virtual void batteryVoltageReceived (const Tavo* board, float volts) = 0;
        virtual void boardNotFound() = 0;
    };

    static constexpr int numAnalogueInputs = 16;
    static constexpr int numDigitalInputs = 16;
    static constexpr int numImuValues = 9;

    Tavo();
    ~Tavo() override;

    /** Closes the link and starts a discovery search for these ports (message thread).
        Calling it again while a search runs starts the search afresh. The receive port
        is bound here unless the link holds it already; when it cannot be bound, no
        answer can arrive and the search times out (boardNotFound). */
    void connect (int sendPort, int receivePort);

    /** Gives the link a socket already bound to the receive port it will be asked to
        use (message thread, before connect): held like one the link bound itself, so
        the port is never free in between. Ends a running search and link. */
    void adoptReceiveSocket (std::unique_ptr<juce::DatagramSocket> boundSocket);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    bool isConnected() const noexcept               { return connected.load(); }

    /** Sends a message to the board while the link is connected; any thread. Returns
        false when nothing was sent. */
    bool send (const juce::OSCMessage& message);

    /** The board's address as discovery reported it (message thread). */
    juce::String getBoardAddress() const            { return boardAddress; }
    int getSendPort() const noexcept                { return sendPort; }
    int getReceivePort() const noexcept             { return receivePort; }

    OscOlla& getDiscovery() noexcept                { return olla; }

    /** Decodes one board message (the receiver's thread). */
    void oscMessageReceived (const juce::OSCMessage& message) override;

    // OscOlla::Listener (message thread)
    void boardFound (const juce::String& address) override;
    void searchTimedOut() override;

private:
    void oscBundleReceived (const juce::OSCBundle&) override {}   // bundles from the board are ignored
    void closeLink();

    juce::OSCReceiver receiver;
    std::unique_ptr<juce::DatagramSocket> receiveSocket;   // bound to receivePort, kept across searches
    juce::OSCSender sender;
    std::mutex sendLock;                 // every send, and closing and reopening the sender
    std::atomic<bool> connected { false };
    juce::String boardAddress { "192.168.1.1" };
    int sendPort = 0, receivePort = 0;
    OscOlla olla;
    juce::CriticalSection listenerLock;  // recursive
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (Tavo)
};
