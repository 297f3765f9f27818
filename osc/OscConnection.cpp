/*
 * Keeps the list of listeners and passes status changes and messages on to it, with one mutex
 * covering additions, removals and the whole of a delivery.
 */
#include "osc/OscConnection.h"

#include <algorithm>

void OscConnection::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    std::lock_guard<std::mutex> guard (lock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void OscConnection::removeListener (Listener* listener)
{
    // Waits while a delivery holds the lock, so no callback is still running after the return.
    std::lock_guard<std::mutex> guard (lock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void OscConnection::reportStatus (int state, const juce::String& text)
{
    callListeners ([&] (Listener& l) { l.oscConnectionStatusChanged (state, text); });
}

void OscConnection::deliver (const OscMessage& message)
{
    callListeners ([&] (Listener& l) { l.oscMessageReceived (message); });
}
