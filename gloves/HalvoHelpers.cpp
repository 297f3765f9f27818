/*
 * Exchanges OSC messages with a wrist board and reads its information texts. A waiting call wraps
 * its message in an Exchange, passes it through the ring, sends it and blocks on the exchange's
 * future; the receiving thread moves exchanges into its pending list and settles the first one
 * with a matching address. A Cancellation can settle a waiting exchange from another thread with
 * an empty message, which the callers treat as no answer. readBoardInfo builds on this: for a
 * network board it first sets the send target over a separate connection, then asks for one text
 * after another.
 */
#include "gloves/HalvoHelpers.h"

#include "osc/OscSerial.h"
#include "osc/OscSocket.h"
#include "platform/Network.h"

#include <chrono>
#include <cstdio>

namespace HalvoHelpers
{

bool BoardInfo::isComplete() const
{
    // The connection settings are not part of the check.
    for (auto* text : { &name, &serialNumber, &firmwareVersion, &hardwareVersion, &bootloaderVersion,
                        &wifiFirmwareVersion, &gloveFirmwareVersion, &hand })
        if (text->isEmpty())
            return false;
    return true;
}

double numberArgument (const OscMessage& message, size_t index)
{
    // A missing argument reads as 0, so callers cannot tell it from a real zero.
    if (index >= message.arguments.size())
        return 0.0;

    const auto& a = message.arguments[index];
    switch (a.typeTag)
    {
        case 'f': return a.value.f32;
        case 'i': return a.value.i32;
        case 'd': return a.value.f64;
        // Integers beyond 2^53 may lose their lowest digits as a double.
        case 'h': return (double) a.value.i64;
        default:  return 0.0;
    }
}

//==============================================================================
/** One message awaiting its answer: settled once, by the receiving thread with the
    board's reply or by a cancellation with an empty message. */
struct Exchange
{
    void settle (const OscMessage& answer)
    {
        // A reply and a cancellation can race. The first to swap the flag sets the promise; a
        // second set_value would throw.
        if (! settled.exchange (true))
            reply.set_value (answer);
    }

