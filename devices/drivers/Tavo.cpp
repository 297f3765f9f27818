/*
 * Finds a board by discovery, then keeps a two-way OSC link with it and turns its messages into
 * listener calls. Connecting ends the old link, readies the receive socket and starts a search on
 * it; when a board answers, the sender is opened and the same socket passes to the receiver. The
 * link counts as connected only when both directions opened. From then on, incoming messages are
 * told apart by their OSC address.
 */
#include "devices/drivers/Tavo.h"

#include "platform/Network.h"

#include <array>

Tavo::Tavo()
{
    receiver.addListener (this);
    olla.addListener (this);
}

Tavo::~Tavo()
{
    // The receiver's thread reads its listener list: it is stopped before the list changes.
    // The discovery stops reading the receive socket before the socket goes.
    closeLink();
    olla.endSearch();
    receiveSocket.reset();
    receiver.removeListener (this);
    olla.removeListener (this);

    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
}

void Tavo::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.add (listener);
}

void Tavo::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.remove (listener);
}

void Tavo::closeLink()
{
    {
        // The flag and the sender change under the lock that send() takes, so a send either
        // finishes before the disconnect or finds the flag false.
        std::lock_guard<std::mutex> l (sendLock);
        connected = false;
        sender.disconnect();
    }

    // Done outside sendLock, because the receiver's thread may be in a listener that is waiting
    // for that lock in send().
    receiver.disconnect();   // the socket stays bound for the next search
}

void Tavo::connect (int newSendPort, int newReceivePort)
{
    sendPort = newSendPort;
    receivePort = newReceivePort;
    closeLink();
    // The search uses the receive socket through a plain pointer, so it has to end before the
    // socket can be replaced below.
    olla.endSearch();

    // Port 0 asks for any free port: bound afresh each time, as nothing can name it.
    if (receiveSocket == nullptr || receivePort == 0 || receiveSocket->getBoundPort() != receivePort)
    {
        receiveSocket.reset();
        receiveSocket = TavoSockets::bindExclusive (receivePort);
    }

    olla.beginSearchThrough (sendPort, receiveSocket.get());
}

void Tavo::adoptReceiveSocket (std::unique_ptr<juce::DatagramSocket> boundSocket)
{
    closeLink();
    olla.endSearch();
    receiveSocket = std::move (boundSocket);
}

bool Tavo::send (const juce::OSCMessage& message)
{
    std::lock_guard<std::mutex> l (sendLock);
    return connected.load() && sender.send (message);
}

void Tavo::boardFound (const juce::String& address)
{
    boardAddress = address;

    {
        std::lock_guard<std::mutex> l (sendLock);

        // A board names its own address; where the network layer confines the program,
        // the link stays on this machine.
        const bool senderOpen = address.isNotEmpty() && sendPort > 0 && sendPort < 65536
                                && sender.connect (vorlet::Network::discoveryDestination (address), sendPort);

        // The discovery heard the answer on this socket and has stopped reading it.
        const bool receiverOpen = senderOpen && receiveSocket != nullptr && receiver.connectToSocket (*receiveSocket);

        // Half a link is not kept: when the receiver cannot take the socket, the sender just
        // opened is closed again.
        if (! (senderOpen && receiverOpen))
            sender.disconnect();

        connected = senderOpen && receiverOpen;
    }

    if (! connected)
        receiver.disconnect();

    const juce::ScopedLock sl (listenerLock);
    // Listeners are called after a failed opening too, so they need isConnected() to learn the
    // outcome.
    listeners.call ([this] (Listener& l) { l.connectionStateChanged (this, boardAddress); });
}

void Tavo::searchTimedOut()
{
    listeners.call ([] (Listener& l) { l.boardNotFound(); });
}

void Tavo::oscMessageReceived (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();

    // A missing argument or one of another type reads as 0, so an analogue message with three
    // floats still delivers sixteen values, the last thirteen 0.
    auto floatAt = [&message] (int i) { return i < message.size() && message[i].isFloat32() ? message[i].getFloat32() : 0.0f; };

    if (address == "/inputs/analogue")
    {
        std::array<float, numAnalogueInputs> values {};
        for (int i = 0; i < numAnalogueInputs; ++i)
            values[(size_t) i] = floatAt (i);

        const juce::ScopedLock sl (listenerLock);
        // The array lives on this stack; a listener that needs the values after the call must copy
        // them.
        listeners.call ([&] (Listener& l) { l.analogueInputsReceived (this, values.data()); });
    }
    else if (address == "/imu")
    {
        std::array<float, numImuValues> values {};
        for (int i = 0; i < numImuValues; ++i)
            values[(size_t) i] = floatAt (i);

        const juce::ScopedLock sl (listenerLock);
        listeners.call ([&] (Listener& l) { l.imuReceived (this, values.data()); });
    }
    else if (address == "/inputs/serial/1")
    {
        // A malformed serial message is dropped whole, unlike the numeric ones, which are filled
        // up with zeros.
        if (message.size() != 1 || ! message[0].isBlob())
            return;

        const auto& blob = message[0].getBlob();
        const juce::ScopedLock sl (listenerLock);
        listeners.call ([&] (Listener& l) { l.serialDataReceived (this, 1, blob); });
    }
    else if (address == "/ping")
    {
        // The receiver now reads the port the discovery listened on, so pings have to be passed on
        // to it from here.
        olla.oscMessageReceived (message);
    }
    else if (address == "/battery")
    {
        const float volts = floatAt (0);
        const juce::ScopedLock sl (listenerLock);
        listeners.call ([&] (Listener& l) { l.batteryVoltageReceived (this, volts); });
    }
    else if (address == "/inputs/digital")
    {
        std::array<bool, numDigitalInputs> states {};
        // Only a non-zero int32 counts as on; missing arguments and other types leave the state
        // false.
        for (int i = 0; i < numDigitalInputs && i < message.size(); ++i)
            states[(size_t) i] = message[i].isInt32() && message[i].getInt32() != 0;

        const juce::ScopedLock sl (listenerLock);
        listeners.call ([&] (Listener& l) { l.digitalInputsReceived (this, states.data()); });
    }
}
