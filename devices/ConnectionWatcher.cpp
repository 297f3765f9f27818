/*
 * Detects a silent glove connection by comparing the time of its last data with a steady clock on
 * each timer tick. Data and new connections refresh that time; too long a silence fires the lost
 * callback, and later ticks in state 0 fire the reconnect callback.
 */
#include "devices/ConnectionWatcher.h"

#include <chrono>
#include <mutex>

std::atomic<bool> gloveSetupScreenOpen { false };

namespace
{
    std::mutex clockLock;
    std::function<juce::int64()> testClock;
}

void ConnectionWatcher::setClockForTesting (std::function<juce::int64()> clock)
{
    std::lock_guard<std::mutex> l (clockLock);
    testClock = std::move (clock);
}

juce::int64 ConnectionWatcher::now()
{
    {
        std::lock_guard<std::mutex> l (clockLock);
        // Runs with clockLock held, so the test clock must not call now() or setClockForTesting()
        // itself.
        if (testClock)
            return testClock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds> (
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

ConnectionWatcher::ConnectionWatcher (const juce::Value& stateToWatch)
{
    connectionState.referTo (stateToWatch);
    connectionState.addListener (this);

    const int state = (int) connectionState.getValue();
    if (state == 1 || state == 2)
        lastDataTime = now();

    startTimer (intervalMs);
}

ConnectionWatcher::~ConnectionWatcher()
{
    stopTimer();
    connectionState.removeListener (this);
    onConnectionLost = nullptr;
    onReconnect = nullptr;
}

void ConnectionWatcher::dataReceived() noexcept
{
    lastDataTime = now();
}

void ConnectionWatcher::valueChanged (juce::Value& changed)
{
    // A (re)connection counts as fresh data: the silence is measured from here.
    const int state = (int) changed.getValue();
    if (state == 1 || state == 2)
        lastDataTime = now();
}

void ConnectionWatcher::timerCallback()
{
    const int state = (int) connectionState.getValue();

    if (state == 0)
    {
        if (reconnectPending && ! gloveSetupScreenOpen.load() && onReconnect)
            onReconnect();
        return;
    }

    if (state == 1 || state == 2)
    {
        const double silence = (double) (now() - lastDataTime.load()) * 0.001;
        // With ticks 3 s apart, a loss is normally noticed between 5 and 8 s after the last data.
        if (silence > maximumSilenceSeconds)
        {
            // Set before the callback, so the owner can already see or clear it there. A USB loss
            // (state 2) never asks for a retry.
            if (state == 1)
                reconnectPending = true;
            if (onConnectionLost)
                onConnectionLost();
        }
    }
}
