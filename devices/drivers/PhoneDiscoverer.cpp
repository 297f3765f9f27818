/*
 * Finds phones by sending queries from a timer and shares one socket's incoming messages among the
 * registered listeners. Messages arrive on the receive thread and split there: an answer to a
 * query is posted to the message thread, which updates the device list and asks the phone for its
 * data, while the others go straight to the listeners under their lock. Sends to a known phone run
 * from its id through its listed addresses to one datagram helper.
 */
#include "devices/drivers/PhoneDiscoverer.h"

#include "devices/DriverInstance.h"
#include "platform/Network.h"

#include <algorithm>
#include <set>

namespace
{
    DriverInstance<PhoneDiscoverer> theInstance (DeviceManager::DriverSingleton::phoneDiscoverer);

    std::mutex liveLock;
    std::set<const PhoneDiscoverer*> live;

    // A missing argument or one that is not text gives an empty string, so a short answer is
    // handed on with blanks.
    juce::String textOf (const OscMessage& m, size_t index)
    {
        if (index < m.arguments.size())
        {
            auto& a = m.arguments[index];
            if (a.typeTag == 's' || a.typeTag == 'S')
                return juce::String::fromUTF8 (a.stringValue.data(), (int) a.stringValue.size());
        }
        return {};
    }

    bool sendMessage (const juce::String& host, int port, const OscMessage& message)
    {
        std::vector<uint8_t> buffer ((size_t) message.getSize());
        const auto size = message.encode (buffer.data(), buffer.size());
        return vorlet::Network::sendDatagram (host, port, buffer.data(), (size_t) size);
    }
}

//==============================================================================
PhoneDiscoverer* PhoneDiscoverer::getInstance()
{
    return theInstance.get ([] { return new PhoneDiscoverer(); });
}

void PhoneDiscoverer::deleteInstance()
{
    theInstance.destroy();
}

void PhoneDiscoverer::allowNewInstanceForTesting()
{
    theInstance.allowNewForTesting();
}

// Compares the pointer without following it, so a dangling one may be asked about. The answer
// holds only while nothing else can delete the discoverer.
bool PhoneDiscoverer::isAlive (const PhoneDiscoverer* discoverer)
{
    std::lock_guard<std::mutex> l (liveLock);
    return discoverer != nullptr && live.count (discoverer) > 0;
}

//==============================================================================
PhoneDiscoverer::PhoneDiscoverer (int receivePort, int phonePortToUse)
    : phonePort (phonePortToUse),
      self (std::make_shared<std::atomic<PhoneDiscoverer*>> (this))
{
    {
        std::lock_guard<std::mutex> l (liveLock);
        live.insert (this);
    }

    HalvoHelpers::ConnectionSettings settings;
    settings.ipAddress = juce::IPAddress ("0.0.0.0");
    settings.sendPort = phonePort;
    settings.receivePort = receivePort;

    socket.addListener (this);
    socket.open (settings);   // a port in use leaves discovery silent

    startTimer (queryIntervalMs);
}

PhoneDiscoverer::~PhoneDiscoverer()
{
    {
        std::lock_guard<std::mutex> l (liveLock);
        live.erase (this);
    }

    stopTimer();
    // Answers already posted hold their own copy of this shared token and find null in it, so they
    // end without touching the destroyed object.
    self->store (nullptr);

    // The receive thread ends before anything it could call goes.
    socket.close();
    socket.removeListener (this);
}

void PhoneDiscoverer::addListener (Listener* listener)
{
    std::lock_guard<std::mutex> l (listenerLock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void PhoneDiscoverer::removeListener (Listener* listener)
{
    std::lock_guard<std::mutex> l (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

//==============================================================================
void PhoneDiscoverer::timerCallback()
{
    sendQueries();
}

void PhoneDiscoverer::sendQueries()
{
    removeDevicesWithOldTimestamps();   // one change message when the list shrank

    for (auto& address : vorlet::Network::localAddresses())
    {
        if (vorlet::Network::isLoopback (address))
            continue;

        const auto broadcast = vorlet::Network::subnetBroadcastOf (address);
        if (broadcast.isEmpty())
            continue;

        OscMessage query ("/whos/there");
        query.addString (address.toStdString());

        // Datagrams can be lost, so the query is repeated; two usable networks make ten datagrams
        // a round.
        for (int i = 0; i < queriesPerAddress; ++i)
            sendMessage (broadcast, phonePort, query);
    }
}

bool PhoneDiscoverer::sendToAddress (const juce::String& address, const OscMessage& message)
{
    // The address comes from the network: only one unicast host may be named there, never
    // a broadcast or multicast address that would make this computer flood a network.
    if (! vorlet::Network::isUnicastIPv4 (address))
        return false;
    return sendMessage (address.trim(), phonePort, message);
}

bool PhoneDiscoverer::sendToPhone (const juce::String& phoneId, const OscMessage& message)
{
    auto* phone = dynamic_cast<UDPDiscoveredDevice*> (findDevice (phoneId, DiscoveredDevice::udp).get());
    if (phone == nullptr)
        return false;

    for (auto& address : phone->addresses)
        sendToAddress (address.toString(), message);
    // True says the phone was listed, not that a datagram left: the results of the sends are
    // ignored.
    return true;
}

void PhoneDiscoverer::phoneInfoReceived (const juce::String& id, const juce::String& address, const juce::String& name)
{
    if (! vorlet::Network::isUnicastIPv4 (address))
        return;

    const juce::IPAddress ip (address.trim());
    if (auto* phone = dynamic_cast<UDPDiscoveredDevice*> (findDevice (id, DiscoveredDevice::udp).get()))
    {
        // A phone answering over a second network gains an address, not a second entry, and
        // sendToPhone then uses both. Its listed name is left alone.
        phone->addresses.addIfNotAlreadyThere (ip);
        // Answers to queries renew the time stamp here; the data path in oscMessageReceived does
        // not.
        markSeen (*phone);
    }
    else
    {
        // A negative port is raised to 0 first, as the cast would turn -1 into 65535.
        addOrUpdateUDPDevice (name, id, ip, (uint16_t) phonePort, (uint16_t) juce::jmax (0, getReceivePort()));
    }

    sendChangeMessage();

    // Every phone that answers is asked for its data, bound to a controller or not.
    sendToAddress (address, OscMessage ("/send/me/data"));
}

void PhoneDiscoverer::oscMessageReceived (const OscMessage& message)
{
    if (message.address == "/phone/info")
    {
        // The posted job runs after this call has returned, so it takes copies of the texts and
        // not the message reference.
        auto token = self;
        const auto id = textOf (message, 0), address = textOf (message, 1), name = textOf (message, 2);
        juce::MessageManager::callAsync ([token, id, address, name]
        {
            if (auto* discoverer = token->load())
                discoverer->phoneInfoReceived (id, address, name);
        });
        return;
    }

    ++dataMessages;
    // Held during the callbacks, so a listener that adds or removes itself from within
    // phoneMessageReceived would deadlock, and a slow one delays those after it.
    std::lock_guard<std::mutex> l (listenerLock);
    for (auto* listener : listeners)
        listener->phoneMessageReceived (message);
}
