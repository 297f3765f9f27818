/*
 * Converts IPv4 addresses between text, bytes and a 32-bit number, and turns link descriptions
 * into display text by choosing the overload for the kind the variant holds.
 */
#include "vantor/connection_info.h"

namespace vantor::connection_info
{

std::optional<Ipv4Address> Ipv4Address::parse (std::string_view text)
{
    Ipv4Address address;
    std::size_t pos = 0;

    for (int part = 0; part < 4; ++part)
    {
        if (part > 0)
        {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }

        const auto start = pos;
        unsigned value = 0;

        // Stopping after three digits keeps the value at 999 or less. In 1.2.3.1000 the last part
        // reads 100, and the 0 left over fails the end check.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
            value = value * 10 + (unsigned) (text[pos++] - '0');

        const auto digits = pos - start;
        // A lone 0 passes, while 01, 256 and an empty part are refused.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return std::nullopt;

        address.bytes[(std::size_t) part] = (std::uint8_t) value;
    }

    if (pos != text.size())
        return std::nullopt;

    return address;
}

Ipv4Address Ipv4Address::parseOrAny (std::string_view text)
{
    return parse (text).value_or (Ipv4Address {});
}

std::uint32_t Ipv4Address::toUint32() const noexcept
{
    return ((std::uint32_t) bytes[0] << 24) | ((std::uint32_t) bytes[1] << 16)
         | ((std::uint32_t) bytes[2] << 8) | (std::uint32_t) bytes[3];
}

Ipv4Address Ipv4Address::fromUint32 (std::uint32_t v) noexcept
{
    Ipv4Address a;
    // Each cast keeps only the low eight bits, which makes this the exact reverse of toUint32.
    a.bytes = { (std::uint8_t) (v >> 24), (std::uint8_t) (v >> 16), (std::uint8_t) (v >> 8), (std::uint8_t) v };
    return a;
}

std::string Ipv4Address::toString() const
{
    return std::to_string (bytes[0]) + "." + std::to_string (bytes[1]) + "."
         + std::to_string (bytes[2]) + "." + std::to_string (bytes[3]);
}

const char* typeName (std::uint32_t typeCode) noexcept
{
    // The codes must follow the order of the ConnectionInfo variant, whose index is the type code.
    switch (typeCode)
    {
        case 0: return "USB";
        case 1: return "Serial";
        case 2: return "TCP";
        case 3: return "UDP";
        case 4: return "Bluetooth";
        case 5: return "File";
        default: return "Unknown";
    }
}

std::string toString (const UsbConnectionInfo& i)        { return "USB " + i.port_name; }
std::string toString (const BluetoothConnectionInfo& i)  { return "Bluetooth " + i.port_name; }
std::string toString (const FileConnectionInfo& i)       { return "File " + i.file_path; }

std::string toString (const SerialConnectionInfo& i)
{
    return "Serial " + i.port_name + ", " + std::to_string (i.baud_rate)
         + ", RTS/CTS " + (i.rts_cts_enabled ? "Enabled" : "Disabled");
}

std::string toString (const TcpConnectionInfo& i)
{
    return "TCP " + i.ip_address.toString() + ":" + std::to_string (i.port);
}

std::string toString (const UdpConnectionInfo& i)
{
    return "UDP " + i.ip_address.toString() + ":" + std::to_string (i.send_port) + ", " + std::to_string (i.receive_port);
}

std::string toString (const ConnectionInfo& info)
{
    // Each kind needs its own overload: one without it would convert back to ConnectionInfo and
    // call this function again without end.
    return std::visit ([] (const auto& i) { return toString (i); }, info);
}

const std::string* portNameOf (const ConnectionInfo& info) noexcept
{
    // The pointer leads into info itself, so it is valid only while info lives and keeps its kind.
    if (auto* u = std::get_if<UsbConnectionInfo> (&info))        return &u->port_name;
    if (auto* s = std::get_if<SerialConnectionInfo> (&info))     return &s->port_name;
    if (auto* b = std::get_if<BluetoothConnectionInfo> (&info))  return &b->port_name;
    return nullptr;
}

} // namespace vantor::connection_info
