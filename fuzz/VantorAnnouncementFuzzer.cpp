// libFuzzer target: what the sensor-module library reads from any host on the
// network or from a module's reply: announcement datagrams, ping replies and
// IPv4 address texts.

#include "vantor/connection_info.h"
#include "vantor/network_announcement.h"
#include "vantor/ping_response.h"

#include <cstdlib>
#include <string_view>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace vantor;
    using network_announcement::NetworkAnnouncementMessage;

    const std::string_view text (reinterpret_cast<const char*> (data), size);

    // An announcement is taken only from the address it names.
    const auto now = network_announcement::Clock::now();
    const auto source = connection_info::Ipv4Address::parseOrAny ("192.168.4.2");
    if (auto m = NetworkAnnouncementMessage::parse (data, std::min<std::size_t> (size, 1024), source, now))
    {
        check (m->ip_address == source);
        check (m->charging_status <= 3);
        check (m->isSameModule (*m));
        check (m->toUdpConnectionInfo().send_port == m->udp_send);
    }

    (void) ping_response::PingResponse::parse_json (text);

    // Whatever parses as an address is written back as the same text.
    if (auto address = connection_info::Ipv4Address::parse (text))
        check (address->toString() == text);

    return 0;
}
