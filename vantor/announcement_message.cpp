/*
 * Turns the bytes of a received announcement into a NetworkAnnouncementMessage, or into nothing.
 * parse() checks the encoding, then the JSON, then that nine members are present with the right
 * type and range, and last that the stated address matches the sender. The message is filled in
 * only after all of these pass, so a caller never gets a half-read one.
 */
#include "vantor/network_announcement.h"

#include "vantor/json.h"
#include "vantor/utf8.h"

#include <limits>
#include <string_view>

// Reading announcements is kept apart from the listener, so that it can be
// fuzzed without the network layer.

namespace vantor::network_announcement
{

using connection_info::Ipv4Address;

namespace
{
    std::optional<std::string> textMember (const json::Value& object, const char* key)
    {
        auto it = object.find (key);
        // Text of the wrong type counts as missing, which makes parse() refuse the whole
        // announcement.
        if (it == object.end() || ! it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    }

    /** A JSON integer within [low, high]; floats and other types are refused. */
    std::optional<std::int64_t> integerMember (const json::Value& object, const char* key, std::int64_t low, std::int64_t high)
    {
        auto it = object.find (key);
        if (it == object.end() || ! it->is_number_integer())
            return std::nullopt;

        // Large values must be compared unsigned: cast first, 18446744073709551615 would become -1
        // and pass a range that allows negatives. low needs no test here as long as callers pass 0
        // or less.
        if (it->is_number_unsigned())
        {
            const auto v = it->get<std::uint64_t>();
            if (high < 0 || v > (std::uint64_t) high)
                return std::nullopt;
            return (std::int64_t) v;
        }

        const auto v = it->get<std::int64_t>();
        if (v < low || v > high)
            return std::nullopt;
        return v;
    }
}

//==============================================================================
bool NetworkAnnouncementMessage::isSameModule (const NetworkAnnouncementMessage& o) const noexcept
{
    // Signal, battery, charging state and expiry are left out, so a fresh reading does not make it
    // a different module.
    return device_name == o.device_name && serial_number == o.serial_number && ip_address == o.ip_address
        && tcp_port == o.tcp_port && udp_send == o.udp_send && udp_receive == o.udp_receive;
}

connection_info::UdpConnectionInfo NetworkAnnouncementMessage::toUdpConnectionInfo() const
{
    // The ports are already seen from our side, because parse() swapped them: an announced send
    // 9000 and receive 8000 give udp_send 8000 and udp_receive 9000.
    return { ip_address, udp_send, udp_receive };
}

std::optional<NetworkAnnouncementMessage> NetworkAnnouncementMessage::parse (const std::uint8_t* bytes, std::size_t length,
                                                                            Ipv4Address source, Clock::time_point now)
{
    if (! utf8::isValid (bytes, length))
        return std::nullopt;

    // Refuses repeated keys and deep nesting as well.
    auto value = json::parse (std::string_view (reinterpret_cast<const char*> (bytes), length));
    if (! value.has_value() || ! value->is_object())
        return std::nullopt;

    constexpr auto int32Min = (std::int64_t) std::numeric_limits<std::int32_t>::min();
    constexpr auto int32Max = (std::int64_t) std::numeric_limits<std::int32_t>::max();

    auto name = textMember (*value, "name");
    auto sn = textMember (*value, "sn");
    auto ip = textMember (*value, "ip");
    // The range makes the later casts to 16 bits lossless; port 0 is accepted.
    auto port = integerMember (*value, "port", 0, 65535);
    auto send = integerMember (*value, "send", 0, 65535);
    auto receive = integerMember (*value, "receive", 0, 65535);
    auto rssi = integerMember (*value, "rssi", int32Min, int32Max);
    auto battery = integerMember (*value, "battery", int32Min, int32Max);
    auto status = integerMember (*value, "status", int32Min, int32Max);

    if (! (name && sn && ip && port && send && receive && rssi && battery && status))
        return std::nullopt;

    auto address = Ipv4Address::parse (*ip);
    // An announcement counts only for the address it came from, so one that names another host is
    // dropped.
    if (! address.has_value() || *address != source)
        return std::nullopt;

    NetworkAnnouncementMessage m;
    m.device_name = std::move (*name);
    m.serial_number = std::move (*sn);
    m.ip_address = *address;
    m.tcp_port = (std::uint16_t) *port;
    m.udp_receive = (std::uint16_t) *send;      // where the module sends is where we receive
    m.udp_send = (std::uint16_t) *receive;
    m.rssi = (std::int32_t) *rssi;
    m.battery = (std::int32_t) *battery;
    // A status outside 1 to 3 does not refuse the message but becomes 0: 2 stays 2, while 7 and -1
    // both give 0.
    m.charging_status = (*status >= 1 && *status <= 3) ? (std::uint32_t) *status : 0u;
    // Counted from the caller's time, not from a clock read here.
    m.expiry = now + NetworkAnnouncement::lifetime;
    return m;
}

} // namespace vantor::network_announcement
