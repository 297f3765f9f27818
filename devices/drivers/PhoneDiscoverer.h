#pragma once

#include "devices/DiscoveredDevice.h"
#include "osc/OscSocket.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** Finds phones running the Tremba app and is the one OSC endpoint for all of them.

    Every 3 s it asks each local network ("/whos/there" with this computer's address, five
    times to the address's /24 broadcast, phone port 24990); a phone answers "/phone/info"
    (id, address, name) on the receive port 24991 and is listed as a UDP discovered device
    and asked for data ("/send/me/data"). Every other message on the receive port is a
    phone's data and goes to every PhoneDiscoverer::Listener (the phone controllers).

    Threads: the device list, queries and answers are message-thread only; listeners are
    called on the socket's receive thread while the listener lock is held, so that one
    removed (message thread) is never called again. Every send goes through
    vorlet::Network (discovery destinations, loopback-only mode, test recorder).

    One per process (getInstance), deleted by the DeviceManager at shutdown after its
    receive thread stopped; tests build their own on ports of their choosing.
*/
class PhoneDiscoverer : public DiscoveredDeviceManager,
                        private OscConnection::Listener,
                        private juce::Timer
{
public:
    static constexpr int defaultPhonePort = 24990;     // where phones listen
    static constexpr int defaultReceivePort = 24991;   // where phones send to
    static constexpr int queryIntervalMs = 3000;
    static constexpr int queriesPerAddress = 5;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A phone's data message (anything but "/phone/info"), on the receive thread. */
        virtual void phoneMessageReceived (const OscMessage& message) = 0;
    };

    /** The process-wide instance, created on first use (and then registered for deletion by
        the DeviceManager). Null while it is being built and after deleteInstance(). */
    static PhoneDiscoverer* getInstance();

    /** Stops the receive thread and deletes the instance (DeviceManager shutdown). */
    static void deleteInstance();

    /** Test hook: lets getInstance() build a new instance after deleteInstance(). */
    static void allowNewInstanceForTesting();

    /** True while `discoverer` exists (controllers keep a plain pointer). Message thread. */
    static bool isAlive (const PhoneDiscoverer* discoverer);

    /** Opens the receive port (0: any free port, see getReceivePort) and starts the
        query timer; phones are asked on `phonePort`. A port that cannot be opened leaves
        the discoverer silent. */
    explicit PhoneDiscoverer (int receivePort = defaultReceivePort, int phonePort = defaultPhonePort);
    ~PhoneDiscoverer() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The query: drops phones not seen for 10 s, then asks every local network. */
    void sendQueries();

    /** Sends the message to every address of the UDP-listed phone with that id, on the
        phone port; false when no such phone is listed. Message thread. */
    bool sendToPhone (const juce::String& phoneId, const OscMessage& message);

    /** Sends one message to one address on the phone port, only when the address text
        names one unicast IPv4 host. */
    bool sendToAddress (const juce::String& address, const OscMessage& message);

    int getReceivePort() const noexcept     { return socket.getReceivePort(); }
    int getPhonePort() const noexcept       { return phonePort; }

    /** What the receive thread handed over so far (diagnostics and tests). */
    juce::int64 getNumDataMessages() const noexcept  { return dataMessages.load(); }

    /** Handles one "/phone/info" answer (message thread; normally posted by the receive thread). */
    void phoneInfoReceived (const juce::String& id, const juce::String& address, const juce::String& name);

private:
    void timerCallback() override;
    void oscConnectionStatusChanged (int, const juce::String&) override {}
    void oscMessageReceived (const OscMessage& message) override;

    const int phonePort;
    OscSocket socket;

    std::mutex listenerLock;
    std::vector<Listener*> listeners;
    std::atomic<juce::int64> dataMessages { 0 };

    // Posted answers check this before touching the discoverer.
    std::shared_ptr<std::atomic<PhoneDiscoverer*>> self;

    JUCE_DECLARE_NON_COPYABLE (PhoneDiscoverer)
};
