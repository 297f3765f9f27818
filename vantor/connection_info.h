#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

/** How to reach a sensor module: one of six kinds of link, with what each needs. */
namespace vantor::connection_info
{

/** An IPv4 address as its four bytes, most significant first. */
struct Ipv4Address
{
    std::array<std::uint8_t, 4> bytes {};

    /** Four decimal numbers 0 to 255 with dots between, nothing else (no
        leading zeros, no spaces, no host names); nothing when the text is not
        such an address. */
    static std::optional<Ipv4Address> parse (std::string_view text);

    /** The parsed address, or 0.0.0.0 when the text is not one. */
    static Ipv4Address parseOrAny (std::string_view text);

    bool isAny() const noexcept { return bytes == std::array<std::uint8_t, 4> {}; }

    /** The address in host byte order. */
    std::uint32_t toUint32() const noexcept;
    static Ipv4Address fromUint32 (std::uint32_t hostOrder) noexcept;

    std::string toString() const;

    bool operator== (const Ipv4Address& other) const noexcept { return bytes == other.bytes; }
    bool operator!= (const Ipv4Address& other) const noexcept { return bytes != other.bytes; }
};

struct UsbConnectionInfo        { std::string port_name; };
struct SerialConnectionInfo     { std::string port_name; std::uint32_t baud_rate = 115200; bool rts_cts_enabled = false; };
struct TcpConnectionInfo        { Ipv4Address ip_address; std::uint16_t port = 0; };
struct UdpConnectionInfo        { Ipv4Address ip_address; std::uint16_t send_port = 0; std::uint16_t receive_port = 0; };
struct BluetoothConnectionInfo  { std::string port_name; };
struct FileConnectionInfo       { std::string file_path; };

/** The kinds in this order; the index is the kind's type code (0 USB ... 5 file). */
using ConnectionInfo = std::variant<UsbConnectionInfo,
                                    SerialConnectionInfo,
                                    TcpConnectionInfo,
                                    UdpConnectionInfo,
                                    BluetoothConnectionInfo,
                                    FileConnectionInfo>;

enum class ConnectionType : std::uint32_t
{
    usb = 0,
    serial = 1,
    tcp = 2,
    udp = 3,
    bluetooth = 4,
    file = 5
};

inline ConnectionType typeOf (const ConnectionInfo& info) noexcept   { return (ConnectionType) info.index(); }

/** "USB", "Serial", "TCP", "UDP", "Bluetooth", "File"; "Unknown" for any other code. */
const char* typeName (std::uint32_t typeCode) noexcept;

/** The display text, e.g. "UDP 192.168.1.1:9000, 8000" or "Serial /dev/ttyUSB0, 115200, RTS/CTS Disabled". */
std::string toString (const ConnectionInfo& info);

std::string toString (const UsbConnectionInfo& info);
std::string toString (const SerialConnectionInfo& info);
std::string toString (const TcpConnectionInfo& info);
std::string toString (const UdpConnectionInfo& info);
std::string toString (const BluetoothConnectionInfo& info);
std::string toString (const FileConnectionInfo& info);

/** The port name of a USB, serial or Bluetooth description; nothing for the others. */
const std::string* portNameOf (const ConnectionInfo& info) noexcept;

} // namespace vantor::connection_info
