/*
 * Receives OSC messages over one of two links, logs them and sends back the reply a board would
 * give. Both links lead into the same handler, which logs first, then picks a reply under the
 * lock, and only then waits and sends. On the pseudo-terminal a reader thread runs that path; on
 * UDP the socket's listener callback does. The test thread may change answers, silence, delay and
 * hand while messages arrive, so these are either guarded by the mutex or atomic.
 */
#pragma once

// A Halvo wrist board played by a test: on UDP (an OSC socket on 127.0.0.1) or on a
// pseudo-terminal speaking SLIP-framed OSC. It echoes settings messages, answers the
// information queries, and can stay silent or answer late.

#include "osc/OscSocket.h"
#include "osc/Slip.h"
#include "support/PseudoTerminal.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace vorlet::test
{

// The listener base is private, so tests cannot call the receive callback directly, while the
// constructor can still register the object with its own socket.
class FakeHalvoBoard : private OscConnection::Listener
{
public:
    enum class Link { udp, pseudoTerminal };

    /** UDP: the board takes messages on boardPort() and answers to `replyPort` (which
        may be set later). */
    explicit FakeHalvoBoard (Link linkKind, int replyPort = 0)
        : link (linkKind), pendingReplyPort (replyPort)
    {
        setAnswer ("/name", "Halvo");
        setAnswer ("/serialnumber", "AB12CD34");
        setAnswer ("/firmware", "2.1.0");
        setAnswer ("/hardware", "3");
        setAnswer ("/bootloader", "1.0");
        setAnswer ("/wifi/firmware", "19.6.1");
        setAnswer ("/glove/firmware", "1.4");

        // The stock answers above are in place before either link starts, so even the first query
        // finds them.
        if (link == Link::udp)
        {
            socket = std::make_unique<OscSocket>();
            socket->addListener (this);
            // This is the board's own listening port, which the program must send to; it stays 0
            // on the pseudo-terminal link.
            port = freeUdpPort();
            HalvoHelpers::ConnectionSettings s;
            s.ipAddress = juce::IPAddress ("127.0.0.1");
            s.sendPort = replyPort;
            s.receivePort = port;
            socket->open (s);
        }
        else
        {
            terminal = std::make_unique<PseudoTerminal>();
            // The thread starts last, once the terminal it polls and the members it shares have
            // been built.
            reader = std::thread ([this] { readTerminal(); });
        }
    }

    ~FakeHalvoBoard() override
    {
        // The flag must be set before the join, or the reader loop would never end. Its poll times
        // out after 20 ms, so the wait is short unless a reply delay is running. The join also has
        // to come before the terminal is destroyed, because the loop uses its descriptor.
        stopping = true;
        if (reader.joinable())
            reader.join();
        if (socket != nullptr)
        {
            socket->removeListener (this);
            socket->close();
        }
    }

    int boardPort() const                          { return port; }
    std::string portName() const                   { return terminal != nullptr ? terminal->name() : std::string(); }

    /** Where UDP answers go (the program's receive port). */
    void setReplyPort (int replyPort)
    {
        std::lock_guard<std::mutex> l (lock);
        pendingReplyPort = replyPort;
    }

    void setSilent (bool shouldBeSilent)           { silent = shouldBeSilent; }
    void setReplyDelayMs (int ms)                  { delayMs = ms; }
    void setLeftHand (bool left)                   { leftHand = left; }

    /** The reply to a query: one 's' argument. */
    void setAnswer (const std::string& address, const std::string& text)
    {
        std::lock_guard<std::mutex> l (lock);
        OscMessage m (address.c_str());
        m.addString (text);
        answers[address] = m;
    }

    // The reply keeps its own address, which may differ from the address it is stored under.
    // Storing again under the same address replaces the earlier answer.
    void setAnswer (const std::string& address, const OscMessage& reply)
    {
        std::lock_guard<std::mutex> l (lock);
        answers[address] = reply;
    }

    /** Sends a message to the program as the board. */
    void send (const OscMessage& m)
    {
        if (socket != nullptr)
        {
            // The lock covers the reply port, which another thread may be changing. The mutex is
            // not recursive, so a caller must not already hold it.
            std::lock_guard<std::mutex> l (lock);
            sendToProgram (m);
            return;
        }

        uint8_t buffer[2048];
        const auto size = m.encode (buffer, sizeof (buffer));
        terminal->send (Slip::encode (buffer, (size_t) size));
    }

    std::vector<OscMessage> received()
    {
        std::lock_guard<std::mutex> l (lock);
        return messages;
    }

    // Counts messages that arrived while the board was silent too, since they are logged before
    // the silence check.
    int timesReceived (const std::string& address)
    {
        std::lock_guard<std::mutex> l (lock);
        int n = 0;
        for (auto& m : messages)
            n += m.address == address ? 1 : 0;
        return n;
    }

private:
    void oscConnectionStatusChanged (int, const juce::String&) override {}

    void oscMessageReceived (const OscMessage& m) override   { handle (m); }

    // Expects the caller to hold the lock, as it reads the reply port. Each message leaves from a
    // short-lived socket, so its source port is not the board's listening port.
    void sendToProgram (const OscMessage& m)
    {
        if (socket != nullptr)
        {
            juce::DatagramSocket out;
            uint8_t buffer[2048];
            const auto size = m.encode (buffer, sizeof (buffer));
            out.write ("127.0.0.1", pendingReplyPort, buffer, (int) size);
        }
    }

    void handle (const OscMessage& m)
    {
        OscMessage reply;
        bool answer = false;
        {
            // The lock ends with this block. The reply is copied out so that the delay does not
            // block the test thread and send() can take the same mutex without deadlocking.
            std::lock_guard<std::mutex> l (lock);
            messages.push_back (m);

            if (silent)
                return;

            // Only a message without arguments counts as a query. "/name" alone returns the stored
            // text, while "/name" with a string falls through to the echo branch as a setting.
            if (auto it = answers.find (m.address); it != answers.end() && m.arguments.empty())
            {
                reply = it->second;
                answer = true;
            }
            else if (m.address == "/glove/left")
            {
                reply = OscMessage ("/glove/left");
                // The boolean travels in the type tag itself, 'T' or 'F'.
                reply.arguments.push_back (OscArgument (leftHand ? 'T' : 'F'));
                answer = true;
            }
            else if (m.address == "/ahoy")
            {
                reply = OscMessage ("/ahoy");
                reply.addString ("Pexa Glove (Left) - AB12CD34");
                // rfind with position 0 tests for a prefix, so LED and haptic commands get no
                // echo; a stored answer still wins for an empty one.
                answer = true;
            }
            else if (m.address.rfind ("/glove/led", 0) != 0 && m.address.rfind ("/glove/haptic", 0) != 0)
            {
                reply = m;   // settings are acknowledged by their echo, and "/echo" comes back
                answer = true;
            }
        }

        if (! answer)
            return;

        // Sleeps on the thread that delivered the message. On the pseudo-terminal that is the
        // reader, so later frames wait behind a delayed reply.
        if (delayMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs.load()));

        send (reply);
    }

    void readTerminal()
    {
        // Lives outside the loop because a read may end in the middle of a frame, and the rest
        // arrives with a later read. Frames that do not decode are neither logged nor answered.
        SlipReceiver slip ([this] (const uint8_t* data, size_t size)
        {
            OscMessage m;
            if (m.decode (data, size) == 0)
                handle (m);
        });

        while (! stopping)
        {
            pollfd p { terminal->masterDescriptor(), POLLIN, 0 };
            if (::poll (&p, 1, 20) <= 0)
                continue;
            uint8_t buffer[1024];
            const auto n = ::read (terminal->masterDescriptor(), buffer, sizeof (buffer));
            if (n > 0)
                slip.feed (buffer, (size_t) n);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (5));   // nobody has the port open
        }
    }

    const Link link;
    int pendingReplyPort = 0;
    std::unique_ptr<OscSocket> socket;
    std::unique_ptr<PseudoTerminal> terminal;
    std::thread reader;
    int port = 0;

    std::mutex lock;
    std::vector<OscMessage> messages;
    std::map<std::string, OscMessage> answers;
    std::atomic<bool> silent { false }, leftHand { true }, stopping { false };
    std::atomic<int> delayMs { 0 };
};

} // namespace vorlet::test
