#include "support/TestSupport.h"

#include "platform/WebSocketClient.h"
#include "platform/WebSocketServer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace vorlet;
using namespace vorlet::test;

// Several worker threads accept, serve and close connections while stop() comes from
// another thread in the middle of new connections arriving: every connection that opened
// is closed, run() returns and nothing is touched by two threads at once (run it under
// TSan too).
TEST (WebSocketServerTest, StoppingWhileClientsConnectClosesEverythingAndEndsRun)
{
    WebSocketServer::Options options;
    options.port = 0;
    options.bindAddress = "127.0.0.1";
    options.workerThreads = 4;
    WebSocketServer server (options);

    std::mutex lock;
    std::vector<std::string> received;
    std::atomic<int> opened { 0 }, closed { 0 };
    server.onOpen = [&] (WebSocketServer::ConnectionId) { ++opened; };
    server.onClose = [&] (WebSocketServer::ConnectionId, const std::string&, std::uint16_t) { ++closed; };
    server.onMessage = [&] (WebSocketServer::ConnectionId, const std::string& text, bool)
    {
        std::lock_guard<std::mutex> l (lock);
        received.push_back (text);
    };

    std::thread serving ([&] { EXPECT_TRUE (server.run()); });
    ASSERT_TRUE (waitFor ([&] { return server.getBoundPort() > 0; }, 10000));
    const auto uri = "ws://127.0.0.1:" + std::to_string (server.getBoundPort()) + "/";

    std::vector<std::unique_ptr<WebSocketClient>> clients;
    for (int i = 0; i < 4; ++i)
    {
        clients.push_back (std::make_unique<WebSocketClient>());
        ASSERT_TRUE (clients.back()->connect (uri));
        ASSERT_TRUE (clients.back()->waitUntilOpen (10000)) << i;
        ASSERT_TRUE (clients.back()->sendText ("hello " + std::to_string (i)));
    }
    ASSERT_TRUE (waitFor ([&] { std::lock_guard<std::mutex> l (lock); return received.size() == 4; }, 10000));
    EXPECT_EQ (server.getNumOpenConnections(), 4);

    // More clients keep arriving while the server stops.
    std::atomic<bool> keepConnecting { true };
    std::thread latecomers ([&]
    {
        std::vector<std::unique_ptr<WebSocketClient>> late;
        while (keepConnecting && late.size() < 50)
        {
            late.push_back (std::make_unique<WebSocketClient>());
            late.back()->connect (uri);
            late.back()->waitUntilOpen (200);
        }
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    server.stop();
    keepConnecting = false;
    latecomers.join();
    serving.join();   // run() has returned

    EXPECT_EQ (server.getNumOpenConnections(), 0);
    EXPECT_EQ (opened.load(), closed.load()) << "every open connection was closed";
    EXPECT_EQ (server.getBoundPort(), -1);
    for (auto& c : clients)
        EXPECT_TRUE (waitFor ([&] { return ! c->isOpen(); }, 10000));
}
