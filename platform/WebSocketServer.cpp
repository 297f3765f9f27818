// websocketpp over standalone asio; compiled only here and in WebSocketClient.cpp.
#define ASIO_STANDALONE
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "platform/WebSocketByteOrder.h"
#include "platform/WebSocketServer.h"
#include "platform/Network.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlet
{

namespace
{
    using Server = websocketpp::server<websocketpp::config::asio>;
    using Handle = websocketpp::connection_hdl;

    std::string lowerCase (std::string s)
    {
        std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        return s;
    }
}

// State shared by the owner's threads and the workers. lock guards the two maps, nextId and the
// run flags; socket work goes through strands instead, acceptStrand for the listening socket and
// the connection's own for writes and closes.
struct WebSocketServer::Impl
{
    explicit Impl (Options o) : options (std::move (o)) {}

    Options options;
    Server server;

    // The listening socket is touched only here: the library's own accept loop starts
    // the next accept on the strand of the connection just accepted, which would race
    // with closing the socket from another worker thread.
    std::unique_ptr<asio::io_context::strand> acceptStrand;

    mutable std::mutex lock;
    std::condition_variable runEnded;
    // The two maps mirror each other and are changed together under lock. Handles are weak
    // pointers without an order of their own; owner_less orders them by owner, which stays the
    // same after the connection has expired.
    std::map<Handle, ConnectionId, std::owner_less<Handle>> idsByHandle;
    std::map<ConnectionId, Handle> handlesById;
    // Counts up from 1 and is not reset, so an id does not pass to a later connection and 0 can
    // mean unknown, as in findId().
    ConnectionId nextId = 1;
    // runCalled stays set after run() returns, which makes run() a one-time call; running falls
    // back to false in its finish step.
    bool stopRequested = false, running = false, runCalled = false;
    std::atomic<int> boundPort { -1 };

    bool findHandle (ConnectionId id, Handle& handle) const
    {
        std::lock_guard<std::mutex> l (lock);
        auto it = handlesById.find (id);
        if (it == handlesById.end())
            return false;
        handle = it->second;
        return true;
    }

    ConnectionId findId (const Handle& handle) const
    {
        std::lock_guard<std::mutex> l (lock);
        auto it = idsByHandle.find (handle);
        return it != idsByHandle.end() ? it->second : 0;
    }

    /** Runs `work` with the connection on that connection's own strand. A websocketpp
        connection is not safe to write to, or close, from another thread while its strand
        reads or ends it. False when the connection is no longer known. */
    template <typename Work>
    bool onStrand (const Handle& handle, Work&& work)
    {
        websocketpp::lib::error_code ec;
        auto con = server.get_con_from_hdl (handle, ec);
        if (ec || con == nullptr || con->get_strand() == nullptr)
            return false;

        // Held weakly: a connection that ends before its turn needs nothing more.
        std::weak_ptr<Server::connection_type> weak = con;
        asio::post (*con->get_strand(), [weak, work = std::forward<Work> (work)]
        {
            if (auto c = weak.lock())
                work (*c);
        });
        return true;
    }

    bool send (ConnectionId id, std::string payload, websocketpp::frame::opcode::value opcode)
    {
        Handle h;
        return findHandle (id, h)
            && onStrand (h, [payload = std::move (payload), opcode] (Server::connection_type& c) { c.send (payload, opcode); });
    }

    void closeNormally (const Handle& h)
    {
        onStrand (h, [] (Server::connection_type& c)
        {
            websocketpp::lib::error_code e;
            c.close (websocketpp::close::status::normal, "", e);
        });
    }

    /** On the accept strand: accepts the next connection while the server listens. */
    void acceptNext()
    {
        // This check ends the accept loop: stop_listening() makes the pending accept complete with
        // an error, its handler posts acceptNext() once more, and that call returns here.
        if (! server.is_listening())
            return;

        auto con = server.get_connection();
        if (con == nullptr)
            return;

        websocketpp::lib::error_code ec;
        // One accept is pending at a time, since the next one begins from this handler. Capturing
        // con keeps the connection alive until then.
        server.async_accept (con, [this, con] (const websocketpp::lib::error_code& e)
        {
            // On the accepted connection's strand, as in the library's loop.
            if (e)
                con->terminate (e);
            else
                con->start();

            asio::post (*acceptStrand, [this] { acceptNext(); });
        }, ec);

        if (ec)
            con->terminate (ec);
    }

    /** On the accept strand: no more connections, and a normal closure for every open one. */
    void closeEverything()
    {
        websocketpp::lib::error_code ec;
        server.stop_listening (ec);

        std::vector<Handle> open;
        {
            // Copied first so the lock is not held while the closes are posted; the close handler
            // takes the same lock on a worker thread. A connection that opens after this copy sees
            // stopRequested in the open handler and is closed there.
            std::lock_guard<std::mutex> l (lock);
            for (auto& entry : handlesById)
                open.push_back (entry.second);
        }

        for (auto& h : open)
            closeNormally (h);
    }
};

bool WebSocketServer::webPageOriginsRefused (const std::string& origin)
{
    const auto o = lowerCase (origin);
    if (o.empty())
        return true;
    if (o == "null")
        return false;
    return o.rfind ("http://", 0) != 0 && o.rfind ("https://", 0) != 0;
}

WebSocketServer::WebSocketServer (Options options)
    : impl (std::make_unique<Impl> (std::move (options)))
{
    settleWebSocketByteOrder();
    acceptOrigin = webPageOriginsRefused;

    auto& server = impl->server;
    server.clear_access_channels (websocketpp::log::alevel::all);
    server.clear_error_channels (websocketpp::log::elevel::all);

    websocketpp::lib::error_code ec;
    server.init_asio (ec);
    impl->acceptStrand = std::make_unique<asio::io_context::strand> (server.get_io_service());
    server.set_reuse_addr (true);
    server.set_max_message_size (impl->options.maxMessageBytes);
    server.set_max_http_body_size (impl->options.maxMessageBytes);
    server.set_close_handshake_timeout (1000);

    // Runs before the upgrade is answered. Returning false refuses it and the open handler is not
    // called, so a refused client gets no id and no onOpen.
    server.set_validate_handler ([this] (Handle h)
    {
        websocketpp::lib::error_code e;
        auto con = impl->server.get_con_from_hdl (h, e);
        if (e)
            return false;

        // Drops the query from this copy: "/?a=1" becomes "/" and passes, "/x?a=1" becomes "/x"
        // and gets a 404.
        auto resource = con->get_resource();
        if (auto q = resource.find ('?'); q != std::string::npos)
            resource.resize (q);

        if (resource != "/")
        {
            con->set_status (websocketpp::http::status_code::not_found);
            return false;
        }

        const auto origin = con->get_request_header ("Origin");
        if (acceptOrigin && ! acceptOrigin (origin))
        {
            con->set_status (websocketpp::http::status_code::forbidden);
            return false;
        }
        return true;
    });

    server.set_open_handler ([this] (Handle h)
    {
        ConnectionId id;
        bool stopping;
        {
            // Registered before onOpen so that the callback can already send to the id.
            // stopRequested is read under the same lock: either closeEverything() finds this
            // connection in the map, or stopping is true here.
            std::lock_guard<std::mutex> l (impl->lock);
            id = impl->nextId++;
            impl->idsByHandle[h] = id;
            impl->handlesById[id] = h;
            stopping = impl->stopRequested;
        }

        if (onOpen)
            onOpen (id);

        // (On the connection's strand already.)
        if (stopping)
        {
            websocketpp::lib::error_code e;
            impl->server.close (h, websocketpp::close::status::normal, "", e);
        }
    });

    server.set_close_handler ([this] (Handle h)
    {
        ConnectionId id = 0;
        {
            std::lock_guard<std::mutex> l (impl->lock);
            auto it = impl->idsByHandle.find (h);
            if (it == impl->idsByHandle.end())
                return;
            id = it->second;
            // Erased before onClose, so inside the callback the id is no longer counted as open
            // and sends to it return false.
            impl->handlesById.erase (id);
            impl->idsByHandle.erase (it);
        }

        std::string reason;
        std::uint16_t code = websocketpp::close::status::abnormal_close;
        websocketpp::lib::error_code e;
        if (auto con = impl->server.get_con_from_hdl (h, e); ! e)
        {
            reason = con->get_remote_close_reason();
            code = con->get_remote_close_code();
        }

        if (onClose)
            onClose (id, reason, code);
    });

    server.set_message_handler ([this] (Handle h, Server::message_ptr message)
    {
        const auto id = impl->findId (h);
        if (id == 0 || ! onMessage)
            return;

        onMessage (id, message->get_payload(), message->get_opcode() == websocketpp::frame::opcode::binary);
    });
}

WebSocketServer::~WebSocketServer()
{
    stop();
}

bool WebSocketServer::run()
{
    {
        // Claims the run under the lock: a stop() that came first is seen here, and one that comes
        // later sees running and waits.
        std::lock_guard<std::mutex> l (impl->lock);
        if (impl->runCalled || impl->stopRequested)
            return false;
        impl->runCalled = true;
        impl->running = true;
    }

    auto finish = [this] (bool result)
    {
        impl->boundPort = -1;
        {
            std::lock_guard<std::mutex> l (impl->lock);
            impl->running = false;
        }
        impl->runEnded.notify_all();
        return result;
    };

    auto& server = impl->server;
    const auto address = Network::loopbackOnly() ? std::string (Network::loopbackAddress) : impl->options.bindAddress;

    asio::error_code addressError;
    // make_address() parses numeric addresses and looks up no names, so "localhost" ends in the
    // error below.
    const auto ip = asio::ip::make_address (address, addressError);
    websocketpp::lib::error_code ec;

    if (addressError)
        ec = websocketpp::lib::error_code (addressError.value(), addressError.category());
    else
        server.listen (asio::ip::tcp::endpoint (ip, (unsigned short) impl->options.port), ec);

    if (ec)
    {
        std::cout << "WebSocket server: cannot listen on " << address << ":" << impl->options.port
                  << " (" << ec.message() << ")" << std::endl;
        return finish (false);
    }

    asio::error_code endpointError;
    // Asked from the socket because with port 0 the system has picked the number.
    impl->boundPort = (int) server.get_local_endpoint (endpointError).port();

    // Queued before the workers start: without any work, the io context's run() would return at
    // once.
    asio::post (*impl->acceptStrand, [this] { impl->acceptNext(); });

    int workers = impl->options.workerThreads;
    // hardware_concurrency() may return 0 when the count is unknown; max() turns both 0 and 1 into
    // 2.
    if (workers <= 0)
        workers = std::max (2, (int) std::thread::hardware_concurrency());

    auto serve = [&server]
    {
        try
        {
            server.run();
        }
        catch (const std::exception& e)
        {
            std::cout << "WebSocket server: " << e.what() << std::endl;
        }
    };

    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too: 4 workers mean 3 new threads, 1
    // means none.
    for (int i = 1; i < workers; ++i)
        threads.emplace_back (serve);

    serve();

    // Joined before finish(), so no worker is left when stop() sees running as false.
    for (auto& t : threads)
        t.join();

    return finish (true);
}

void WebSocketServer::stop()
{
    std::unique_lock<std::mutex> l (impl->lock);
    impl->stopRequested = true;
    if (! impl->running)
        return;

    // If run() has not reached its own post yet, this one waits in the queue until the workers
    // start. It then comes ahead of the first acceptNext(), which finds the server no longer
    // listening.
    asio::post (*impl->acceptStrand, [this] { impl->closeEverything(); });

    // Peers that do not answer the close keep run() going: after a grace period the
    // io context is stopped outright.
    if (! impl->runEnded.wait_for (l, std::chrono::milliseconds (1500), [this] { return ! impl->running; }))
    {
        impl->server.stop();
        impl->runEnded.wait (l, [this] { return ! impl->running; });
    }
}

int WebSocketServer::getBoundPort() const
{
    return impl->boundPort.load();
}

int WebSocketServer::getNumOpenConnections() const
{
    std::lock_guard<std::mutex> l (impl->lock);
    return (int) impl->handlesById.size();
}

bool WebSocketServer::sendText (ConnectionId connection, const std::string& text)
{
    return impl->send (connection, text, websocketpp::frame::opcode::text);
}

bool WebSocketServer::sendBinary (ConnectionId connection, const void* data, std::size_t size)
{
    // The bytes are copied before this returns, as the send itself happens later on the strand.
    return impl->send (connection, std::string (static_cast<const char*> (data), size), websocketpp::frame::opcode::binary);
}

void WebSocketServer::close (ConnectionId connection)
{
    Handle h;
    if (impl->findHandle (connection, h))
        impl->closeNormally (h);
}

} // namespace vorlet
