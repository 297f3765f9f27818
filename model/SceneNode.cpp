/*
 * Carries float values along the cords of a patch graph, on the sending thread. sendOutputValue
 * picks a send port, the port delivers to its connected receive ports, and these call back the
 * listening node, whose valueReceived may send again. Nested deliveries are tracked per thread, so
 * a loop ends instead of recursing. Each send port also has an activity flag, raised by sending
 * and lowered by a 200 ms timer; listeners hear of changes through publishActivity.
 */
#include "model/SceneNode.h"

namespace
{
    std::atomic<SendPort::Clock> testClock { nullptr };

    juce::int64 nowMs()
    {
        if (auto clock = testClock.load())
            return clock();

        return juce::Time::currentTimeMillis();
    }

    // The nodes a value is passing through on this thread, innermost last. A node
    // that is reached again while it is still handling a value sits on a cord loop:
    // the value is dropped there instead of running round until the stack overflows.
    constexpr int maxDeliveryDepth = 64;
    // Each thread has its own stack, so two threads may pass values through the same node at once
    // without either being taken for a loop. The pointers are only compared.
    thread_local const SceneNode* deliveryStack[maxDeliveryDepth];
    thread_local int deliveryDepth = 0;

    // Example: with A feeding B and B feeding A, the second arrival at A finds it in slot 0, so
    // entered stays false and the value is dropped. When A feeds both B and C, which both feed D,
    // D has left the stack after the first branch and receives both values. A 65th nested node is
    // refused too.
    struct DeliveryScope
    {
        explicit DeliveryScope (const SceneNode* node)
        {
            for (int i = 0; i < deliveryDepth; ++i)
                if (deliveryStack[i] == node)
                    return;

            if (deliveryDepth >= maxDeliveryDepth)
                return;

            deliveryStack[deliveryDepth++] = node;
            entered = true;
        }

        ~DeliveryScope()
        {
            // Only a scope that pushed may pop; a refused one would otherwise remove the entry of
            // a node still handling its value.
            if (entered)
                --deliveryDepth;
        }

        bool entered = false;
    };
}

//==============================================================================
std::shared_ptr<SendPort> SendPort::create (int portNumber)
{
    return std::shared_ptr<SendPort> (new SendPort (portNumber), [] (SendPort* p)
    {
        // The port's timer belongs to the message thread: a port released elsewhere
        // (the device-manager thread holds ports while it delivers) is handed over.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();

        if (mm != nullptr && ! mm->isThisTheMessageThread()
             && juce::MessageManager::callAsync ([p] { delete p; }))
            return;

        // Reached on the message thread, without a message manager, or when the post was refused.
        delete p;
    });
}

SendPort::SendPort (int number) : portNumber (number)
{
    startTimer (200);
}

SendPort::~SendPort()
{
    stopTimer();
    const juce::ScopedLock sl (lock);
    connectedReceivePorts.clear();
}

void SendPort::addReceivePort (std::shared_ptr<ReceivePort> port)
{
    if (port == nullptr)
        return;

    // The test and the add share one lock, so two threads connecting the same port cannot both
    // find it missing.
    const juce::ScopedLock sl (lock);
    if (! connectedReceivePorts.contains (port))
        connectedReceivePorts.add (std::move (port));
}

void SendPort::removeReceivePort (const std::shared_ptr<ReceivePort>& port)
{
    const juce::ScopedLock sl (lock);
    connectedReceivePorts.removeAllInstancesOf (port);
}

void SendPort::disconnectAll()
{
    const juce::ScopedLock sl (lock);
    connectedReceivePorts.clear();
}

int SendPort::getNumConnections() const
{
    const juce::ScopedLock sl (lock);
    return connectedReceivePorts.size();
}

bool SendPort::isConnectedTo (const std::shared_ptr<ReceivePort>& port) const
{
    const juce::ScopedLock sl (lock);
    return connectedReceivePorts.contains (port);
}

void SendPort::sendOutputValueFromPort (float value)
{
    {
        const juce::ScopedLock sl (lock);
        for (auto& receiver : connectedReceivePorts)
            receiver->deliver (value);
    }

    // Stored before the flag is raised: a timer tick that sees the flag on would otherwise measure
    // from the previous send and could switch it off at once.
    lastSendTimeMs.store (nowMs());

    if (! isActive.exchange (true))
    {
        // Posted: this may run on any thread. By the time it arrives the port may have
        // gone quiet again (a stalled message thread), so it tells the flag as it is then.
        std::weak_ptr<SendPort> weak = weak_from_this();
        juce::MessageManager::callAsync ([weak]
        {
            if (auto port = weak.lock())
                port->publishActivity();
        });
    }
}

