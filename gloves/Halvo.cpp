/*
 * Sits between a board's OSC link and typed listeners. Each incoming message is matched by
 * address, its arguments are read into a small struct and every listener gets it in turn; unknown
 * addresses are passed on whole. Listeners run with the mutex held, so a callback must not add or
 * remove listeners on the same board.
 */
#include "gloves/Halvo.h"

using HalvoHelpers::numberArgument;

Halvo::Halvo (const HalvoHelpers::ConnectionSettings& settings)
    : link (std::make_shared<HalvoHelpers::Connection> (settings))
{
    link->addListener (this);
}

Halvo::~Halvo()
{
    // The link stops reporting to this object before its transport closes, so closing cannot call
    // into a half-destroyed board.
    stopTimer();
    link->removeListener (this);
    link->getTransport()->close();
}

void Halvo::addListener (Listener* listener)
{
    // Null and duplicate pointers are ignored. Pointers are not owned: a listener must be removed
    // before it dies.
    std::lock_guard<std::mutex> l (lock);
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void Halvo::removeListener (Listener* listener)
{
    std::lock_guard<std::mutex> l (lock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void Halvo::timerCallback()
{
    // The probe carries its own send time, so no table of pending probes is needed.
    OscMessage echo ("/echo");
    echo.arguments.push_back (OscArgument::float64 (juce::Time::getMillisecondCounterHiRes()));
    link->send (echo);
}

void Halvo::connectionStateChanged (HalvoHelpers::Connection::ConnectionState state, const juce::String& text)
{
    callListeners ([&] (Listener& l) { l.connectionStateChanged (state, text); });
}

void Halvo::oscMessageReceived (const OscMessage& m)
{
    // Numbers are read by their type tags: an 'i' is not taken for float bits.
    auto f = [&] (size_t i) { return (float) numberArgument (m, i); };
    const auto& address = m.address;

    if (address == "/quaternion")
    {
        // Missing trailing arguments keep their defaults: two arguments 0.7, 0.7 give (0.7, 0.7,
        // 0, 0), and none give the identity.
        Quaternion q;
        if (m.arguments.size() > 0) q.w = f (0);
        if (m.arguments.size() > 1) q.x = f (1);
        if (m.arguments.size() > 2) q.y = f (2);
        if (m.arguments.size() > 3) q.z = f (3);
        callListeners ([&] (Listener& l) { l.quaternionReceived (*this, q); });
    }
    else if (address == "/sensors")
    {
        // Arguments fill InertialData in the order its fields are declared, so reordering those
        // fields would shift the values.
        InertialData d { f (0), f (1), f (2), f (3), f (4), f (5), f (6), f (7), f (8) };
        callListeners ([&] (Listener& l) { l.sensorsReceived (*this, d); });
    }
    else if (address == "/battery")
    {
        Battery b;
        b.level = f (0);
        b.minutesRemaining = f (1);
        b.voltage = f (2);
        b.fourth = f (3);
        b.isCharging = m.arguments.size() > 4 && m.arguments[4].typeTag == 's' && m.arguments[4].stringValue == "Charging";
        callListeners ([&] (Listener& l) { l.batteryReceived (*this, b); });
    }
    else if (address == "/echo")
    {
        // Both times come from the same local clock: sent at 1000.0 and back at 1012.5 gives 12.5
        // ms.
        const double roundTrip = juce::Time::getMillisecondCounterHiRes() - numberArgument (m, 0);
        callListeners ([&] (Listener& l) { l.echoReceived (*this, roundTrip); });
    }
    else if (address == "/ahoy" || address == "/apply" || address == "/wifi/send/ip" || address == "/wifi/send/port")
    {
        // Echoes of the discovery and configuration exchanges.
    }
    else
    {
        callListeners ([&] (Listener& l) { l.oscPassThrough (*this, m); });
    }

    rate.count (0);
}
