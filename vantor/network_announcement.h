#pragma once

#include "vantor/connection_info.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** Listens for sensor modules announcing themselves on the network.

    A module sends one JSON object per UDP datagram (at most 1024 bytes) to port
    10000, with the keys "name", "sn", "ip", "port", "send", "receive", "rssi",
    "battery" and "status". The listener keeps one entry per module heard
    within the last 2000 ms and hands every valid announcement to its closures
    on its receiver thread.

    An announcement counts only when its "ip" is the address it came from, so
    no host can announce a module in another's name or point our commands at a
    third host; the list holds at most 256 modules. Under loopback-only
    networking the listener binds 127.0.0.1 instead of every local address.

    Only one listener can hold the port: make one and share it. Destroying it
    stops its thread, waiting for closures in progress; afterwards none is
    called. A closure must not destroy the listener, nor add or remove closures.
*/
namespace vantor::network_announcement
{

using Clock = std::chrono::steady_clock;

struct NetworkAnnouncementMessage
{
    std::string device_name;
    std::string serial_number;
    connection_info::Ipv4Address ip_address;
    std::uint16_t tcp_port = 0;
    std::uint16_t udp_send = 0;       // the port this computer sends commands to (the announced "receive")
    std::uint16_t udp_receive = 0;    // the port this computer receives on (the announced "send")
    std::int32_t rssi = 0;
    std::int32_t battery = 0;
    std::uint32_t charging_status = 0;   // 1, 2 or 3 as announced; anything else 0
    Clock::time_point expiry {};         // when the entry runs out

    /** The same module: name, serial number, address and the three ports agree. */
    bool isSameModule (const NetworkAnnouncementMessage& other) const noexcept;

    /** The module's UDP description: its address, send port udp_send, receive port udp_receive. */
    connection_info::UdpConnectionInfo toUdpConnectionInfo() const;

    /** Reads one datagram that arrived from `source` at `now`; nothing when it
        is not a valid announcement or names another address than its source. */
    static std::optional<NetworkAnnouncementMessage> parse (const std::uint8_t* bytes, std::size_t length,
                                                            connection_info::Ipv4Address source, Clock::time_point now);
};

class NetworkAnnouncement
{
public:
    static constexpr std::uint16_t defaultPort = 10000;
    static constexpr std::size_t maxDatagramSize = 1024;
    static constexpr std::size_t maxModules = 256;
    static constexpr auto lifetime = std::chrono::milliseconds (2000);

    /** Binds the port and starts listening; nothing (and the reason, if asked)
        when the port cannot be bound or no thread can be started. */
    static std::unique_ptr<NetworkAnnouncement> create (std::uint16_t port = defaultPort, std::string* error = nullptr);

    ~NetworkAnnouncement();

    NetworkAnnouncement (const NetworkAnnouncement&) = delete;
    NetworkAnnouncement& operator= (const NetworkAnnouncement&) = delete;

    /** Ids count from 0. */
    std::uint64_t add_closure (std::function<void (NetworkAnnouncementMessage)> closure);
    void remove_closure (std::uint64_t id);

    /** The modules heard, in order of first arrival. */
    std::vector<NetworkAnnouncementMessage> get_messages() const;

    /** The port the listener is bound to. */
    std::uint16_t get_port() const noexcept   { return boundPort; }

private:
    struct State;

    NetworkAnnouncement (std::shared_ptr<State>, std::uint16_t port);
    static void receive (std::shared_ptr<State> state);

    std::shared_ptr<State> state;
    std::atomic<std::uint64_t> nextId { 0 };
    std::thread thread;
    std::uint16_t boundPort = 0;
};

/** The port VANTOR_network_announcement_new listens on: 10000, unless a test
    chose another. */
std::uint16_t getAnnouncementPort() noexcept;
void setAnnouncementPort (std::uint16_t port) noexcept;

} // namespace vantor::network_announcement
