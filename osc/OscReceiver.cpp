#include "osc/OscReceiver.h"

#include "platform/UdpReceiveBuffer.h"

#include <sys/socket.h>

namespace
{
    constexpr int receiveBufferSize = 65536;
    constexpr int stopTimeoutMs = 10000;
}

OscReceiver::OscReceiver() : juce::Thread ("OscReceiver")
{
    receiveBuffer.calloc (receiveBufferSize);
}

OscReceiver::~OscReceiver()
{
    disconnect();

    const juce::ScopedLock sl (lock);
    listeners.clear();
    socket.reset();
}

bool OscReceiver::connect (uint16_t newPort, const juce::String& onlyFromAddress)
{
    stopReceiving();
    socket.reset();
    boundPort = -1;
    kernelBufferBytes = -1;

    port = newPort;
    allowedSender = onlyFromAddress;
    socket = std::make_unique<juce::DatagramSocket> (false);

    // The framework marks datagram sockets as address-reusable, which on Linux lets a
    // second socket bind a port that is already taken. A port belongs to one receiver.
    if (const int handle = socket->getRawSocketHandle(); handle >= 0)
    {
        int off = 0;
        ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off));

        // Room for a burst that arrives while this thread waits for the CPU.
        kernelBufferBytes = vorlet::udp::requestReceiveBuffer (handle);
    }

    if (! socket->bindToPort ((int) port))
        return false;

    boundPort = socket->getBoundPort();
    startThread (juce::Thread::Priority::normal);
    return true;
}

void OscReceiver::disconnect()
{
    if (! isThreadRunning())
        return;

    stopReceiving();
    socket.reset();
    boundPort = -1;
    kernelBufferBytes = -1;
}

void OscReceiver::stopReceiving()
{
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();

    // Wake the pending wait (it has no time-out). Only the descriptor is touched here;
    // the socket object itself is left to the receive thread until it has ended. A
    // shut-down socket reads as ready, so a wait that begins after this returns at once.
    if (socket != nullptr)
        if (const int handle = socket->getRawSocketHandle(); handle >= 0)
            ::shutdown (handle, SHUT_RDWR);

    stopThread (stopTimeoutMs);
}

void OscReceiver::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    listeners.addIfNotAlreadyThere (listener);
}

void OscReceiver::removeListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    const int index = listeners.indexOf (listener);
    if (index < 0)
        return;

    listeners.remove (index);
    if (index <= iterationIndex)
        --iterationIndex;
}

void OscReceiver::run()
{
    while (! threadShouldExit())
    {
        const int ready = socket->waitUntilReady (true, -1);

        if (threadShouldExit() || ready < 0)
            break;
        if (ready == 0)
            continue;
        if (socket->getRawSocketHandle() < 0)
            break;

        juce::String senderAddress;
        int senderPort = 0;
        const int bytes = socket->read (receiveBuffer.get(), receiveBufferSize - 1, false, senderAddress, senderPort);

        if (bytes < 0)
            break;
        if (bytes == 0)
            continue;
        if (allowedSender.isNotEmpty() && senderAddress != allowedSender)
            continue;

        currentSender = senderAddress;
        dispatch (receiveBuffer.get(), bytes);
    }
}

void OscReceiver::dispatch (const uint8_t* data, int size)
{
    if (data[0] == '#')
    {
        OscBundle bundle;
        bundle.decode (data, (uint64_t) size);
        bundle.forEachValidMessage ([this] (const OscMessage& m) { deliver (m); });
    }
    else if (data[0] == '/')
    {
        OscMessage message;
        message.decode (data, (uint64_t) size);
        if (message.isValid())
            deliver (message);
    }
}

void OscReceiver::deliver (const OscMessage& message)
{
    const juce::ScopedLock sl (lock);

    for (iterationIndex = 0; iterationIndex < listeners.size(); ++iterationIndex)
        listeners.getUnchecked (iterationIndex)->oscMessageReceived (message);

    iterationIndex = -1;
}
