#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlet
{

/** One WebSocket client connection (websocketpp over standalone asio) with a thread of its
    own. connect() starts connecting and returns; the callbacks then run on the client's
    thread: onOpen once the upgrade succeeded, onMessage per message, and onClose exactly
    once per connect() that was started, whether the connection closed, was lost or never
    opened (code 1006 then).

    Set the callbacks before connect(). disconnect() (and the destructor) closes the
    connection and waits for the thread; call it from any thread but the client's own.
*/
class WebSocketClient
{
public:
    WebSocketClient();
    ~WebSocketClient();

    std::function<void()> onOpen;
    std::function<void (const std::string& data, bool binary)> onMessage;
    std::function<void (std::uint16_t code, const std::string& reason)> onClose;

    /** Starts connecting to a ws:// URI, with extra request headers. Ends a previous
        connection first. False (and no onClose) for a URI that does not parse. */
    bool connect (const std::string& uri,
                  const std::vector<std::pair<std::string, std::string>>& headers = {},
                  std::size_t maxMessageBytes = 64 * 1024 * 1024);

    /** Closes with a normal closure (a second later, drops the link) and waits for the thread. */
    void disconnect();

    bool isOpen() const;

    /** Waits until the connection is open (true) or has ended or the time passed (false). */
    bool waitUntilOpen (int timeoutMs) const;

    /** Sends a message; false when the connection is not open. Any thread: the message is
        handed to the client's thread, in order, and dropped there if the connection has
        ended by then. */
    bool sendText (const std::string& text);
    bool sendBinary (const void* data, std::size_t size);

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
};

} // namespace vorlet
