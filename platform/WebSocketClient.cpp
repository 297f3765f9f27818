// websocketpp over standalone asio; compiled only here and in WebSocketServer.cpp.
#define ASIO_STANDALONE
#include <websocketpp/config/asio_no_tls_client.hpp>
#include <websocketpp/client.hpp>

#include "platform/WebSocketByteOrder.h"
#include "platform/WebSocketClient.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

namespace vorlet
{

namespace
{
    using Client = websocketpp::client<websocketpp::config::asio_client>;
    using Handle = websocketpp::connection_hdl;
}

// State of one connect() call: its endpoint, thread and flags. disconnect() joins the thread
// before letting go of it, which is what lets handlers posted to the io context use plain pointers
// to it.
struct WebSocketClient::Impl
{
    Client client;
    Handle handle;
    std::thread thread;

    mutable std::mutex lock;
    mutable std::condition_variable stateChanged;
    // Both false while connecting, open alone after the upgrade, ended alone afterwards. Guarded
    // by lock.
    bool open = false, ended = false;

    /** Sends on the client's own thread. A websocketpp connection is not safe to write
        to from another thread while its thread reads, closes or ends it, so the message
        goes through the io context; messages keep their order there. False when the
        connection is not open (a message posted as it ends is dropped). */
    bool post (std::string payload, websocketpp::frame::opcode::value opcode)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            if (! open)
                return false;
        }

        asio::post (client.get_io_service(), [this, payload = std::move (payload), opcode]
        {
            // The error code overload keeps a send on a connection that ended since the check from
            // throwing out of run(), which would end the thread.
            websocketpp::lib::error_code ec;
            client.send (handle, payload, opcode, ec);
        });
        return true;
    }

    void setState (bool isOpen, bool hasEnded)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            open = isOpen;
            ended = hasEnded;
        }
        stateChanged.notify_all();
    }
};

WebSocketClient::WebSocketClient() = default;

WebSocketClient::~WebSocketClient()
{
    disconnect();
}

bool WebSocketClient::connect (const std::string& uri,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               std::size_t maxMessageBytes)
{
    // Joins the previous thread first, so callbacks of the old and the new connection never
    // overlap.
    disconnect();
    settleWebSocketByteOrder();

    auto state = std::make_shared<Impl>();
    auto& client = state->client;
    client.clear_access_channels (websocketpp::log::alevel::all);
    client.clear_error_channels (websocketpp::log::elevel::all);

    websocketpp::lib::error_code ec;
    client.init_asio (ec);
    if (ec)
        return false;

    client.set_max_message_size (maxMessageBytes);
    client.set_close_handshake_timeout (1000);

    // The callbacks hold the state weakly: it belongs to this object.
    std::weak_ptr<Impl> weak = state;
    // Held through a pointer because reportEnd is copied into two handlers and a once_flag cannot
    // be copied. A new flag per connect() lets the next connection report its own end.
    auto closed = std::make_shared<std::once_flag>();

    auto reportEnd = [this, weak, closed] (Handle h)
    {
        auto s = weak.lock();
        if (s == nullptr)
            return;

        // 1006 with an empty reason stands unless the peer's close frame carried a code.
        std::uint16_t code = websocketpp::close::status::abnormal_close;
        std::string reason;
        websocketpp::lib::error_code e;
        if (auto con = s->client.get_con_from_hdl (h, e); ! e && con->get_remote_close_code() != websocketpp::close::status::no_status)
        {
            code = con->get_remote_close_code();
            reason = con->get_remote_close_reason();
        }

        std::call_once (*closed, [&]
        {
            // Set before the callback, so a waiting disconnect() wakes here already; its join
            // still lets onClose finish.
            s->setState (false, true);
            if (onClose)
                onClose (code, reason);
        });
    };

    client.set_open_handler ([this, weak] (Handle)
    {
        if (auto s = weak.lock())
            s->setState (true, false);
        if (onOpen)
            onOpen();
    });

    client.set_message_handler ([this] (Handle, Client::message_ptr message)
    {
        if (onMessage)
            onMessage (message->get_payload(), message->get_opcode() == websocketpp::frame::opcode::binary);
    });

    client.set_close_handler (reportEnd);
    client.set_fail_handler (reportEnd);

    auto con = client.get_connection (uri, ec);
    if (ec)
        return false;

    for (auto& h : headers)
        con->append_header (h.first, h.second);

    state->handle = con->get_handle();
    // Queues the attempt, which makes progress once run() is called below. Starting the thread
    // before this line could let run() return at once for want of work.
    client.connect (con);

    state->thread = std::thread ([&client]
    {
        try
        {
            client.run();
        }
        catch (const std::exception& e)
        {
            std::cout << "WebSocket client: " << e.what() << std::endl;
        }
    });

    impl = std::move (state);
    return true;
}

void WebSocketClient::disconnect()
{
    // Taking the state out of impl first makes isOpen() and the send methods answer false from
    // here on, and a second call return at once.
    auto state = std::move (impl);
    if (state == nullptr)
        return;

    // Closed on the client's thread, like every other write (see Impl::post). When the
    // thread has already ended, the connection has too.
    asio::post (state->client.get_io_service(), [s = state.get()]
    {
        websocketpp::lib::error_code ec;
        s->client.close (s->handle, websocketpp::close::status::normal, "", ec);
    });

    {
        std::unique_lock<std::mutex> l (state->lock);
        // 1500 ms leaves room for the 1000 ms close handshake timeout set in connect(): a peer
        // that does not answer the close is dropped by the library after about 1000 ms, which
        // wakes this wait before stop() is needed.
        if (! state->stateChanged.wait_for (l, std::chrono::milliseconds (1500), [&] { return state->ended; }))
        {
            l.unlock();
            state->client.stop();
        }
    }

    if (state->thread.joinable())
        state->thread.join();
}

bool WebSocketClient::isOpen() const
{
    auto state = impl;
    if (state == nullptr)
        return false;

    std::lock_guard<std::mutex> l (state->lock);
    return state->open;
}

bool WebSocketClient::waitUntilOpen (int timeoutMs) const
{
    auto state = impl;
    if (state == nullptr)
        return false;

    std::unique_lock<std::mutex> l (state->lock);
    // Watching ended too lets a refused connection return early: with timeoutMs 5000 and a refusal
    // after 20 ms, the wait lasts about 20 ms. On the client's own thread it would hold up the
    // very handler it waits for.
    state->stateChanged.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return state->open || state->ended; });
    return state->open;
}

bool WebSocketClient::sendText (const std::string& text)
{
    auto state = impl;
    return state != nullptr && state->post (text, websocketpp::frame::opcode::text);
}

bool WebSocketClient::sendBinary (const void* data, std::size_t size)
{
    // Copied into a string because the send happens later on the client's thread, when the
    // caller's buffer may be gone.
    auto state = impl;
    return state != nullptr
        && state->post (std::string (static_cast<const char*> (data), size), websocketpp::frame::opcode::binary);
}

} // namespace vorlet
