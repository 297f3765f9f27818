#pragma once

#include "osc/HalvoConnectionSettings.h"
#include "osc/OscContent.h"

#include <juce_core/juce_core.h>
#include <mutex>
#include <vector>

/** A two-way OSC link: over UDP (`OscSocket`) or over a serial port (`OscSerial`).

    Listeners are called on the transport's own threads while the connection's lock is
    held. That lock is not recursive: a listener must not send, open, close or change
    the listeners of the same connection from inside a callback. */
class OscConnection
{
public:
    /** Connection states reported to listeners. */
    enum State : int
    {
        notConnected = 0,
        connectedOverUdp = 1,
        connectedOverSerial = 2
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** `text` is empty on success and on closing, and carries the error otherwise. */
        virtual void oscConnectionStatusChanged (int connectionState, const juce::String& text) = 0;
        virtual void oscMessageReceived (const OscMessage& message) = 0;
    };

    OscConnection() = default;
    virtual ~OscConnection() = default;

    virtual bool open (const HalvoHelpers::ConnectionSettings& settings) = 0;
    virtual void close() = 0;
    virtual void send (const OscMessage& message) = 0;
    virtual void send (const OscBundle& bundle) = 0;

    /** Adding a listener twice, or removing one that is absent, changes nothing.
        Once removeListener has returned, the listener is not called again. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

protected:
    /** Calls every listener in the order they were added, under the lock. */
    template <typename Fn>
    void callListeners (Fn&& fn)
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto* l : listeners)
            fn (*l);
    }

    void reportStatus (int state, const juce::String& text);
    void deliver (const OscMessage& message);

private:
    std::mutex lock;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (OscConnection)
};
