#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantor::ping_response
{

/** What a module says about itself when pinged. */
struct PingResponse
{
    std::string interface;      // how the module is attached, e.g. "USB", "Bluetooth", "Serial", "Wi-Fi"
    std::string device_name;
    std::string serial_number;

    /** Reads a ping response line: one JSON object whose member "ping" holds an
        object with the texts "interface", "name" (or "deviceName") and "sn" (or
        "serialNumber"). A missing text, a text given under both names, or a
        value that is not a text gives nothing; other members are ignored. */
    static std::optional<PingResponse> parse_json (std::string_view text);
};

} // namespace vantor::ping_response
