// websocketpp over standalone asio, as in platform/.
#define ASIO_STANDALONE
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "platform/WebSocketByteOrder.h"
#include "support/FakeTracker.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace vorlet::test
{

namespace
{
    using Endpoint = websocketpp::server<websocketpp::config::asio>;
    using Handle = websocketpp::connection_hdl;

    // The bridge prints every number with six decimals; the old service about six
    // significant digits, whole values bare.
    std::string number (float v, FakeTracker::Personality p)
    {
        // The longest float under "%f" has a sign, 39 digits, the point and six decimals, 47
        // characters in all, so 64 bytes hold any value. For example, 0.97 becomes "0.970000" for
        // the bridge and "0.97" for the old service.
        char text[64];
        std::snprintf (text, sizeof (text), p == FakeTracker::Personality::bridge ? "%f" : "%g", (double) v);
        return text;
    }

    std::string vector (const std::array<float, 3>& v, FakeTracker::Personality p)
    {
        return "[" + number (v[0], p) + "," + number (v[1], p) + "," + number (v[2], p) + "]";
    }

    std::array<float, 3> minus (const std::array<float, 3>& a, const std::array<float, 3>& b)
    {
        return { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    }
}

//==============================================================================
TrackerHand TrackerHand::straight()
{
    TrackerHand h;
    // Finger f lies at x = 20f - 40, so -40 to 40, and joint j at z = -20j, so 0 to -80. Each
    // finger's four bones are parallel, which leaves no angle between them.
    for (int f = 0; f < 5; ++f)
        for (int j = 0; j < 5; ++j)
            h.joints[(size_t) f][(size_t) j] = { (float) (f * 20 - 40), 250.0f, (float) (-20 * j) };
    return h;
}

TrackerHand TrackerHand::fist()
{
    // A square in the y-z plane: every joint turns by a right angle.
    TrackerHand h;
    for (int f = 0; f < 5; ++f)
    {
        // The bones run along -z, -y, +z and +y, so the fifth joint lands back on the first. Tests
        // that read a fist's pointables get a zero "direction" from frameText because of this.
        const float x = (float) (f * 20 - 40);
        h.joints[(size_t) f] = { { { x, 250, 0 }, { x, 250, -20 }, { x, 230, -20 }, { x, 230, 0 }, { x, 250, 0 } } };
    }
    return h;
}

// Builds the text from its arguments alone, without the server or the lock, so it can run on any
// thread. An empty hands list gives empty "hands" and "pointables" arrays.
std::string FakeTracker::frameText (const std::vector<TrackerHand>& hands, long long frameId, Personality p)
{
    const bool bridge = p == Personality::bridge;
    const std::string identity = bridge ? "[[1.000000,0.000000,0.000000],[0.000000,1.000000,0.000000],[0.000000,0.000000,1.000000]]"
                                        : "[[1,0,0],[0,1,0],[0,0,1]]";

    std::string text = "{\"currentFrameRate\":" + number (112.5f, p) + ",\"devices\":[],";
    if (! bridge)
        text += "\"gestures\":[],\"interactionBox\":{\"center\":[0,200,0],\"size\":[235.247,235.247,147.751]},"
                "\"r\":" + identity + ",\"s\":1,\"t\":[0,0,0],";
    text += "\"id\":" + std::to_string (frameId) + ",\"timestamp\":" + std::to_string (frameId * 8900) + ",\"hands\":[";

    // Fingers form one flat array beside "hands", not inside each hand, so they are gathered here
    // during the same loop and appended at the end. "handId" ties them back to their hand.
    std::string pointables;
    for (size_t i = 0; i < hands.size(); ++i)
    {
        const auto& h = hands[i];
        // The choice of separator yields a plain character pointer; the std::string after it is
        // what makes the + signs join text.
        text += (i > 0 ? ",{" : "{") + std::string ("\"id\":") + std::to_string (h.id) + ",\"type\":\"" + h.side + "\","
              + "\"confidence\":" + number (bridge ? 1.0f : 0.97f, p) + ",\"timeVisible\":" + number (2.5f, p)
              + ",\"palmPosition\":" + vector (h.position, p) + ",\"palmVelocity\":" + vector (h.velocity, p)
              + ",\"palmNormal\":" + vector (h.normal, p) + ",\"direction\":" + vector (h.direction, p)
              + ",\"palmWidth\":" + number (84.0f, p) + ",\"pinchStrength\":" + number (h.pinch, p)
              + ",\"grabStrength\":" + number (h.grab, p) + ",\"armBasis\":" + identity + ",\"armWidth\":" + number (58.0f, p)
              + ",\"elbow\":" + vector ({ h.position[0], h.position[1] - 40, h.position[2] + 280 }, p)
              + ",\"wrist\":" + vector ({ h.position[0], h.position[1] - 5, h.position[2] + 60 }, p);
        // The bridge's extra values follow from the hand: a pinch of 0 gives a distance of 60 and
        // a pinch of 1 gives 0, while a grab of 1 gives an angle of 3.
        if (bridge)
            text += ",\"grabAngle\":" + number (h.grab * 3.0f, p) + ",\"pinchDistance\":" + number (60.0f * (1.0f - h.pinch), p) + "}";
        else
            text += ",\"stabilizedPalmPosition\":" + vector (h.position, p) + ",\"sphereCenter\":" + vector (h.position, p)
                  + ",\"sphereRadius\":95,\"r\":" + identity + ",\"s\":1,\"t\":[0,0,0]}";

        for (int f = 0; f < 5; ++f)
        {
            const auto& j = h.joints[(size_t) f];
            // The span from first to last joint is sent at its full length, not scaled to 1: a
            // straight finger gives (0, 0, -80).
            const auto along = minus (j[4], j[0]);
            std::string bases = "[";
            // Five joints bound four bones, so there are four bases, each the identity whatever
            // the finger's pose.
            for (int b = 0; b < 4; ++b)
                bases += (b > 0 ? "," : "") + identity;
            bases += "]";

            // Finger ids are the hand's id times ten plus the finger, so hand 1 has 10 to 14 and
            // hand 2 has 20 to 24. They stay distinct as long as the hand ids do.
            pointables += (pointables.empty() ? "{" : ",{") + std::string ("\"id\":") + std::to_string (h.id * 10 + f)
                        + ",\"handId\":" + std::to_string (h.id) + ",\"type\":" + std::to_string (f) + ",\"extended\":true"
                        + ",\"direction\":" + vector (along, p) + ",\"carpPosition\":" + vector (j[0], p)
                        + ",\"mcpPosition\":" + vector (j[1], p) + ",\"pipPosition\":" + vector (j[2], p)
                        + ",\"dipPosition\":" + vector (j[3], p) + ",\"btipPosition\":" + vector (j[4], p)
                        + ",\"bases\":" + bases + ",\"length\":" + number (60.0f, p) + ",\"width\":" + number (17.0f, p);
            if (bridge)
                pointables += ",\"tipPosition\":" + vector (j[4], p) + "}";
            else
                // The old service's tip lies a little past the end of the distal bone.
                pointables += ",\"tipPosition\":" + vector ({ j[4][0], j[4][1], j[4][2] - 2.5f }, p)
                            + ",\"tipVelocity\":[0,0,0],\"stabilizedTipPosition\":" + vector (j[4], p)
                            + ",\"timeVisible\":2.5,\"tool\":false,\"touchZone\":\"none\",\"touchDistance\":0.5}";
        }
    }
    return text + "],\"pointables\":[" + pointables + "]}";
}

//==============================================================================
/** The endpoint and its thread; every send happens on that thread. */
struct FakeTracker::Server
{
    struct Client
    {
        // served marks a client whose path was accepted, and sendText goes by it; wantsFrames
        // decides who gets sendFrame. The bridge sets both on opening, the old service sets the
        // second when the client asks.
        bool served = false, wantsFrames = false;
    };

    Endpoint endpoint;
    std::thread thread;
    // A handle is a weak pointer with no order of its own; owner_less compares the owned block, so
    // a key still sorts the same after its connection is gone.
    std::map<Handle, Client, std::owner_less<Handle>> clients;   // the endpoint's thread
    int served = 0;                                             // under the tracker's lock
    bool runEnded = false;                                      // under the tracker's lock

    template <typename Fn>
    void post (Fn&& fn)
    {
        // Only queues the job and returns, so callers on the test's thread never touch the client
        // list themselves. What a job captures must outlive the call, which is why texts are
        // captured by copy.
        endpoint.get_io_service().post (std::forward<Fn> (fn));
    }

    void sendTo (Handle h, const std::string& text)
    {
        // Taking an error code keeps a send to a closing connection from throwing out of the
        // endpoint's thread; the failure is dropped.
        websocketpp::lib::error_code ec;
        endpoint.send (h, text, websocketpp::frame::opcode::text, ec);
    }
};

FakeTracker::FakeTracker() : FakeTracker (Options {}) {}

FakeTracker::FakeTracker (Options o) : options (std::move (o))
{
    start();
}

FakeTracker::~FakeTracker()
{
    stop();
}

std::string FakeTracker::uri (const std::string& path) const
{
    return "ws://127.0.0.1:" + std::to_string (port) + path;
}

void FakeTracker::start()
{
    vorlet::settleWebSocketByteOrder();
    server = std::make_unique<Server>();
    auto& s = *server;
    auto& e = s.endpoint;
    e.clear_access_channels (websocketpp::log::alevel::all);
    e.clear_error_channels (websocketpp::log::elevel::all);
    e.init_asio();
    // Lets restart() bind the same port while connections of the previous run still linger in the
    // system.
    e.set_reuse_addr (true);

    // The handlers hold plain references to this object and the server. They stay valid because
    // stop() joins the thread before it destroys the server.
    e.set_open_handler ([this, &s] (Handle h)
    {
        auto con = s.endpoint.get_con_from_hdl (h);
        const auto path = con->get_resource();
        {
            // The path is noted before it is checked, so getPaths and waitForConnections count
            // refused connections as well. The early return below keeps those out of the served
            // count.
            std::lock_guard<std::mutex> l (lock);
            paths.push_back (path);
        }
        changed.notify_all();

        websocketpp::lib::error_code ec;
        if (path != options.path)
        {
            if (options.personality == Personality::bridge)
                con->terminate (ec);
            else
                s.endpoint.close (h, websocketpp::close::status::going_away, "unsupported protocol version", ec);
            return;
        }

        auto& client = s.clients[h];
        client.served = true;
        if (options.personality == Personality::bridge)
        {
            client.wantsFrames = true;
            s.sendTo (h, "{\"version\":" + std::to_string (options.version) + "}");
        }
        else
        {
            s.sendTo (h, "{\"serviceVersion\":\"2.3.1+33747\",\"version\":" + std::to_string (options.version) + "}");
            for (auto& serial : options.devices)
                s.sendTo (h, "{\"event\":{\"state\":{\"attached\":true,\"id\":\"" + serial
                             + "\",\"streaming\":true,\"type\":\"peripheral\"},\"type\":\"deviceEvent\"}}");
        }

        {
            // Counted only after the header has been queued, so a frame sent once waitForClients
            // returns follows the header to this client.
            std::lock_guard<std::mutex> l (lock);
            ++s.served;
        }
        changed.notify_all();
    });

    e.set_close_handler ([this, &s] (Handle h)
    {
        auto it = s.clients.find (h);
        if (it == s.clients.end())
            return;
        s.clients.erase (it);
        {
            std::lock_guard<std::mutex> l (lock);
            --s.served;
        }
        changed.notify_all();
    });
    e.set_fail_handler ([&s] (Handle h) { s.clients.erase (h); });

    e.set_message_handler ([this, &s] (Handle h, Endpoint::message_ptr message)
    {
        const auto& text = message->get_payload();
        // The match is on the exact text, so added spaces or another key order would not count as
        // a request. Nothing takes the wish back: a later false is merely recorded.
        if (text == "{\"background\":true}" || text == "{\"focused\":true}")
            s.clients[h].wantsFrames = true;
        {
            std::lock_guard<std::mutex> l (lock);
            received.push_back (text);
        }
        changed.notify_all();
    });

    // The port is 0 on the first start, which lets the system pick a free one. It is read back
    // below, before the thread starts, so uri() is right once the constructor returns and
    // restart() listens on the same port.
    e.listen (asio::ip::tcp::endpoint (asio::ip::address::from_string ("127.0.0.1"), (unsigned short) port));
    e.start_accept();
    asio::error_code ec;
    port = e.get_local_endpoint (ec).port();
    s.thread = std::thread ([this, &s]
    {
        s.endpoint.run();
        {
            std::lock_guard<std::mutex> l (lock);
            s.runEnded = true;
        }
        changed.notify_all();
    });
}

void FakeTracker::stop()
{
    // A second stop, such as the destructor's after an explicit one, ends here.
    if (server == nullptr)
        return;

    // The service goes: it stops listening and its clients are dropped at once.
    auto& s = *server;
    s.post ([&s]
    {
        websocketpp::lib::error_code ec;
        s.endpoint.stop_listening (ec);
        // Terminating calls the close handler at once, which takes the client off the list.
        std::vector<Handle> open;
        // The handles are copied first because each terminate erases its entry from the map, which
        // would invalidate an iterator walking it.
        for (auto& c : s.clients)
            open.push_back (c.first);
        for (auto& h : open)
            if (auto con = s.endpoint.get_con_from_hdl (h, ec))
                con->terminate (ec);
        s.clients.clear();
    });

    // run() returns once nothing is left to do; a connection caught in its handshake
    // may keep it going, and is cut off with the rest.
    {
        // The wait gives up the lock while it sleeps, and this block ends before the join: the
        // thread needs the lock to set runEnded, so joining with it held could hang for ever.
        std::unique_lock<std::mutex> l (lock);
        if (! changed.wait_for (l, std::chrono::seconds (2), [&s] { return s.runEnded; }))
            s.endpoint.stop();
    }
    s.thread.join();

    // The waiting methods read server under this lock, so it is cleared under it too. The received
    // texts, the paths and the frame counter are kept, and so run on across a restart.
    std::lock_guard<std::mutex> l (lock);
    server.reset();
    changed.notify_all();
}

void FakeTracker::restart()
{
    stop();
    start();
}

bool FakeTracker::waitForClients (int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    // The result is the condition's last value, so it is false on a timeout. Between stop() and
    // start() there is no server, which counts as no clients.
    return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return server != nullptr && server->served >= count; });
}

