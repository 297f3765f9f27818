#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorlet
{

/** A WebSocket server (RFC 6455) on one TCP port and the route "/", on websocketpp over
    standalone asio. The owner sets the callbacks, then calls run() on a thread of its own;
    run() blocks until stop() and serves connections on that thread and on
    `workerThreads - 1` more.

    Callbacks run on the worker threads. Messages of one connection arrive one at a time,
    messages of different connections may arrive at the same time. onOpen and onClose
    come in pairs for every connection whose upgrade was accepted.

    Refused without a callback: upgrades to another path than "/", upgrades whose Origin
    header names a web page (acceptOrigin says no), and messages larger than
    maxMessageBytes (the connection is closed with 1009, "message too big").

    In loopback-only mode (vorlet::Network) the server listens on 127.0.0.1 whatever
    bindAddress says.
*/
class WebSocketServer
{
public:
    using ConnectionId = std::uint64_t;

    struct Options
    {
        int port = 8080;                          // 0 picks a free port (see getBoundPort)
        std::string bindAddress = "0.0.0.0";
        int workerThreads = 0;                    // 0: the hardware threads, at least 2
        std::size_t maxMessageBytes = 64 * 1024;
    };

    explicit WebSocketServer (Options options);
    ~WebSocketServer();

    std::function<void (ConnectionId)> onOpen;
    std::function<void (ConnectionId, const std::string& data, bool binary)> onMessage;
    std::function<void (ConnectionId, const std::string& reason, std::uint16_t code)> onClose;

    /** Decides on the Origin header of an upgrade request ("" when it has none). By default
        (webPageOriginsRefused) requests without an Origin are accepted and those from an
        http(s) page, or the opaque "null" origin of a local or sandboxed page, refused: a
        page in the user's browser must not drive the program. */
    std::function<bool (const std::string& origin)> acceptOrigin;

    static bool webPageOriginsRefused (const std::string& origin);

    /** Listens and serves until stop(). Returns false at once, after one log line, when the
        port cannot be listened on, or when stop() came first. Call it once. */
    bool run();

    /** Closes every open connection with a normal closure, stops listening and makes run()
        return (at the latest about a second later, for peers that do not answer the close).
        Any thread; before run() it makes run() return at once. */
    void stop();

    /** The port listened on, once run() is listening; -1 before and after. */
    int getBoundPort() const;

    /** Connections whose upgrade was accepted and that have not closed yet. */
    int getNumOpenConnections() const;

    /** Sends a text message to one connection; false when it is not open. Any thread: the
        message is handed to the connection's own strand, in order, and dropped there if the
        connection has ended by then. */
    bool sendText (ConnectionId connection, const std::string& text);

    /** Sends a binary message to one connection, as sendText does. */
    bool sendBinary (ConnectionId connection, const void* data, std::size_t size);

    /** Closes one connection with a normal closure (on the connection's strand). Any thread. */
    void close (ConnectionId connection);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace vorlet
