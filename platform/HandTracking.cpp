/*
 * Connects callers of the LEAP_* interface to a hand tracking service over WebSocket, and chooses
 * which service that is. currentBackend() hands out a shared backend; its createConnection() makes
 * a Link, whose own thread starts with openConnection(). Messages arrive on the WebSocket client's
 * thread, become events in a queue under `lock`, and leave it through pollConnection(); commands
 * go the other way through send(). Closing a connection stops its thread for good. Destroy it only
 * when no poll is running and none of its device handles will be queried again.
 */
#include "platform/HandTracking.h"
#include "platform/HandTrackingProtocol.h"
#include "platform/WebSocketClient.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace vorlet::leap
{

namespace
{
    //==========================================================================
    class NoService : public HandTrackingBackend
    {
    public:
        // Clears the caller's handle as well as failing, so no stray pointer is left in it. The
        // calls below ignore their arguments, null or not.
        eLeapRS createConnection (LEAP_CONNECTION* c) override              { if (c != nullptr) *c = nullptr; return eLeapRS_NotAvailable; }
        eLeapRS openConnection (LEAP_CONNECTION) override                   { return eLeapRS_NotAvailable; }
        eLeapRS pollConnection (LEAP_CONNECTION, uint32_t, LEAP_CONNECTION_MESSAGE*) override { return eLeapRS_NotConnected; }
        eLeapRS setTrackingMode (LEAP_CONNECTION, uint32_t) override        { return eLeapRS_NotConnected; }
        eLeapRS setPolicyFlags (LEAP_CONNECTION, uint64_t, uint64_t) override { return eLeapRS_NotConnected; }
        eLeapRS openDevice (LEAP_DEVICE_REF, LEAP_DEVICE*) override          { return eLeapRS_NotConnected; }
        eLeapRS getDeviceInfo (LEAP_DEVICE, LEAP_DEVICE_INFO*) override      { return eLeapRS_NotConnected; }
        void closeDevice (LEAP_DEVICE) override {}
        void closeConnection (LEAP_CONNECTION) override {}
        void destroyConnection (LEAP_CONNECTION) override {}
    };

    // The one policy bit that leads to a command; setPolicyFlags() answers eLeapRS_NotAvailable
    // when any other bit is named.
    constexpr uint64_t policyBackgroundFrames = 0x00000001;
    constexpr uint32_t trackingModeHeadMounted = 1;
    constexpr int minimumVersion = 6;
    constexpr int maxDropsLogged = 20;

    //==========================================================================
    /** One event handed to the poller, owning what its records point to. */
    struct LinkEvent
    {
        int32_t type = eLeapEventType_None;
        // For a frame, tracking.pHands points into this vector. Events therefore travel by
        // unique_ptr and are not copied: a copy's pHands would still point into the original.
        std::vector<LEAP_HAND> hands;
        LEAP_TRACKING_EVENT tracking;
        LEAP_DEVICE_EVENT device;

        // Lends pointers into this event, so the message is good only while the event lives.
        // Connection and ConnectionLost have no record, and their pointer stays null.
        void fill (LEAP_CONNECTION_MESSAGE& m) const
        {
            m.type = type;
            m.pointer = nullptr;
            m.device_id = device.device.id;
            if (type == eLeapEventType_Tracking)
                m.tracking_event = &tracking;
            else if (type == eLeapEventType_Device || type == eLeapEventType_DeviceLost)
                m.device_event = &device;
        }
    };

    //==========================================================================
    /** One connection to the tracker's server: a thread that connects the WebSocket
        client and reconnects retryDelay after every loss, the reading of what arrives
        (on the client's thread) and a queue of events that poll() waits on.

        A connection counts as made once the server's header names version 6 or later:
        that is the Connection event, and the poller then tells the server that this
        client wants frames in the background and has the focus (the server forgets both
        with every connection). Devices come from the server's device events; a server
        that sends none (the bridge) gets one device for the first frame. */
    struct Link
    {
        static constexpr size_t maxQueued = 1024;

        Link (std::string u, TrackerLinkOptions o) : uri (std::move (u)), options (std::move (o)) {}

        ~Link()
        {
            close();
        }

        // A second call finds the thread joinable and does nothing. Nothing resets `closed`, so a
        // link that was closed cannot be opened again.
        void open()
        {
            std::lock_guard<std::mutex> l (lock);
            if (thread.joinable() || closed)
                return;
            thread = std::thread ([this] { run(); });
        }

        void close()
        {
            {
                // Set under the lock, so that a waiter cannot test `closed`, miss the notification
                // and then sleep on. The lock is released before the join because run() needs it
                // to see the flag.
                std::lock_guard<std::mutex> l (lock);
                closed = true;
            }
            changed.notify_all();
            // The thread cannot join itself, hence the comparison of ids. After the first join it
            // is no longer joinable, which makes a second close() harmless, such as the
            // destructor's after closeConnection().
            if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
                thread.join();
        }

        //======================================================================
        void run()
        {
            // Set once, before the first connect(), and kept for all later attempts. They capture
            // `this`, so the link must stay at its address.
            client.onOpen = [this] { opened(); };
            client.onMessage = [this] (const std::string& data, bool binary) { received (data, binary); };
            client.onClose = [this] (std::uint16_t code, const std::string& reason) { ended (code, reason); };

            for (;;)
            {
                {
                    std::lock_guard<std::mutex> l (lock);
                    if (closed)
                        break;
                    // Must come before connect(): a fast failure can set `finished` from the
                    // client's thread at once, and clearing it afterwards would lose that and
                    // leave the wait below without an end.
                    finished = false;
                }

                bool started;
                {
                    std::lock_guard<std::mutex> l (clientLock);
                    // Larger than the reader takes, so that it can drop an oversized
                    // message with a log line instead of the link closing over it.
                    started = client.connect (uri, {}, 16 * 1024 * 1024);
                }

                if (! started)
                {
                    logOnce ("\"" + uri + "\" is not a WebSocket address the link can use");
                }
                else
                {
                    std::unique_lock<std::mutex> l (lock);
                    // Returns at once if ended() has already run. push() notifies the same
                    // condition variable for each queued event, so the predicate is what tells the
                    // end of the connection from ordinary traffic.
                    changed.wait (l, [this] { return finished || closed; });
                }

                {
                    std::lock_guard<std::mutex> l (clientLock);
                    // Also closes a link that is still up: after close(), or when received() set
                    // `finished` because the server's version is too old.
                    client.disconnect();
                }

                // The pause before the next attempt, cut short by close().
                std::unique_lock<std::mutex> l (lock);
                // Tests `closed` alone: `finished` is normally still true here and would end the
                // pause at once, making the retries a busy loop.
                changed.wait_for (l, options.retryDelay, [this] { return closed; });
            }
        }

        // The client's thread, from here to ended().
        void opened()
        {
            // An open socket gives the poller no event yet; that waits for the header. Everything
            // known about the last connection is reset, but events still in the queue stay for the
            // poller to read.
            std::lock_guard<std::mutex> l (lock);
            connectedToServer = true;
            headerSeen = up = deviceEventsSeen = refused = false;
            dropsLogged = 0;
            devices.clear();
        }

        // Runs for attempts that never opened as well as for lost links. The flags tell how far
        // the attempt came, and that picks the log line; only a connection that was up gives the
        // poller a ConnectionLost event.
        void ended (std::uint16_t code, const std::string& reason)
        {
            bool wasUp, wasOpen, wasRefused, closing;
            {
                // Copies the flags before clearing them, so that the logging and push() below can
                // run without the lock. push() takes it again, and a std::mutex locked twice by
                // one thread would deadlock.
                std::lock_guard<std::mutex> l (lock);
                closing = closed;
                wasUp = up;
                wasOpen = connectedToServer;
                wasRefused = refused;
                up = connectedToServer = false;
                finished = true;
                devices.clear();
            }

            if (wasUp)
            {
                // A link ended by close() is no loss worth a log line.
                if (! closing)
                    log ("connection to " + uri + " lost; trying again every second");
                // Lets the next outage be logged even when its text equals the last line logged
                // before this connection was made.
                forgetLogged();
                push (simpleEvent (eLeapEventType_ConnectionLost));
            }
            else if (wasRefused)
            {
                // Logged when the header came.
            }
            else if (! wasOpen)
            {
                logOnce ("no tracking service at " + uri + " (is it running?); trying again every second");
            }
            else if (code == 1001)
            {
                // The old service's answer to a protocol version it does not speak.
                logOnce ("the tracking service at " + uri + " refused the protocol version asked for");
            }
            else
            {
                logOnce ("the tracking service at " + uri + " closed the link before it said its protocol version (code "
                         + std::to_string (code) + (reason.empty() ? "" : ", " + reason.substr (0, 80)) + ")");
            }
            // In the branches without push() nothing has woken run() yet, and it waits for
            // `finished`.
            changed.notify_all();
        }

        // Parses one message and turns it into events. The header must come first; after it,
        // device messages and frames count. Each path that goes on to log or push releases `lock`
        // before it does so.
        void received (const std::string& data, bool binary)
        {
            if (binary)
            {
                dropped ("a binary message");
                return;
            }

            // An empty result means success. `message` is reused from call to call and parsed
            // without the lock, so a long frame does not hold up the poller.
            const auto problem = readTrackerText (data.data(), data.size(), message);
            if (! problem.empty())
            {
                dropped (problem);
                return;
            }

            using Kind = TrackerMessage::Kind;
            std::unique_lock<std::mutex> l (lock);

            if (message.kind == Kind::header)
            {
                // Only the first header of a connection counts; a repeated one would otherwise
                // give a second Connection event.
                if (headerSeen)
                    return;
                headerSeen = true;

                // Version 5 is refused, 6 is accepted. `refused` tells ended() that the reason is
                // already logged, and `finished` makes run() disconnect, pause and try again.
                if (message.version < minimumVersion)
                {
                    // Older versions have no hand side, joints, pinch or grab.
                    finished = refused = true;
                    l.unlock();
                    logOnce ("the tracking service at " + uri + " speaks protocol version " + std::to_string (message.version)
                             + "; version " + std::to_string (minimumVersion) + " or later is needed");
                    changed.notify_all();
                    return;
                }

                // Set before the Connection event is queued. From here on device messages and
                // frames are let through, and ended() will report a loss.
                up = true;
                l.unlock();
                log ("connected to the tracking service at " + uri
                     + (message.serviceVersion.empty() ? "" : " (service " + message.serviceVersion + ")"));
                forgetLogged();
                push (simpleEvent (eLeapEventType_Connection));
                return;
            }

            // Some services send frames before their header: nothing counts until it came.
            if (! up)
                return;

            if (message.kind == Kind::device)
            {
                // Even a message about a detached device ends the guessing of devices from frames
                // for the rest of this connection.
                deviceEventsSeen = true;
                auto known = findDevice (message.deviceId);
                // Only changes become events. A device reported attached twice, or detached while
                // unknown, matches neither branch and is passed over.
                if (message.attached && known == 0)
                {
                    const auto id = addDevice (message.deviceId);
                    l.unlock();
                    push (deviceEvent (eLeapEventType_Device, id));
                }
                else if (! message.attached && known != 0)
                {
                    // Erased before the event is queued: when the poller reads DeviceLost,
                    // openDevice() and getDeviceInfo() already refuse this id.
                    devices.erase (known);
                    l.unlock();
                    push (deviceEvent (eLeapEventType_DeviceLost, known));
                }
                return;
            }

            if (message.kind != Kind::frame || message.isIdleFrame())
                return;

            // True at most once per connection: the first non-idle frame adds a device with an
            // empty serial, so `devices` is not empty for the second. The Device event is queued
            // ahead of the frame it was inferred from.
            const bool inferDevice = ! deviceEventsSeen && devices.empty();
            const auto deviceId = inferDevice ? addDevice ({}) : 0;
            l.unlock();

            if (inferDevice)
                push (deviceEvent (eLeapEventType_Device, deviceId));

            auto e = std::make_unique<LinkEvent>();
            e->type = eLeapEventType_Tracking;
            // Takes the hands without copying them and leaves `message` with the new event's empty
            // vector. nHands and pHands must be set after this, since they describe the vector the
            // event now owns.
            e->hands.swap (message.hands);
            e->tracking.tracking_frame_id = message.frameId;
            e->tracking.nHands = (uint32_t) e->hands.size();
            e->tracking.pHands = e->hands.empty() ? nullptr : e->hands.data();
            push (std::move (e));
        }

        //======================================================================
        uint32_t findDevice (const std::string& serial) const
        {
            // The caller holds `lock`, as for addDevice(). Ids start at 1, so 0 is free to mean
            // "not found".
            for (auto& d : devices)
                if (d.second == serial)
                    return d.first;
            return 0;
        }

        uint32_t addDevice (const std::string& serial)
        {
            // Ids are not reused, even after a reconnect: a device that had id 1 and is attached
            // again gets id 2. A handle opened for id 1 then fails instead of reaching the wrong
            // device.
            const auto id = nextDeviceId++;
            devices[id] = serial;
            return id;
        }

        std::unique_ptr<LinkEvent> deviceEvent (int32_t type, uint32_t id)
        {
            auto e = simpleEvent (type);
            e->device.device.id = id;
            // Brings the event back to its link: openDevice() gets only the device reference and
            // finds the Link through this handle.
            e->device.device.handle = this;
            return e;
        }

        static std::unique_ptr<LinkEvent> simpleEvent (int32_t type)
        {
            auto e = std::make_unique<LinkEvent>();
            e->type = type;
            return e;
        }

        void push (std::unique_ptr<LinkEvent> e)
        {
            {
                std::lock_guard<std::mutex> l (lock);
                // With 1024 events waiting, a new frame is discarded, while any other event takes
                // the place of the oldest entry. The queue thus stays at 1024 at most, however
                // long nobody polls.
                if (queue.size() >= maxQueued)
                {
                    // A poller that cannot keep up loses frames, never the rest.
                    if (e->type == eLeapEventType_Tracking)
                        return;
                    queue.pop_front();
                }
                queue.push_back (std::move (e));
            }
            changed.notify_all();
        }

        //======================================================================
        void log (const std::string& text)
        {
            // Called from the link's thread and from the client's thread, so options.log must cope
            // with both. The callers let go of the link's locks first.
            if (options.log)
                options.log (text);
            else
                std::cout << "Hand tracker: " << text << std::endl;
        }

        /** Logs a state the link may stay in (and retry) for long only when it changes. */
        void logOnce (const std::string& text)
        {
            {
                // Compares and stores in one locked step, but logs after letting go of logLock, so
                // a slow log function does not hold it.
                std::lock_guard<std::mutex> l (logLock);
                if (text == lastLogged)
                    return;
                lastLogged = text;
            }
            log (text);
        }

        void forgetLogged()
        {
            std::lock_guard<std::mutex> l (logLock);
            lastLogged.clear();
        }

        void dropped (const std::string& problem)
        {
            int n;
            {
                std::lock_guard<std::mutex> l (lock);
                // Messages 1 to 20 are logged, the 20th followed by the closing notice; from the
                // 21st on there is silence until opened() sets the count to 0.
                n = ++dropsLogged;
            }
            if (n <= maxDropsLogged)
                log ("message dropped: " + problem.substr (0, 200));
            if (n == maxDropsLogged)
                log ("further dropped messages are not logged until the link connects again");
        }

        //======================================================================
        // The polling thread.
        eLeapRS poll (uint32_t timeoutMs, LEAP_CONNECTION_MESSAGE* m)
        {
            {
                std::unique_lock<std::mutex> l (lock);
                // Waits for an event, for close() or for the timeout; a timeout of 0 only looks.
                // Closing wins over events still queued.
                changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [this] { return closed || ! queue.empty(); });
                if (closed)
                    return eLeapRS_NotConnected;
                if (queue.empty())
                    return eLeapRS_Timeout;

                // Frees the event of the previous poll, and with it the records its message
                // pointed to. A caller must be done with one message before polling for the next;
                // a poll that times out leaves the old one valid.
                current = std::move (queue.front());
                queue.pop_front();
            }

            // Sent from here, not from the client's thread, which must never wait for
            // the client's lock (disconnect() holds it while it waits for that thread).
            if (current->type == eLeapEventType_Connection)
            {
                // Sent when the poller takes the Connection event, so a caller that does not poll
                // never asks for background frames. The results are ignored: if the link is gone
                // again, the next Connection event repeats both.
                send (TrackerCommands::background);
                send (TrackerCommands::focused);
            }

            if (m != nullptr)
                current->fill (*m);
            return eLeapRS_Success;
        }

        // May wait while run() is connecting or disconnecting, since both happen under clientLock.
        // The result is the client's own answer to sendText().
        bool send (const char* text)
        {
            std::lock_guard<std::mutex> l (clientLock);
            return client.sendText (text);
        }

        // Copies the serial number while the lock is held, since the entry may be erased as soon
        // as it is released. False means the device is gone or its connection has ended.
        bool serialOf (uint32_t id, std::string& serial)
        {
            std::lock_guard<std::mutex> l (lock);
            auto it = devices.find (id);
            if (it == devices.end())
                return false;
            serial = it->second;
            return true;
        }

        const std::string uri;
        const TrackerLinkOptions options;

        // `lock` guards the queue, the devices and the state flags, clientLock the calls into the
        // client, and logLock the last logged text. None is recursive, so release one before
        // calling a method that takes it.
        std::mutex lock, clientLock, logLock;
        std::condition_variable changed;
        std::deque<std::unique_ptr<LinkEvent>> queue;
        std::unique_ptr<LinkEvent> current;             // what the last poll handed out
        std::map<uint32_t, std::string> devices;        // attached devices: serial numbers
        uint32_t nextDeviceId = 1;
        // `closed` is final, `finished` ends one attempt, and connectedToServer covers the time
        // from the open socket to its end, with or without a header.
        bool closed = false, finished = false, connectedToServer = false;
        bool headerSeen = false, up = false, deviceEventsSeen = false, refused = false;
        int dropsLogged = 0;
        std::string lastLogged;

        TrackerMessage message;                         // the client's thread only
        WebSocketClient client;
        std::thread thread;
    };

    // What a LEAP_DEVICE handle points to. It does not own the link, so it must not be queried
    // after destroyConnection(). It can outlast the device itself: lookups by its id then fail.
    struct OpenDevice
    {
        Link* link;
        uint32_t id;
    };

    // Maps the handles of the interface to objects: a LEAP_CONNECTION is a Link and a LEAP_DEVICE
    // an OpenDevice, both made with new here and deleted by the matching destroy or close call.
    // The backend keeps no list of them, so the caller must give each one back exactly once.
    class TrackerLink : public HandTrackingBackend
    {
    public:
        TrackerLink (std::string u, TrackerLinkOptions o) : uri (std::move (u)), options (std::move (o)) {}

        eLeapRS createConnection (LEAP_CONNECTION* c) override
        {
            // An empty address fails here and leaves *c untouched. A successful call only makes
            // the Link; no thread runs and nothing is sent before openConnection().
            if (c == nullptr || uri.empty())
                return eLeapRS_InvalidArgument;
            *c = new Link (uri, options);
            return eLeapRS_Success;
        }

        eLeapRS openConnection (LEAP_CONNECTION c) override
        {
            if (c == nullptr)
                return eLeapRS_InvalidArgument;
            // Success means that the link's thread has been told to start, not that a service was
            // found; that shows later as a Connection event.
            static_cast<Link*> (c)->open();
            return eLeapRS_Success;
        }

        eLeapRS pollConnection (LEAP_CONNECTION c, uint32_t timeoutMs, LEAP_CONNECTION_MESSAGE* m) override
        {
            return c != nullptr ? static_cast<Link*> (c)->poll (timeoutMs, m) : eLeapRS_InvalidArgument;
        }

        eLeapRS setTrackingMode (LEAP_CONNECTION c, uint32_t mode) override
        {
            if (c == nullptr)
                return eLeapRS_InvalidArgument;
            // Any mode other than desktop and head mounted is turned down before anything is sent.
            if (mode != eLeapTrackingMode_Desktop && mode != trackingModeHeadMounted)
                return eLeapRS_NotAvailable;
            return static_cast<Link*> (c)->send (mode == eLeapTrackingMode_Desktop ? TrackerCommands::desktopMode
                                                                                   : "{\"optimizeHMD\":true}")
                       ? eLeapRS_Success : eLeapRS_NotConnected;
        }

        eLeapRS setPolicyFlags (LEAP_CONNECTION c, uint64_t set, uint64_t clear) override
        {
            if (c == nullptr)
                return eLeapRS_InvalidArgument;

            auto* link = static_cast<Link*> (c);
            bool sent = true;
            // Setting wins when both masks name the bit. With set = 3 the background command still
            // goes out, yet the result is eLeapRS_NotAvailable because of bit 2; with both masks 0
            // nothing is sent and the call succeeds.
            if ((set & policyBackgroundFrames) != 0)
                sent = link->send (TrackerCommands::background);
            else if ((clear & policyBackgroundFrames) != 0)
                sent = link->send (TrackerCommands::noBackground);

            // Images and the other policies do not exist in this protocol.
            if (((set | clear) & ~policyBackgroundFrames) != 0)
                return eLeapRS_NotAvailable;
            return sent ? eLeapRS_Success : eLeapRS_NotConnected;
        }

        eLeapRS openDevice (LEAP_DEVICE_REF ref, LEAP_DEVICE* device) override
        {
            auto* link = static_cast<Link*> (ref.handle);
            std::string serial;
            // The id must still be attached, so a Device event read late, after the device has
            // gone, gives no handle.
            if (link == nullptr || device == nullptr || ! link->serialOf (ref.id, serial))
                return eLeapRS_InvalidArgument;

            *device = new OpenDevice { link, ref.id };
            return eLeapRS_Success;
        }

        eLeapRS getDeviceInfo (LEAP_DEVICE device, LEAP_DEVICE_INFO* info) override
        {
            auto* d = static_cast<OpenDevice*> (device);
            std::string serial;
            if (d == nullptr || info == nullptr || ! d->link->serialOf (d->id, serial))
                return eLeapRS_InvalidArgument;

            // Counts the terminating zero: a serial of 11 characters needs 12 bytes. A caller may
            // pass a null buffer first, read the length from serial_length, and call again with
            // enough room. Only the serial and its length are filled in.
            const auto needed = (uint32_t) serial.size() + 1;
            if (info->serial == nullptr || info->serial_length < needed)
            {
                info->serial_length = needed;
                return eLeapRS_InsufficientBuffer;
            }

            std::memcpy (info->serial, serial.c_str(), needed);
            info->serial_length = needed;
            return eLeapRS_Success;
        }

        void closeDevice (LEAP_DEVICE device) override
        {
            delete static_cast<OpenDevice*> (device);
        }

        void closeConnection (LEAP_CONNECTION c) override
        {
            // Stops the link but keeps the object: the handle stays valid, and a poll that is
            // waiting returns eLeapRS_NotConnected.
            if (c != nullptr)
                static_cast<Link*> (c)->close();
        }

        void destroyConnection (LEAP_CONNECTION c) override
        {
            // The destructor closes the link first, so this also works without closeConnection(),
            // and delete accepts null.
            delete static_cast<Link*> (c);
        }

    private:
        const std::string uri;
        const TrackerLinkOptions options;
    };

    //==========================================================================
    std::mutex backendLock;
    // Both are guarded by backendLock, like the addresses below. linkAddress is the address `link`
    // was made for, which shows when it is out of date.
    std::shared_ptr<HandTrackingBackend> overridden, link;
    std::string address, linkAddress;

    std::string environmentAddress()
    {
        // A variable that is not set and one set to nothing both give an empty string, which
        // getServiceAddress() passes over.
        auto* v = std::getenv ("VORLET_HAND_TRACKING_SERVICE");
        return v != nullptr ? std::string (v) : std::string();
    }
}

