/*
 * Runs a WebSocket server on its own thread and plays the service's side of the talk with JSON
 * texts and binary image messages. The constructor starts it and returns once a port is bound or
 * the wait runs out. The server's handlers keep the list of open connections and the record of
 * requests, which the test's calls read under the same lock. Scripted sends are composed on the
 * caller's thread and go through sendText or sendBinary to every connection open at that moment.
 * Sending needs a started server, so after stop() call restart() first.
 */
#include "support/FakeTrackingService.h"

#include "platform/HandTrackingMessages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <condition_variable>
#include <sstream>

namespace vorlet::test
{

namespace
{
    std::string number (float v)
    {
        // JSON has no NaN, so a missing value travels as null.
        if (std::isnan (v))
            return "null";
        std::ostringstream s;
        // Nine significant digits are enough for any float to read back as the same value; the
        // stream's default of six is not.
        s.precision (9);
        s << v;
        return s.str();
    }

    template <size_t N>
    std::string list (const std::array<float, N>& values)
    {
        std::string s = "[";
        for (size_t i = 0; i < N; ++i)
            s += (i > 0 ? "," : "") + number (values[i]);
        return s + "]";
    }

    // Polls every 2 ms and reports nothing, so a caller must check the condition again to tell
    // success from a timeout. A condition already met costs no sleep.
    void waitUntil (const std::function<bool()>& predicate, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! predicate() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

//==============================================================================
FakeHand FakeHand::straight()
{
    FakeHand h;
    // Finger f lies at x = 20f - 40 and its joints step 20 mm along -z, from 0 to -80, so all four
    // bones point the same way.
    for (int f = 0; f < 5; ++f)
        for (int j = 0; j < 5; ++j)
            h.joints[(size_t) f][(size_t) j] = { (float) (f * 20 - 40), 250.0f, (float) (-20 * j) };
    return h;
}

FakeHand FakeHand::fist()
{
    // A square in the y-z plane: every joint turns by a right angle.
    FakeHand h;
    for (int f = 0; f < 5; ++f)
    {
        // The bones run -z, -y, +z, +y, which brings the fifth joint back to the first.
        const float x = (float) (f * 20 - 40);
        h.joints[(size_t) f] = { { { x, 250, 0 }, { x, 250, -20 }, { x, 230, -20 }, { x, 230, 0 }, { x, 250, 0 } } };
    }
    return h;
}

std::string FakeHand::toJson() const
{
    // Nests as finger, joint, then x, y, z: five arrays of five triples, in the order of the
    // joints field.
    std::string digits = "[";
    for (size_t f = 0; f < 5; ++f)
    {
        digits += f > 0 ? ",[" : "[";
        for (size_t j = 0; j < 5; ++j)
            digits += (j > 0 ? "," : "") + list (joints[f][j]);
        digits += "]";
    }
    digits += "]";

    return "{\"type\":\"" + type + "\",\"pinch\":" + number (pinch) + ",\"grab\":" + number (grab)
         + ",\"palm\":{\"position\":" + list (position) + ",\"velocity\":" + list (velocity)
         + ",\"orientation\":" + list (orientation) + "},\"digits\":" + digits + "}";
}

//==============================================================================
FakeTrackingService::FakeTrackingService()
{
    start();
}

FakeTrackingService::~FakeTrackingService()
{
    stop();
}

void FakeTrackingService::start()
{
    vorlet::WebSocketServer::Options o;
    // Zero on the first start; later the port bound before, so a restarted service keeps its
    // address.
    o.port = port;
    o.bindAddress = "127.0.0.1";
    o.workerThreads = 2;
    o.maxMessageBytes = 64 * 1024 * 1024;
    server = std::make_unique<vorlet::WebSocketServer> (o);

    // The handlers are set before the thread runs the server, so the first connection already
    // finds them.
    server->onOpen = [this] (vorlet::WebSocketServer::ConnectionId id)
    {
        std::lock_guard<std::mutex> l (lock);
        clients.push_back (id);
    };
    server->onClose = [this] (vorlet::WebSocketServer::ConnectionId id, const std::string&, std::uint16_t)
    {
        std::lock_guard<std::mutex> l (lock);
        clients.erase (std::remove (clients.begin(), clients.end(), id), clients.end());
    };
    server->onMessage = [this] (vorlet::WebSocketServer::ConnectionId, const std::string& text, bool)
    {
        std::lock_guard<std::mutex> l (lock);
        requests.push_back (text);
    };

    // The thread uses the bare pointer, which holds because stop() joins the thread before it
    // resets the server.
    auto* s = server.get();
    thread = std::thread ([s] { s->run(); });
    waitUntil ([s] { return s->getBoundPort() > 0; }, 5000);
    port = server->getBoundPort();
}

void FakeTrackingService::stop()
{
    if (server == nullptr)
        return;
    // Stopping the server lets run() return, and only then can the join finish. The lock is taken
    // after that, since onClose needs it and could otherwise block the thread being joined.
    server->stop();
    if (thread.joinable())
        thread.join();
    server.reset();
    std::lock_guard<std::mutex> l (lock);
    // Drops ids that no close removed, so the next run starts with no clients. The requests are
    // kept, so counts go on across a restart.
    clients.clear();
}

void FakeTrackingService::restart()
{
    stop();
    start();
}

bool FakeTrackingService::waitForClients (int count, int timeoutMs) const
{
    // Each poll takes the lock only briefly inside getNumClients, which leaves onOpen free to add
    // the client being waited for.
    waitUntil ([&] { return getNumClients() >= count; }, timeoutMs);
    return getNumClients() >= count;
}

int FakeTrackingService::getNumClients() const
{
    std::lock_guard<std::mutex> l (lock);
    return (int) clients.size();
}

void FakeTrackingService::sendText (const std::string& text)
{
    // Sends from a copy, so the lock is not held during the sends and the handlers can go on. A
    // client may close in between and still be in the copy.
    std::vector<vorlet::WebSocketServer::ConnectionId> to;
    {
        std::lock_guard<std::mutex> l (lock);
        to = clients;
    }
    for (auto c : to)
        server->sendText (c, text);
}

void FakeTrackingService::sendBinary (const std::vector<uint8_t>& bytes)
{
    std::vector<vorlet::WebSocketServer::ConnectionId> to;
    {
        std::lock_guard<std::mutex> l (lock);
        to = clients;
    }
    for (auto c : to)
        server->sendBinary (c, bytes.data(), bytes.size());
}

void FakeTrackingService::sendTracking (const std::vector<FakeHand>& hands, long long frame)
{
    std::string text = "{\"kind\":\"tracking\",\"frame\":" + std::to_string (frame) + ",\"hands\":[";
    for (size_t i = 0; i < hands.size(); ++i)
        text += (i > 0 ? "," : "") + hands[i].toJson();
    sendText (text + "]}");
}

void FakeTrackingService::sendEvent (int type)
{
    sendText ("{\"kind\":\"event\",\"type\":" + std::to_string (type) + "}");
}

void FakeTrackingService::sendLog (int severity, long long timestamp, const std::string& message)
{
    // The message is pasted in unescaped; a quote or backslash must arrive already escaped. The
    // same holds for sendLogs and the serial in sendDevice.
    sendText ("{\"kind\":\"log\",\"severity\":" + std::to_string (severity) + ",\"timestamp\":" + std::to_string (timestamp)
              + ",\"message\":\"" + message + "\"}");
}

void FakeTrackingService::sendLogs (const std::vector<std::string>& messages)
{
    std::string text = "{\"kind\":\"logs\",\"entries\":[";
    // The index serves as the timestamp, so three messages carry 0, 1 and 2, which shows a reader
    // their order.
    for (size_t i = 0; i < messages.size(); ++i)
        text += (i > 0 ? "," : "") + std::string ("{\"severity\":1,\"timestamp\":") + std::to_string (i)
              + ",\"message\":\"" + messages[i] + "\"}";
    sendText (text + "]}");
}

void FakeTrackingService::sendDevice (int id, const std::string& serial)
{
    sendText ("{\"kind\":\"device\",\"id\":" + std::to_string (id) + ",\"serial\":\"" + serial + "\"}");
}

void FakeTrackingService::sendImages (uint32_t width, uint32_t height, uint32_t leftBpp, uint32_t rightBpp,
                                      uint8_t leftValue, uint8_t rightValue)
{
    // Widened before multiplying, so large sizes do not wrap at 32 bits. An image of 640 by 240
    // has 153600 pixels; at 2 bytes each, its buffer is 307200 bytes of one value.
    const size_t pixels = (size_t) width * height;
    sendBinary (vorlet::leap::writeServiceImages (width, height, leftBpp, rightBpp,
                                                  std::vector<uint8_t> (pixels * leftBpp, leftValue),
                                                  std::vector<uint8_t> (pixels * rightBpp, rightValue)));
}

std::vector<std::string> FakeTrackingService::getRequests() const
{
    std::lock_guard<std::mutex> l (lock);
    return requests;
}

int FakeTrackingService::countRequests (const std::string& kind) const
{
    int n = 0;
    // Finds the exact text "kind":"..." without spaces, and counts a request once even if it
    // occurs there twice.
    for (auto& r : getRequests())
        if (r.find ("\"kind\":\"" + kind + "\"") != std::string::npos)
            ++n;
    return n;
}

} // namespace vorlet::test
