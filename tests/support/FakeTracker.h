#pragma once

// A hand tracker's server on 127.0.0.1 for the Leap Motion driver's tests and benchmark:
// a websocketpp server speaking the tracker's public WebSocket protocol (version 6) as one
// of its two servers does, with frames composed here as the protocol shapes them.
//
//   FakeTracker tracker;                          // the bridge, at /v6.json
//   vorlet::leap::setServiceAddress (tracker.uri());
//   ... build a LeapMotion device ...
//   tracker.waitForClients();
//   tracker.sendFrame ({ TrackerHand::straight() });
//
// The bridge sends a bare header and then frames at once, has no device events, and
// drops a connection to any other path without a close frame. The old service sends a
// header with its service version, a device event per attached device, frames only to a
// client that asked for background frames or the focus, and closes a connection to any
// other path with 1001.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorlet::test
{

/** One hand as the server reports it (millimetres, mm/s, unit vectors). */
struct TrackerHand
{
    int id = 1;
    std::string side = "right";
    std::array<float, 3> position { 0, 250, 0 }, velocity { 0, 0, 0 };
    std::array<float, 3> normal { 0, -1, 0 }, direction { 0, 0, -1 };
    float pinch = 0, grab = 0;
    std::array<std::array<std::array<float, 3>, 5>, 5> joints {};   // finger (thumb first), joint (carp to tip), xyz

    /** Flat, palm down; every finger straight ahead (flex 0). */
    static TrackerHand straight();
    /** Every joint bent by 90 degrees (flex 1). */
    static TrackerHand fist();
};

class FakeTracker
{
public:
    enum class Personality { bridge, oldService };

    struct Options
    {
        Personality personality = Personality::bridge;
        std::string path = "/v6.json";          // the one path served
        int version = 6;                        // in the header
        std::vector<std::string> devices { "LP00000000001" };   // the old service's attached devices
    };

    FakeTracker();
    explicit FakeTracker (Options options);
    ~FakeTracker();

    int getPort() const noexcept            { return port; }
    std::string uri() const                 { return uri (options.path); }
    std::string uri (const std::string& path) const;

    /** Stops serving (clients are dropped) and starts again on the same port. */
    void stop();
    void restart();

    /** Waits until that many clients got the header (false after the time). */
    bool waitForClients (int count = 1, int timeoutMs = 5000) const;
    int getNumClients() const;

    /** A frame of these hands (and their fingers) to every client that may have frames,
        shaped as the personality's frames; frame ids count up unless given. Returns
        the frame id. */
    long long sendFrame (const std::vector<TrackerHand>& hands, long long frameId = -1);
    void sendText (const std::string& text);
    void sendDeviceEvent (const std::string& serial, bool attached);

    /** The text of a frame, as the bridge or the old service would send it. */
    static std::string frameText (const std::vector<TrackerHand>& hands, long long frameId, Personality personality);

    /** Every text the clients sent, in order. */
    std::vector<std::string> getReceived() const;
    /** Waits until the clients sent that many texts in all. */
    bool waitForReceived (size_t count, int timeoutMs = 5000) const;
    /** The paths clients asked for, in order. */
    std::vector<std::string> getPaths() const;
    /** Waits until that many connections were asked for, on any path. */
    bool waitForConnections (size_t count, int timeoutMs = 5000) const;

    /** Called on the server's thread right before each frame text goes out (benchmark). */
    std::function<void()> beforeFrameSent;

private:
    struct Server;
    void start();

    Options options;
    int port = 0;
    long long nextFrameId = 1000;
    std::unique_ptr<Server> server;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> received, paths;
};

} // namespace vorlet::test
