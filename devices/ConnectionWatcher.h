#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** True while a glove set-up screen is open: the connection watchers then leave
    reconnecting to the screen. Message thread. */
extern std::atomic<bool> gloveSetupScreenOpen;

/** Supervises a connected glove. Every 3 s it reads the owner's connection state
    (0 not connected, 1 network, 2 USB, 3 connecting): a connection (1 or 2) silent for
    more than 5 s is declared lost (`onConnectionLost`); a lost network connection is then
    retried (`onReconnect`) at every tick while the state is 0 and no set-up screen is
    open, until the owner clears `reconnectPending`.

    Silence is measured on a steady clock (injectable for tests), so a step of the wall
    clock neither drops a connection nor hides a dead one. A connection is stamped as
    fresh when its state becomes 1 or 2, so a new connection is not declared lost before
    its first data. Message thread, except `dataReceived()`, which any thread may call.
*/
class ConnectionWatcher : private juce::Timer,
                          private juce::Value::Listener
{
public:
    explicit ConnectionWatcher (const juce::Value& stateToWatch);
    ~ConnectionWatcher() override;

    /** Stamps the arrival of data (the owner's data thread, on every packet). */
    void dataReceived() noexcept;

    /** One check, as the timer makes every 3 s. */
    void timerCallback() override;

    std::function<void()> onConnectionLost;
    std::function<void()> onReconnect;
    juce::Value connectionState;

    /** Steady-clock milliseconds of the last data (or of the connection's start). */
    std::atomic<juce::int64> lastDataTime { 0 };
    bool reconnectPending = false;

    static constexpr int intervalMs = 3000;
    static constexpr double maximumSilenceSeconds = 5.0;

    /** The steady clock in milliseconds (an empty function restores the system's). */
    static void setClockForTesting (std::function<juce::int64()> clock);
    static juce::int64 now();

private:
    void valueChanged (juce::Value&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionWatcher)
};