std::shared_ptr<HandTrackingBackend> makeNoService()       { return std::make_shared<NoService>(); }

std::shared_ptr<HandTrackingBackend> makeTrackerLink (const std::string& uri, TrackerLinkOptions options)
{
    return std::make_shared<TrackerLink> (uri, std::move (options));
}

void setServiceAddress (const std::string& uri)
{
    std::lock_guard<std::mutex> l (backendLock);
    // Takes effect at the next currentBackend(); connections already made keep their own copy of
    // the old address. An empty string gives the choice back to the environment or the default.
    address = uri;
}

std::string getServiceAddress()
{
    {
        std::lock_guard<std::mutex> l (backendLock);
        // The address set by the program comes first, then the environment variable, then the
        // default.
        if (! address.empty())
            return address;
    }
    auto fromEnvironment = environmentAddress();
    return ! fromEnvironment.empty() ? fromEnvironment : std::string (defaultServiceAddress);
}

void setBackendForTesting (std::shared_ptr<HandTrackingBackend> backend)
{
    std::lock_guard<std::mutex> l (backendLock);
    overridden = std::move (backend);
}

std::shared_ptr<HandTrackingBackend> currentBackend()
{
    // Must come before the lock below, because getServiceAddress() takes backendLock itself.
    const auto uri = getServiceAddress();
    std::lock_guard<std::mutex> l (backendLock);
    if (overridden != nullptr)
        return overridden;

    // Made on first use and again when the address changes; otherwise callers share one backend.
    // Replacing it does not pull the old one from under a caller who still holds its shared_ptr,
    // but its connections do not move to the new address.
    if (link == nullptr || linkAddress != uri)
    {
        link = makeTrackerLink (uri);
        linkAddress = uri;
    }
    return link;
}

} // namespace vorlet::leap
