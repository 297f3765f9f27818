#pragma once

#include "vantor/dispatcher.h"
#include "vantor/statistics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** Turns a sensor module's byte stream into messages.

    The stream is cut into lines at each newline byte. A line that begins with
    '{' is a JSON command response; any other line is un-stuffed (0xDB 0xDC is a
    newline byte, 0xDB 0xDD is 0xDB) and offered to the data-message kinds. The
    outcome of every line, a message or a decode error, goes to the connection's
    dispatcher, and adds one to exactly one of the message and error totals.

    One decoder serves a connection for its whole life, across opens and closes.
    It is shared between threads as a SharedDecoder: take its lock for every use.
*/
namespace vantor::decoder
{

using dispatcher::Dispatcher;
using statistics::Statistics;

class Decoder
{
public:
    static constexpr std::size_t lineBufferSize = 4096;

    /** Starts the connection's dispatcher thread (see Dispatcher's constructor). */
    Decoder() = default;

    Decoder (const Decoder&) = delete;
    Decoder& operator= (const Decoder&) = delete;

    /** Decodes a run of received bytes of any length. A line not yet ended stays
        in the buffer for the next call. Bad input is reported, never thrown.
        The outcomes of the run's lines go to the dispatcher together, in line
        order, before the call returns; sending to the dispatcher never waits. */
    void process_bytes (const std::uint8_t* bytes, std::size_t length);

    Dispatcher dispatcher;
    Statistics statistics;

private:
    void handleLine (std::uint8_t* line, std::size_t length);
    void sendMessage (dispatcher::DispatcherMessage&& message);
    void sendError (decode_error::DecodeError error);

    std::uint8_t line[lineBufferSize] = {};
    std::size_t fill = 0;
    std::vector<dispatcher::DispatcherMessage> pending;   // outcomes of the current run
};

/** A decoder behind its mutex, shared by everything that uses the connection. */
class SharedDecoder
{
public:
    /** Exclusive access for as long as the object lives. */
    class Access
    {
    public:
        Decoder* operator->() const noexcept   { return &decoder; }
        Decoder& operator*() const noexcept    { return decoder; }

    private:
        friend class SharedDecoder;
        Access (std::mutex& m, Decoder& d) : lock (m), decoder (d) {}

        std::unique_lock<std::mutex> lock;
        Decoder& decoder;
    };

    static std::shared_ptr<SharedDecoder> create()   { return std::make_shared<SharedDecoder>(); }

    Access lock()   { return Access (mutex, decoder); }

private:
    std::mutex mutex;
    Decoder decoder;
};

} // namespace vantor::decoder