    OscMessage message;
    std::atomic<bool> abandoned { false }, settled { false };
    std::promise<OscMessage> reply;
};

void Cancellation::cancel()
{
    std::vector<std::shared_ptr<Exchange>> toAnswer;
    {
        std::lock_guard<std::mutex> l (lock);
        // Set under the lock that begin takes, so an exchange is either registered in time to be
        // answered below or refused.
        cancelled = true;
        toAnswer.swap (waiting);
    }

    for (auto& e : toAnswer)
        e->settle ({});
}

bool Cancellation::begin (const std::shared_ptr<Exchange>& exchange)
{
    std::lock_guard<std::mutex> l (lock);
    if (cancelled)
        return false;

    waiting.push_back (exchange);
    return true;
}

void Cancellation::end (const std::shared_ptr<Exchange>& exchange)
{
    std::lock_guard<std::mutex> l (lock);
    // Finds nothing after a cancel, which has already emptied the list; that is harmless.
    waiting.erase (std::remove (waiting.begin(), waiting.end(), exchange), waiting.end());
}

//==============================================================================
Connection::Connection (const ConnectionSettings& s)
    : settings (s),
      ringSlots ((size_t) ringSize)
{
    if (settings.isSerial)
        transport = std::make_shared<OscSerial>();
    else
        transport = std::make_shared<OscSocket>();

    transport->addListener (this);
}

Connection::~Connection()
{
    // The transport is shared through getTransport and may outlive this object, so it must drop
    // its pointer to it.
    transport->removeListener (this);
    transport->close();
}

bool Connection::open()
{
    return transport->open (settings);
}

void Connection::addListener (Listener* listener)
{
    std::lock_guard<std::mutex> l (listenerLock);
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void Connection::removeListener (Listener* listener)
{
    std::lock_guard<std::mutex> l (listenerLock);
    // Callbacks run with listenerLock held, so this waits for one in progress. A listener that
    // adds or removes itself from inside a callback would deadlock.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

// The ring allows one writer at a time, so waiting calls on the same Connection must not overlap.
OscMessage Connection::exchange (const OscMessage& message, Cancellation* cancel, const char* timeoutNote)
{
    auto made = std::make_shared<Exchange>();
    made->message = message;
    auto future = made->reply.get_future();

    // Registered before anything goes out: a cancel from now on answers this exchange.
    if (cancel != nullptr && ! cancel->begin (made))
        return {};

    {
        // Handed over before it goes out, so the quickest echo finds it. A full ring:
        // the message still goes out but cannot be answered.
        const auto scope = ring.write (1);
        // One slot was asked for, so at most one of the two blocks has room. The slot is published
        // when scope is destroyed, which is why this block ends before the send.
        if (scope.blockSize1 > 0)
            ringSlots[(size_t) scope.startIndex1] = made;
        else if (scope.blockSize2 > 0)
            ringSlots[(size_t) scope.startIndex2] = made;
    }

    transport->send (message);

    OscMessage result;
    // On a timeout the result stays empty, just as it does after a cancellation.
    if (future.wait_for (std::chrono::milliseconds (tryTimeoutMs)) == std::future_status::ready)
        result = future.get();
    else
        std::fputs (timeoutNote, stdout);

    made->abandoned = true;   // answered, timed out or cancelled: the receiver drops it

    // Without this the Cancellation would keep finished exchanges alive.
    if (cancel != nullptr)
        cancel->end (made);

    return result;
}

bool Connection::sendAcknowledged (const OscMessage& message, int retries, Cancellation* cancel)
{
    // Retries count the tries after the first: 0 means one try, 5 means six tries and up to 1.2 s.
    for (; retries >= 0; --retries)
    {
        const auto reply = exchange (message, cancel, "mutex: timeout\n");
        // Checked before the reply, so a cancellation wins even when the echo arrived at the same
        // moment.
        if (cancel != nullptr && cancel->isCancelled())
            return false;

        if (! reply.address.empty())
            return true;
    }

    return false;
}

OscMessage Connection::sendAndReceive (const OscMessage& query, int retries, Cancellation* cancel)
{
    for (; retries >= 0; --retries)
    {
        auto reply = exchange (query, cancel, "future: timeout\n");
        if (cancel != nullptr && cancel->isCancelled())
            return {};

        if (! reply.address.empty() || ! reply.arguments.empty())
            return reply;
    }

    return {};
}

void Connection::oscConnectionStatusChanged (int state, const juce::String& text)
{
    std::lock_guard<std::mutex> l (listenerLock);
    for (auto* listener : listeners)
        listener->connectionStateChanged ((ConnectionState) state, text);
}

void Connection::oscMessageReceived (const OscMessage& message)
{
    if (const int ready = ring.getNumReady(); ready > 0)
    {
        const auto scope = ring.read (ready);
        // Moving empties the slot, so the ring keeps no finished exchange alive. The order of
        // sending is preserved, and the search below relies on it to find the oldest first.
        for (int i = 0; i < scope.blockSize1; ++i)
            pending.push_back (std::move (ringSlots[(size_t) (scope.startIndex1 + i)]));
        for (int i = 0; i < scope.blockSize2; ++i)
            pending.push_back (std::move (ringSlots[(size_t) (scope.startIndex2 + i)]));
    }

    for (auto it = pending.begin(); it != pending.end();)
    {
        // Its caller has stopped waiting. Dropping it here lets the answer go to a later try with
        // the same address.
        if ((*it)->abandoned)
        {
            it = pending.erase (it);
            continue;
        }

        // One message settles one exchange: with two "/name" queries pending, the first reply goes
        // to the older and the next reply to the other.
        if ((*it)->message.address == message.address)
        {
            (*it)->settle (message);
            pending.erase (it);
            break;
        }

        ++it;
    }

    std::lock_guard<std::mutex> l (listenerLock);
    for (auto* listener : listeners)
        listener->oscMessageReceived (message);
}

//==============================================================================
namespace
{
    OscMessage make (const char* address)   { return OscMessage (address); }
}

bool configureSendTarget (ConnectionSettings& settings, Cancellation* cancel)
{
    const auto board = settings.ipAddress;
    settings.receivePort = 8000 + board.address[3];

    Connection connection (settings);
    connection.open();

    juce::String local;
    for (auto& text : vorlet::Network::localAddresses())
    {
        const juce::IPAddress a (text);
        if (a.address[0] == board.address[0] && a.address[1] == board.address[1] && a.address[2] == board.address[2])
        {
            local = text;
            break;
        }
    }

    if (local.isEmpty() || juce::IPAddress (local).isNull())
        return false;

    bool ok = false;
    // Both messages must be acknowledged in the same attempt, otherwise both are sent again. A
    // silent board costs 400 ms per attempt, 2 s in all.
    for (int attempt = 0; attempt < 5 && ! ok; ++attempt)
    {
        if (cancel != nullptr && cancel->isCancelled())
            return false;

        auto ip = make ("/wifi/send/ip");
        ip.addString (local.toStdString());
        auto port = make ("/wifi/send/port");
        port.addInt32 (settings.receivePort);

        const bool ipAcknowledged = connection.sendAcknowledged (ip, 0, cancel);
        const bool portAcknowledged = connection.sendAcknowledged (port, 0, cancel);
        ok = ipAcknowledged && portAcknowledged;

        if (! ok && attempt < 4)
            connection.send (make ("/apply"));
    }

    return ok;
}

void readBoardInfo (BoardInfo& info, Cancellation* cancel)
{
    auto cancelled = [cancel] { return cancel != nullptr && cancel->isCancelled(); };

    // The connection used in there is closed on return, which frees the receive port for the one
    // opened below.
    if (! info.settings.isSerial && ! configureSendTarget (info.settings, cancel))
        return;

    Connection connection (info.settings);
    if (! connection.open())
        return;

    // The result is not checked, so the queries follow even when this goes unanswered.
    connection.sendAcknowledged (make ("/unmute"), 5, cancel);

    auto text = [&] (const char* address, juce::String& field)
    {
        if (cancelled())
            return false;

        const auto reply = connection.sendAndReceive (make (address), 5, cancel);
        // Accepts a single string under the queried address; for anything else the field keeps its
        // value.
        if (reply.address == address && reply.arguments.size() == 1 && reply.arguments[0].typeTag == 's')
        {
            field = juce::String::fromUTF8 (reply.arguments[0].stringValue.c_str());
            return true;
        }
        return false;
    };

    // A silent serial board costs six tries for "/unmute" and for each of seven texts, 8 x 1.2 s =
    // 9.6 s. After a cancellation the remaining calls return at once.
    text ("/name", info.name);
    text ("/serialnumber", info.serialNumber);
    text ("/firmware", info.firmwareVersion);
    text ("/hardware", info.hardwareVersion);
    text ("/bootloader", info.bootloaderVersion);
    text ("/wifi/firmware", info.wifiFirmwareVersion);

    // The hand is asked for only when the glove firmware query was answered.
    if (text ("/glove/firmware", info.gloveFirmwareVersion) && ! cancelled())
    {
        const auto reply = connection.sendAndReceive (make ("/glove/left"), 5, cancel);
        if (reply.address == "/glove/left" && reply.arguments.size() == 1)
        {
            // The OSC tags T and F are the boolean itself and carry no data, so the tag alone
            // decides.
            if (reply.arguments[0].typeTag == 'T')
                info.hand = "left";
            else if (reply.arguments[0].typeTag == 'F')
                info.hand = "right";
        }
    }
}

} // namespace HalvoHelpers
