#pragma once

#include "osc/HalvoConnectionSettings.h"
#include "osc/OscConnection.h"
#include "osc/OscContent.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

/** The link to one Halvo wrist board, and what every user of the boards shares: plain
    sends, acknowledged sends (the board echoes each settings message it accepts) and
    queries (the reply carries the query's address), the board's network target and its
    information texts.

    An acknowledged send or a query blocks its calling thread for up to 200 ms per try.
    The matching runs on the transport's receiving thread: the sender hands each
    outstanding message over through a lock-free ring, and the receiver answers the
    oldest pending one with the received address through the message's own promise.
*/
namespace HalvoHelpers
{
    struct BoardInfo
    {
        juce::String name, serialNumber, firmwareVersion, hardwareVersion, bootloaderVersion,
                     wifiFirmwareVersion, gloveFirmwareVersion, hand;   // hand: "left" or "right"
        ConnectionSettings settings;

        /** True when the board answered all eight texts. */
        bool isComplete() const;
    };

    struct Exchange;

    /** Gives up a board reading from another thread: the exchange waiting now returns at
        once without an answer, and every later one returns without sending. The thread
        that reads and the owner that may give the reading up share it. */
    class Cancellation
    {
    public:
        Cancellation() = default;

        /** Any thread. */
        void cancel();
        bool isCancelled() const noexcept     { return cancelled.load(); }

    private:
        friend class Connection;

        /** False when already cancelled; otherwise cancel() answers `exchange` until end(). */
        bool begin (const std::shared_ptr<Exchange>& exchange);
        void end (const std::shared_ptr<Exchange>& exchange);

        std::mutex lock;
        std::atomic<bool> cancelled { false };
        std::vector<std::shared_ptr<Exchange>> waiting;   // guarded by lock

        JUCE_DECLARE_NON_COPYABLE (Cancellation)
    };

    class Connection : private OscConnection::Listener
    {
    public:
        enum ConnectionState : int { notConnected = 0, connectedOverUdp = 1, connectedOverSerial = 2 };

        static constexpr int ringSize = 1024;
        static constexpr int tryTimeoutMs = 200;

        class Listener
        {
        public:
            virtual ~Listener() = default;
            /** The transport's status; its own threads. */
            virtual void connectionStateChanged (ConnectionState state, const juce::String& text) = 0;
            /** Every message from the board, after acknowledgement matching; receiving thread. */
            virtual void oscMessageReceived (const OscMessage& message) = 0;
        };

        /** Builds the transport of the settings' kind (not opened). */
        explicit Connection (const ConnectionSettings& settings);
        ~Connection() override;

        /** Opens the transport with this connection's settings. */
        bool open();

        const ConnectionSettings& getSettings() const noexcept  { return settings; }
        std::shared_ptr<OscConnection> getTransport() const     { return transport; }

        /** A plain send: nothing is awaited. */
        void send (const OscMessage& message)                    { transport->send (message); }

        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        /** Sends and waits for the board's echo, up to retries + 1 tries of 200 ms; false
            at once once `cancel` (when given) is cancelled. */
        bool sendAcknowledged (const OscMessage& message, int retries, Cancellation* cancel = nullptr);

        /** Sends a query and returns the reply, or an empty message after retries + 1
            tries of 200 ms, or at once once `cancel` (when given) is cancelled. */
        OscMessage sendAndReceive (const OscMessage& query, int retries, Cancellation* cancel = nullptr);

    private:
        /** One try: the reply, or an empty message after 200 ms or on cancellation. */
        OscMessage exchange (const OscMessage& message, Cancellation* cancel, const char* timeoutNote);

        void oscConnectionStatusChanged (int state, const juce::String& text) override;
        void oscMessageReceived (const OscMessage& message) override;

        const ConnectionSettings settings;
        std::shared_ptr<OscConnection> transport;

        std::mutex listenerLock;
        std::vector<Listener*> listeners;

        juce::AbstractFifo ring { ringSize };
        std::vector<std::shared_ptr<Exchange>> ringSlots;
        std::vector<std::shared_ptr<Exchange>> pending;   // receiving thread only

        JUCE_DECLARE_NON_COPYABLE (Connection)
    };

    /** Tells a network board where to send: this computer's address in the board's /24
        network and the receive port 8000 + the board's last octet (written back into
        `settings`). False when no local address shares the board's network or the board
        did not acknowledge (or `cancel`, when given, was cancelled). */
    bool configureSendTarget (ConnectionSettings& settings, Cancellation* cancel = nullptr);

    /** Fills the texts the board answers; the others keep their values. Blocks for the
        board's answers (about 10 s for a silent board): call it off the message thread.
        `cancel`, when given, ends the reading at once, even mid-exchange. */
    void readBoardInfo (BoardInfo& info, Cancellation* cancel = nullptr);

    /** A number argument read by its type tag ('f', 'i', 'd', 'h'); anything else is 0. */
    double numberArgument (const OscMessage& message, size_t index);
}