int FakeTracker::getNumClients() const
{
    std::lock_guard<std::mutex> l (lock);
    return server != nullptr ? server->served : 0;
}

void FakeTracker::sendText (const std::string& text)
{
    // Needs a running server, so it must not be called after stop() without a restart. The text
    // reaches every served client, even one that has not asked for frames.
    auto& s = *server;
    s.post ([&s, text]
    {
        for (auto& c : s.clients)
            if (c.second.served)
                s.sendTo (c.first, text);
    });
}

long long FakeTracker::sendFrame (const std::vector<TrackerHand>& hands, long long frameId)
{
    // Any negative id takes the counter, which starts at 1000; a given id leaves the counter where
    // it was.
    const auto id = frameId >= 0 ? frameId : nextFrameId++;
    // Composed on the caller's thread, so the time from beforeFrameSent onwards covers the sending
    // and not the building of the text. The hook runs once per frame, however many clients there
    // are.
    const auto text = frameText (hands, id, options.personality);
    auto& s = *server;
    s.post ([this, &s, text]
    {
        if (beforeFrameSent)
            beforeFrameSent();
        for (auto& c : s.clients)
            if (c.second.wantsFrames)
                s.sendTo (c.first, text);
    });
    return id;
}

void FakeTracker::sendDeviceEvent (const std::string& serial, bool attached)
{
    // "streaming" follows "attached". The serial goes into the JSON unescaped, so it must hold no
    // quotes or backslashes.
    const std::string flag = attached ? "true" : "false";
    sendText ("{\"event\":{\"state\":{\"attached\":" + flag + ",\"id\":\"" + serial + "\",\"streaming\":" + flag
              + ",\"type\":\"peripheral\"},\"type\":\"deviceEvent\"}}");
}

std::vector<std::string> FakeTracker::getReceived() const
{
    std::lock_guard<std::mutex> l (lock);
    return received;
}

bool FakeTracker::waitForReceived (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    // The count covers all texts since construction, not those since the call: to wait for one
    // more, pass the present size plus one.
    return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
}

std::vector<std::string> FakeTracker::getPaths() const
{
    std::lock_guard<std::mutex> l (lock);
    return paths;
}

bool FakeTracker::waitForConnections (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return paths.size() >= count; });
}

} // namespace vorlet::test
