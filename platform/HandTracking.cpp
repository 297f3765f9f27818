#include "platform/HandTracking.h"
#include "platform/HandTrackingMessages.h"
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

    //==========================================================================
    /** One connection to a tracking service: a thread that connects the WebSocket client
        and reconnects a second after every loss, and a queue of decoded events that
        poll() waits on. */
    struct Link
    {
        static constexpr size_t maxQueued = 1024;

        explicit Link (std::string u) : uri (std::move (u)) {}

        ~Link()
        {
            close();
        }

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
                std::lock_guard<std::mutex> l (lock);
                closed = true;
            }
            changed.notify_all();
            if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
                thread.join();
        }

        void run()
        {
            for (;;)
            {
                {
                    std::lock_guard<std::mutex> l (lock);
                    if (closed)
                        break;
                    ended = false;
                }

                client.onOpen = [this]
                {
                    {
                        std::lock_guard<std::mutex> l (lock);
                        up = true;
                    }
                    push (simpleEvent (eLeapEventType_Connection));
                };

                client.onClose = [this] (std::uint16_t, const std::string&)
                {
                    bool wasUp;
                    {
                        std::lock_guard<std::mutex> l (lock);
                        wasUp = up;
                        up = false;
                        ended = true;
                    }
                    if (wasUp)
                        push (simpleEvent (eLeapEventType_ConnectionLost));
                    changed.notify_all();
                };

                client.onMessage = [this] (const std::string& data, bool binary) { received (data, binary); };

                {
                    std::lock_guard<std::mutex> l (clientLock);
                    if (! client.connect (uri, {}, 64 * 1024 * 1024))
                    {
                        std::lock_guard<std::mutex> l2 (lock);
                        ended = true;
                    }
                }

                {
                    std::unique_lock<std::mutex> l (lock);
                    changed.wait (l, [this] { return ended || closed; });
                }

                {
                    std::lock_guard<std::mutex> l (clientLock);
                    client.disconnect();
                }

                // A second before the next attempt, cut short by close().
                std::unique_lock<std::mutex> l (lock);
                changed.wait_for (l, std::chrono::milliseconds (1000), [this] { return closed; });
            }
        }

        static std::unique_ptr<ServiceEvent> simpleEvent (int32_t type)
        {
            auto e = std::make_unique<ServiceEvent>();
            e->type = type;
            return e;
        }

        void received (const std::string& data, bool binary)
        {
            auto e = std::make_unique<ServiceEvent>();
            const auto problem = binary ? readServiceImages (reinterpret_cast<const uint8_t*> (data.data()), data.size(), *e)
                                        : readServiceText (data.data(), data.size(), *e);
            if (! problem.empty())
            {
                std::cout << "Hand-tracking service: message dropped: " << problem << std::endl;
                return;
            }

            if (e->type == eLeapEventType_Device)
            {
                std::lock_guard<std::mutex> l (lock);
                serials[e->device.device.id] = e->serial;
            }
            e->device.device.handle = this;
            push (std::move (e));
        }

        void push (std::unique_ptr<ServiceEvent> e)
        {
            {
                std::lock_guard<std::mutex> l (lock);
                if (queue.size() >= maxQueued)
                {
                    // A poller that cannot keep up loses frames and images, never the rest.
                    if (e->type == eLeapEventType_Tracking || e->type == eLeapEventType_Image)
                        return;
                    queue.pop_front();
                }
                queue.push_back (std::move (e));
            }
            changed.notify_all();
        }

        eLeapRS poll (uint32_t timeoutMs, LEAP_CONNECTION_MESSAGE* message)
        {
            std::unique_lock<std::mutex> l (lock);
            changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [this] { return closed || ! queue.empty(); });
            if (closed)
                return eLeapRS_NotConnected;
            if (queue.empty())
                return eLeapRS_Timeout;

            current = std::move (queue.front());
            queue.pop_front();
            if (message != nullptr)
                current->fill (*message);
            return eLeapRS_Success;
        }

        bool send (const std::string& text)
        {
            std::lock_guard<std::mutex> l (clientLock);
            return client.sendText (text);
        }

        bool serialOf (uint32_t id, std::string& serial)
        {
            std::lock_guard<std::mutex> l (lock);
            auto it = serials.find (id);
            if (it == serials.end())
                return false;
            serial = it->second;
            return true;
        }

        const std::string uri;
        std::mutex lock, clientLock;
        std::condition_variable changed;
        std::deque<std::unique_ptr<ServiceEvent>> queue;
        std::unique_ptr<ServiceEvent> current;      // what the last poll handed out
        std::map<uint32_t, std::string> serials;
        bool closed = false, ended = false, up = false;
        WebSocketClient client;
        std::thread thread;
    };

    struct OpenDevice
    {
        Link* link;
        uint32_t id;
    };

    class ServiceLink : public HandTrackingBackend
    {
    public:
        explicit ServiceLink (std::string u) : uri (std::move (u)) {}

        eLeapRS createConnection (LEAP_CONNECTION* c) override
        {
            if (c == nullptr || uri.empty())
                return eLeapRS_InvalidArgument;
            *c = new Link (uri);
            return eLeapRS_Success;
        }

        eLeapRS openConnection (LEAP_CONNECTION c) override
        {
            if (c == nullptr)
                return eLeapRS_InvalidArgument;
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
            return static_cast<Link*> (c)->send ("{\"kind\":\"setTrackingMode\",\"mode\":" + std::to_string (mode) + "}")
                       ? eLeapRS_Success : eLeapRS_NotConnected;
        }

        eLeapRS setPolicyFlags (LEAP_CONNECTION c, uint64_t set, uint64_t clear) override
        {
            if (c == nullptr)
                return eLeapRS_InvalidArgument;
            return static_cast<Link*> (c)->send ("{\"kind\":\"setPolicyFlags\",\"set\":" + std::to_string (set)
                                                 + ",\"clear\":" + std::to_string (clear) + "}")
                       ? eLeapRS_Success : eLeapRS_NotConnected;
        }

        eLeapRS openDevice (LEAP_DEVICE_REF ref, LEAP_DEVICE* device) override
        {
            auto* link = static_cast<Link*> (ref.handle);
            std::string serial;
            if (link == nullptr || device == nullptr || ! link->serialOf (ref.id, serial))
                return eLeapRS_InvalidArgument;

            *device = new OpenDevice { link, ref.id };
            link->send ("{\"kind\":\"openDevice\",\"id\":" + std::to_string (ref.id) + "}");
            return eLeapRS_Success;
        }

        eLeapRS getDeviceInfo (LEAP_DEVICE device, LEAP_DEVICE_INFO* info) override
        {
            auto* d = static_cast<OpenDevice*> (device);
            std::string serial;
            if (d == nullptr || info == nullptr || ! d->link->serialOf (d->id, serial))
                return eLeapRS_InvalidArgument;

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
            std::unique_ptr<OpenDevice> d (static_cast<OpenDevice*> (device));
            if (d != nullptr)
                d->link->send ("{\"kind\":\"closeDevice\",\"id\":" + std::to_string (d->id) + "}");
        }

        void closeConnection (LEAP_CONNECTION c) override
        {
            if (c != nullptr)
                static_cast<Link*> (c)->close();
        }

        void destroyConnection (LEAP_CONNECTION c) override
        {
            delete static_cast<Link*> (c);
        }

    private:
        const std::string uri;
    };

    //==========================================================================
    std::mutex backendLock;
    std::shared_ptr<HandTrackingBackend> overridden, link;
    std::string address, linkAddress;
    bool addressSet = false;

    std::string environmentAddress()
    {
        auto* v = std::getenv ("VORLET_HAND_TRACKING_SERVICE");
        return v != nullptr ? std::string (v) : std::string();
    }
}

std::shared_ptr<HandTrackingBackend> makeNoService()                        { return std::make_shared<NoService>(); }
std::shared_ptr<HandTrackingBackend> makeServiceLink (const std::string& uri) { return std::make_shared<ServiceLink> (uri); }

void setServiceAddress (const std::string& uri)
{
    std::lock_guard<std::mutex> l (backendLock);
    address = uri;
    addressSet = true;
}

std::string getServiceAddress()
{
    std::lock_guard<std::mutex> l (backendLock);
    return addressSet ? address : environmentAddress();
}

void setBackendForTesting (std::shared_ptr<HandTrackingBackend> backend)
{
    std::lock_guard<std::mutex> l (backendLock);
    overridden = std::move (backend);
}

std::shared_ptr<HandTrackingBackend> currentBackend()
{
    const auto uri = getServiceAddress();
    std::lock_guard<std::mutex> l (backendLock);
    if (overridden != nullptr)
        return overridden;

    if (uri.empty())
    {
        static const auto none = makeNoService();
        return none;
    }

    if (link == nullptr || linkAddress != uri)
    {
        link = makeServiceLink (uri);
        linkAddress = uri;
    }
    return link;
}

} // namespace vorlet::leap