void SendPort::setClockForTesting (Clock clock)
{
    testClock.store (clock);
}

void SendPort::timerCallback()
{
    checkForQuiet();
}

void SendPort::checkForQuiet()
{
    // With ticks every 200 ms, a value sent at 0 is still active at 200, as 200 is below 301, and
    // turns quiet at 400.
    if (isActive.load() && nowMs() - lastSendTimeMs.load() >= quietAfterMs)
    {
        isActive.store (false);

        // A value sent between the test and the store found the flag still on and posted
        // nothing: it keeps the port active.
        if (nowMs() - lastSendTimeMs.load() < quietAfterMs)
            isActive.store (true);
    }

    publishActivity();
}

void SendPort::publishActivity()
{
    // If the flag rose and fell again before the posted call ran, it equals shownActive and the
    // listeners hear nothing.
    const bool active = isActive.load();
    if (active == shownActive)
        return;

    shownActive = active;
    listeners.call ([this, active] (Listener& l) { l.portActivityChanged (portNumber, active); });
}

//==============================================================================
SceneNode::~SceneNode()
{
    detachFromPorts();
}

void SceneNode::detachFromPorts()
{
    // The arrays are emptied under their locks, but listeners are removed after those are
    // released. removeListener waits for a running delivery, which may itself need sendPortsLock
    // in sendOutputValue, so waiting with that lock held could deadlock.
    juce::Array<std::shared_ptr<SendPort>> sends;
    juce::Array<std::shared_ptr<ReceivePort>> receives;
    {
        const juce::ScopedLock sl (sendPortsLock);
        sends.swapWith (sendPorts);
    }
    {
        const juce::ScopedLock sl (receivePortsLock);
        receives.swapWith (receivePorts);
    }

    for (auto& p : sends)
        p->removeListener (this);

    for (auto& p : receives)
        p->removeListener (this);
}

void SceneNode::receivePortValueReceived (int portNumber, float value)
{
    DeliveryScope scope (this);
    if (scope.entered)
        valueReceived (portNumber, value);
}

void SceneNode::portActivityChanged (int portNumber, bool isActive)
{
    sendPortActivityChanged (portNumber, isActive);
}

void SceneNode::createPorts (int numReceivePorts, int numSendPorts)
{
    // A port's number equals its index, which the lookups rely on; a second call would append
    // ports numbered from 0 again.
    for (int i = 0; i < numReceivePorts; ++i)
    {
        auto port = std::make_shared<ReceivePort> (i);
        {
            const juce::ScopedLock sl (receivePortsLock);
            receivePorts.add (port);
        }
        port->addListener (this);
    }

    for (int i = 0; i < numSendPorts; ++i)
    {
        auto port = SendPort::create (i);
        {
            const juce::ScopedLock sl (sendPortsLock);
            sendPorts.add (port);
        }
        port->addListener (this);
    }
}

void SceneNode::sendOutputValue (int sendPortNumber, float value)
{
    std::shared_ptr<SendPort> port;
    {
        const juce::ScopedLock sl (sendPortsLock);
        if (! juce::isPositiveAndBelow (sendPortNumber, sendPorts.size()))
            return;
        // The copy keeps the port alive once the lock is released, so that the delivery does not
        // run under sendPortsLock.
        port = sendPorts.getReference (sendPortNumber);
    }

    port->sendOutputValueFromPort (value);
}

std::shared_ptr<ReceivePort> SceneNode::getReceivePort (int portNumber) const
{
    const juce::ScopedLock sl (receivePortsLock);
    return juce::isPositiveAndBelow (portNumber, receivePorts.size()) ? receivePorts.getReference (portNumber) : nullptr;
}

std::shared_ptr<SendPort> SceneNode::getSendPort (int portNumber) const
{
    const juce::ScopedLock sl (sendPortsLock);
    return juce::isPositiveAndBelow (portNumber, sendPorts.size()) ? sendPorts.getReference (portNumber) : nullptr;
}

int SceneNode::getNumReceivePorts() const
{
    const juce::ScopedLock sl (receivePortsLock);
    return receivePorts.size();
}

int SceneNode::getNumSendPorts() const
{
    const juce::ScopedLock sl (sendPortsLock);
    return sendPorts.size();
}

void SceneNode::disconnectAllSendPorts()
{
    for (int i = 0;; ++i)
    {
        std::shared_ptr<SendPort> port;
        {
            const juce::ScopedLock sl (sendPortsLock);
            if (i >= sendPorts.size())
                break;
            port = sendPorts.getReference (i);
        }
        port->disconnectAll();
    }
}
