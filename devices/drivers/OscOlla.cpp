#include "devices/drivers/OscOlla.h"

#include "platform/Network.h"
#include "platform/UdpReceiveBuffer.h"

#include <sys/socket.h>

std::unique_ptr<juce::DatagramSocket> TavoSockets::bindExclusive (int port)
{
    auto socket = std::make_unique<juce::DatagramSocket> (false);

    // The framework marks datagram sockets as address-reusable, which on Linux lets a
    // second socket bind a port that is already taken.
    if (const int handle = socket->getRawSocketHandle(); handle >= 0)
    {
        int off = 0;
        ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off));
        vorlet::udp::requestReceiveBuffer (handle);
    }

    if (port < 0 || port > 65535 || ! socket->bindToPort (port))
        return nullptr;
    return socket;
}

//==============================================================================
OscOlla::OscOlla()
{
    receiver.addListener (this);
}

OscOlla::~OscOlla()
{
    // The receiver's thread reads its listener list: it is stopped before the list changes.
    stopTimer();
    closeSockets();
    listeners.clear();
    receiver.removeListener (this);
}

juce::String OscOlla::broadcastDestination()
{
    return vorlet::Network::discoveryDestination ("255.255.255.255");
}

void OscOlla::closeSockets()
{
    receiver.disconnect();
    receiveSocket.reset();
    sender.disconnect();
}

void OscOlla::beginSearch (int sendPort, int receivePort)
{
    closeSockets();
    receiveSocket = TavoSockets::bindExclusive (receivePort);
    startSearch (sendPort, receiveSocket.get());
}

void OscOlla::beginSearchThrough (int sendPort, juce::DatagramSocket* replySocket)
{
    closeSockets();
    startSearch (sendPort, replySocket);
}

void OscOlla::endSearch()
{
    stopTimer();
    ++generation;   // an answer already posted belongs to no search now
    searchingGeneration = 0;
    closeSockets();
}

void OscOlla::startSearch (int sendPort, juce::DatagramSocket* replySocket)
{
    searchingGeneration = ++generation;
    boardPort = sendPort;

    if (replySocket != nullptr)
    {
        // A search hears only what comes after its own "/ping": datagrams that reached a
        // kept socket before it (a late answer to an earlier search, the link's last
        // messages) are read and dropped, as a socket bound afresh would never have had them.
        char scrap[1];
        for (int i = 0; i < 65536 && replySocket->waitUntilReady (true, 0) > 0; ++i)
            if (replySocket->read (scrap, (int) sizeof (scrap), false) < 0)
                break;

        receiver.connectToSocket (*replySocket);
    }

    if (sendPort > 0 && sendPort < 65536 && sender.connect (broadcastDestination(), sendPort))
        sender.send (juce::OSCMessage ("/ping"));

    startTimer (searchTimeoutMs);
}

void OscOlla::oscMessageReceived (const juce::OSCMessage& message)
{
    if (! isSearching() || message.getAddressPattern().toString() != "/ping")
        return;

    // Only the first answer of a search goes on.
    const int search = searchingGeneration.exchange (0);
    if (search == 0)
        return;

    const auto address = message.size() > 0 && message[0].isString() ? message[0].getString() : juce::String();
    postMessage (new OllaMessage (0, search, address));
}

void OscOlla::handleMessage (const juce::Message& m)
{
    auto* message = dynamic_cast<const OllaMessage*> (&m);
    if (message == nullptr || message->kind != 0 || message->generation != generation)
        return;   // an answer to a search that has been started afresh since

    boardAddress = message->address;
    sendRemoteIpAnnouncements();
    closeSockets();
    listeners.call ([this] (Listener& l) { l.boardFound (boardAddress); });
}

void OscOlla::timerCallback()
{
    stopTimer();

    int search = generation;
    if (! searchingGeneration.compare_exchange_strong (search, 0))
        return;

    closeSockets();
    listeners.call ([] (Listener& l) { l.searchTimedOut(); });
}

void OscOlla::sendRemoteIpAnnouncements()
{
    for (auto& address : vorlet::Network::localAddresses())
    {
        if (! (address.startsWith ("192.168") || address.startsWith ("169.254")))
            continue;

        sender.send (juce::OSCMessage ("/osc/remote/ip", juce::String ("255.255.255.255")));
        sender.send (juce::OSCMessage ("/osc/remote/ip", address));
    }
}
