/*
 * Converts between message bytes and typed values. The builders put the four header bytes first;
 * the parsers check the payload's length once, then read fixed offsets, so a longer payload is
 * accepted and its extra bytes ignored.
 */
#include "devices/drivers/genki/WaveMessages.h"

#include <algorithm>
#include <cstring>

namespace genki
{
namespace Wave
{

// Does not check the length: four bytes must be readable. Size bytes 2D 00 give 45.
Api::Query Api::Query::fromBytes (const uint8_t* bytes) noexcept
{
    Query q;
    q.type = bytes[0];
    q.id = bytes[1];
    q.payloadSize = (uint16_t) (bytes[2] | (bytes[3] << 8));
    return q;
}

std::vector<uint8_t> makeRequest (uint8_t id)
{
    return { 1, id, 0, 0 };
}

std::vector<uint8_t> makeLedQuery (const uint8_t (&leds)[numLeds])
{
    // Filled with zeros, so the high byte of the payload size is already right: 45 fits in the low
    // byte.
    std::vector<uint8_t> message (Api::Query::headerSize + numLeds, 0);
    message[0] = 1;
    message[1] = ledPattern;
    message[2] = (uint8_t) numLeds;
    std::copy (leds, leds + numLeds, message.begin() + Api::Query::headerSize);
    return message;
}

float readFloat (const uint8_t* bytes) noexcept
{
    const uint32_t bits = (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8)
                        | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
    float f;
    // Copies the bit pattern rather than converting the number: 00 00 80 3F reads as 1.0.
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

bool DeviceInfo::isFirmwareSupported() const noexcept
{
    // 1.7.4 and 0.9.0 fail; 1.7.5, 1.8.0 and 2.0.0 pass.
    return major != 0 && (major != 1 || minor > 7 || (minor == 7 && patch >= 5));
}

std::optional<DataStream> parseDataStream (const uint8_t* payload, size_t size) noexcept
{
    // The last float starts at offset 93 and ends at 96, hence 97 bytes.
    if (size < DataStream::minimumSize)
        return std::nullopt;

    DataStream d;
    d.roll = readFloat (payload + 68);
    d.pitch = readFloat (payload + 72);
    d.yaw = readFloat (payload + 76);
    d.tapDetected = (payload[92] & 1) != 0;
    d.tapValue = readFloat (payload + 93);
    return d;
}

std::optional<BatteryStatus> parseBatteryStatus (const uint8_t* payload, size_t size) noexcept
{
    if (size < BatteryStatus::minimumSize)
        return std::nullopt;

    // Bytes 0 to 3 are not read, and just the lowest bit of byte 8 counts.
    return BatteryStatus { readFloat (payload + 4), (payload[8] & 1) != 0 };
}

std::optional<DeviceInfo> parseDeviceInfo (const uint8_t* payload, size_t size) noexcept
{
    if (size < DeviceInfo::minimumSize)
        return std::nullopt;

    return DeviceInfo { payload[0], payload[1], payload[2] };
}

std::optional<ButtonEvent> parseButtonEvent (const uint8_t* payload, size_t size) noexcept
{
    if (size < ButtonEvent::minimumSize)
        return std::nullopt;

    return ButtonEvent { payload[0], payload[1] };
}

} // namespace Wave
} // namespace genki
