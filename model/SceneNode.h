#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>

/** One input of a scene node. Values sent to it are passed to its listeners (in
    practice the owning node) on the sending thread. */
class ReceivePort
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void receivePortValueReceived (int portNumber, float value) = 0;
    };

    explicit ReceivePort (int number) : portNumber (number) {}

    void addListener (Listener* l)      { listeners.add (l); }
    void removeListener (Listener* l)   { listeners.remove (l); }

    /** Passes a value to every listener (under the listener lock). */
    void deliver (float value)
    {
        listeners.call ([this, value] (Listener& l) { l.receivePortValueReceived (portNumber, value); });
    }

    int getNumListeners() const         { return listeners.size(); }

    const int portNumber;

private:
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE (ReceivePort)
};

/** One output of a scene node. A value sent on it reaches every connected receive
    port at once, on the sending thread. The port also keeps an activity flag for the
    user interface: on with the first value after a quiet spell, off again once the
    port has been quiet for more than 300 ms; both changes reach the listeners on the
    message thread. The listeners hear the flag as it is when they are told, so a late
    "on" can never outlast the "off" that followed it.

    Create send ports with SendPort::create(): the last reference may be dropped on
    any thread, but the port itself (and its timer) is always destroyed on the message
    thread while the message loop runs.
*/
class SendPort : private juce::Timer,
                 public std::enable_shared_from_this<SendPort>
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void portActivityChanged (int portNumber, bool isActive) = 0;
    };

    static std::shared_ptr<SendPort> create (int portNumber);
    ~SendPort() override;

    /** Connects a receive port (once: the same port object is never held twice). */
    void addReceivePort (std::shared_ptr<ReceivePort> port);

    /** Removes every entry that is this receive port. */
    void removeReceivePort (const std::shared_ptr<ReceivePort>& port);

    /** Releases every connected receive port. */
    void disconnectAll();

    /** Delivers one value to every connected receive port, then updates the
        activity flag. Runs entirely on the calling thread. */
    void sendOutputValueFromPort (float value);

    /** Turns the activity flag off once the port has been quiet for quietAfterMs; the
        port's timer calls it every 200 ms. Message thread. */
    void checkForQuiet();

    /** Replaces the clock (milliseconds) that the quiet spell is measured with; nullptr
        restores the wall clock. For tests: set it while no port sends. */
    using Clock = juce::int64 (*)();
    static void setClockForTesting (Clock clock);

    int getNumConnections() const;
    bool isConnectedTo (const std::shared_ptr<ReceivePort>& port) const;

    void addListener (Listener* l)      { listeners.add (l); }
    void removeListener (Listener* l)   { listeners.remove (l); }

    const int portNumber;
    std::atomic<juce::int64> lastSendTimeMs { 0 };
    std::atomic<bool> isActive { false };

    /** Milliseconds after the last value from which the port counts as quiet. */
    static constexpr int quietAfterMs = 301;

private:
    explicit SendPort (int number);
    void timerCallback() override;
    void publishActivity();

    juce::Array<std::shared_ptr<ReceivePort>> connectedReceivePorts;
    juce::CriticalSection lock;
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    bool shownActive = false;   // what the listeners were told last; message thread

    JUCE_DECLARE_NON_COPYABLE (SendPort)
};

/** A node of a scene's patch graph: numbered receive ports take values in, numbered
    send ports pass them on. Node kinds (mapping inputs, signal processors, mapping
    outputs) derive from PropertyOwner first, then from SceneNode. */
class SceneNode : public ReceivePort::Listener,
                  public SendPort::Listener
{
public:
    SceneNode() = default;
    ~SceneNode() override;

    void receivePortValueReceived (int portNumber, float value) override;

    /** The node's "UniqueId". */
    virtual juce::int64 getUniqueId() const = 0;

    /** A value arrived on the receive port with this number. */
    virtual void valueReceived (int portNumber, float value)            { juce::ignoreUnused (portNumber, value); }

    /** The activity flag of one of the node's send ports changed (message thread). */
    virtual void sendPortActivityChanged (int portNumber, bool isActive) { juce::ignoreUnused (portNumber, isActive); }

    void portActivityChanged (int portNumber, bool isActive) override;

    /** Makes the node's ports; called once by each node kind's constructor. */
    void createPorts (int numReceivePorts, int numSendPorts);

    /** Sends a value from one of the node's send ports; an unknown number sends nothing. */
    void sendOutputValue (int sendPortNumber, float value);

    std::shared_ptr<ReceivePort> getReceivePort (int portNumber) const;
    std::shared_ptr<SendPort> getSendPort (int portNumber) const;
    int getNumReceivePorts() const;
    int getNumSendPorts() const;

    /** Cuts every cord leaving the node. */
    void disconnectAllSendPorts();

    /** Stops listening to the node's ports and releases them. A node kind calls this
        first in its destructor: once it returns, no value or activity call can reach
        the node any more, even from a delivery running on another thread (which it
        waits for). Called again by ~SceneNode; doing it twice is harmless. */
    void detachFromPorts();

private:
    juce::Array<std::shared_ptr<SendPort>> sendPorts;
    juce::CriticalSection sendPortsLock;
    juce::Array<std::shared_ptr<ReceivePort>> receivePorts;
    juce::CriticalSection receivePortsLock;

    JUCE_DECLARE_NON_COPYABLE (SceneNode)
};
