#pragma once

#include "gloves/Glove.h"
#include "gloves/HalvoHelpers.h"
#include "gloves/RateIndicator.h"

#include <memory>
#include <mutex>
#include <vector>

/** One connected Halvo wrist board as a glove sees it: owns the board link, turns the
    board's streaming messages into typed calls on its listeners, counts their rate and,
    once its owner starts its timer, sends a round-trip probe ("/echo") every second.

    Threads: board messages and status reports arrive on the link's transport threads
    and reach the listeners there, under this board's lock; the timer runs on the
    message thread. The owner opens the link and starts the timer.
*/
class Halvo : public HalvoHelpers::Connection::Listener,
              private juce::Timer
{
public:
    struct Quaternion { float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f; };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void quaternionReceived (const Halvo& board, const Quaternion& q) = 0;
        virtual void sensorsReceived (const Halvo& board, const InertialData& data) = 0;
        virtual void batteryReceived (const Halvo& board, const Battery& battery) = 0;
        virtual void echoReceived (const Halvo& board, double roundTripMs) = 0;
        virtual void oscPassThrough (const Halvo& board, const OscMessage& message) = 0;
        virtual void connectionStateChanged (HalvoHelpers::Connection::ConnectionState state, const juce::String& text) = 0;
    };

    explicit Halvo (const HalvoHelpers::ConnectionSettings& settings);
    ~Halvo() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    HalvoHelpers::Connection& getLink() noexcept          { return *link; }
    RateIndicator& getRateIndicator() noexcept            { return rate; }

    /** Starts or stops the 1 s round-trip probe (message thread). */
    void startProbing()                                   { startTimer (1000); }
    void stopProbing()                                    { stopTimer(); }

    /** Sends one probe now. */
    void timerCallback() override;

    // HalvoHelpers::Connection::Listener
    void connectionStateChanged (HalvoHelpers::Connection::ConnectionState state, const juce::String& text) override;
    void oscMessageReceived (const OscMessage& message) override;

private:
    template <typename Fn>
    void callListeners (Fn&& fn)
    {
        std::lock_guard<std::mutex> l (lock);
        for (auto* listener : listeners)
            fn (*listener);
    }

    RateIndicator rate { 1 };
    std::mutex lock;
    std::vector<Listener*> listeners;
    std::shared_ptr<HalvoHelpers::Connection> link;

    JUCE_DECLARE_NON_COPYABLE (Halvo)
};
