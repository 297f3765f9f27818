#pragma once

// A hand-tracking service on 127.0.0.1 for the Leap Motion driver's tests: a WebSocket
// server speaking docs/hand-tracking-service.md that sends what a test scripts (hands,
// image pairs, log lines, device and other events) and records what the program asks.
//
//   FakeTrackingService service;
//   vorlet::leap::setServiceAddress (service.uri());
//   ... build a LeapMotion device ...
//   service.waitForClient();
//   service.sendTracking ({ FakeHand::straight() });

#include "platform/WebSocketServer.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorlet::test
{

/** One hand as the service reports it. */
struct FakeHand
{
    std::string type = "left";
    std::array<float, 3> position { 0, 250, 0 }, velocity { 0, 0, 0 };
    std::array<float, 4> orientation { 0, 0, 0, 1 };   // x, y, z, w
    float pinch = 0, grab = 0;
    std::array<std::array<std::array<float, 3>, 5>, 5> joints {};   // finger, joint, xyz

    /** Every finger straight ahead (flex 0). */
    static FakeHand straight();
    /** Every joint bent by 90 degrees (flex 1). */
    static FakeHand fist();

    std::string toJson() const;
};

class FakeTrackingService
{
public:
    FakeTrackingService();
    ~FakeTrackingService();

    int getPort() const noexcept     { return port; }
    std::string uri() const          { return "ws://127.0.0.1:" + std::to_string (port) + "/"; }

    /** Stops serving (clients are closed) and starts again on the same port. */
    void stop();
    void restart();

    bool waitForClients (int count = 1, int timeoutMs = 5000) const;
    int getNumClients() const;

    void sendText (const std::string& text);
    void sendBinary (const std::vector<uint8_t>& bytes);

    void sendTracking (const std::vector<FakeHand>& hands, long long frame = 0);
    void sendEvent (int type);
    void sendLog (int severity, long long timestamp, const std::string& message);
    void sendLogs (const std::vector<std::string>& messages);
    void sendDevice (int id, const std::string& serial);
    void sendImages (uint32_t width, uint32_t height, uint32_t leftBpp, uint32_t rightBpp, uint8_t leftValue, uint8_t rightValue);

    /** Every text the program sent, in order. */
    std::vector<std::string> getRequests() const;
    /** How many of them have that "kind". */
    int countRequests (const std::string& kind) const;

private:
    void start();

    int port = 0;
    std::unique_ptr<vorlet::WebSocketServer> server;
    std::thread thread;
    mutable std::mutex lock;
    std::vector<vorlet::WebSocketServer::ConnectionId> clients;
    std::vector<std::string> requests;
};

} // namespace vorlet::test
