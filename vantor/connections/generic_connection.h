#pragma once

#include "vantor/connection_info.h"
#include "vantor/decoder.h"

#include <memory>
#include <optional>
#include <string>

/** What every transport offers the connection that owns it. */
namespace vantor::connections
{

class ReaderControl;

/** Whether a transport opened, and if not, why. */
struct OpenResult
{
    bool ok = false;
    std::string error;   // a sentence, when ok is false

    static OpenResult success()                       { return { true, {} }; }
    static OpenResult failure (std::string why)       { return { false, std::move (why) }; }

    explicit operator bool() const noexcept           { return ok; }
};

/** The sending end of an open transport's queue of command lines. Copies share
    the queue; lines sent after the reader that owns the queue has ended are
    refused. */
class LineSender
{
public:
    LineSender() = default;
    explicit LineSender (std::shared_ptr<ReaderControl> c) : control (std::move (c)) {}

    /** Queues one line (ending in a newline) for the module; never waits. False
        when the transport's reader has gone. */
    bool send (std::string line) const;

private:
    std::shared_ptr<ReaderControl> control;
};

/** One way of carrying the byte stream between the library and a module.

    A transport is made closed, with its connection's decoder (and through it
    the dispatcher thread) already running. open() starts one reader thread
    that feeds every received run of bytes to the decoder and writes the queued
    command lines; close() stops that thread and waits until it has let go of
    the port, socket or file, so the same port can be opened again at once.
    The same decoder serves every open.

    Not thread-safe: the owning connection calls every operation under its
    connection lock. */
class GenericConnection
{
public:
    virtual ~GenericConnection() = default;

    /** Opens the link and starts the reader. Refused while a reader still runs. */
    virtual OpenResult open() = 0;

    /** Stops the reader and releases the link; nothing when not open. */
    virtual void close() = 0;

    virtual connection_info::ConnectionInfo get_info() const = 0;
    virtual std::shared_ptr<decoder::SharedDecoder> get_decoder() const = 0;

    /** The sending end of the current (or last) reader's line queue; nothing
        before the first open, and never for a file. */
    virtual std::optional<LineSender> get_write_sender() const = 0;
};

/** Makes the transport of the description's kind. Throws std::system_error
    when the decoder's dispatcher thread cannot be started. */
std::unique_ptr<GenericConnection> makeTransport (const connection_info::ConnectionInfo& info);

} // namespace vantor::connections
