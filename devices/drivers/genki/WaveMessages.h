#pragma once

// The messages of the Wave API: the 4-byte query header and the payloads the program
// sends and reads. Plain C++ without the framework (the fuzz target uses it).
// Multi-byte values are little-endian, floats IEEE-754 single precision.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace genki
{
namespace Wave
{

/** Bluetooth LE identities of the Wave API. */
inline constexpr const char* serviceUuid        = "65e9296c-8dfb-11ea-bc55-0242ac130003";
inline constexpr const char* characteristicUuid = "65e92bb1-8dfb-11ea-bc55-0242ac130003";

namespace Api
{
    /** The header at the start of every message, both ways. */
    struct Query
    {
        static constexpr size_t headerSize = 4;

        uint8_t type = 1;            // 1 in every message the program sends; not read in received ones
        uint8_t id = 0;              // message id
        uint16_t payloadSize = 0;    // as the sender states it; the program does not rely on it

        /** The header of a decoded frame of at least headerSize bytes. */
        static Query fromBytes (const uint8_t* bytes) noexcept;
    };
}

enum MessageId : uint8_t
{
    dataStream    = 1,
    batteryStatus = 2,
    deviceInfo    = 3,
    buttonEvent   = 4,
    setForwards   = 7,
    ledPattern    = 8
};

static constexpr int numLeds = 45;

/** [1, id, 0, 0]: a request without payload. */
std::vector<uint8_t> makeRequest (uint8_t id);

/** The LED message: 01 08 2D 00, then the 45 LED bytes as given. */
std::vector<uint8_t> makeLedQuery (const uint8_t (&leds)[numLeds]);

//==============================================================================
// Received payloads. Each parser reads nothing past `size` and yields nothing for a
// payload shorter than the bytes it reads.

struct DataStream
{
    static constexpr size_t minimumSize = 97;
    float roll = 0, pitch = 0, yaw = 0;   // radians
    bool tapDetected = false;
    float tapValue = 0;
};

struct BatteryStatus
{
    static constexpr size_t minimumSize = 9;
    float percent = 0;
    bool charging = false;
};

struct DeviceInfo
{
    static constexpr size_t minimumSize = 3;
    uint8_t major = 0, minor = 0, patch = 0;

    /** Version 1.7.5 or later (and never a major version 0). */
    bool isFirmwareSupported() const noexcept;
};

struct ButtonEvent
{
    static constexpr size_t minimumSize = 2;
    uint8_t button = 0;   // 0 A, 1 B, 2 C
    uint8_t action = 0;   // 0-5
};

std::optional<DataStream>    parseDataStream (const uint8_t* payload, size_t size) noexcept;
std::optional<BatteryStatus> parseBatteryStatus (const uint8_t* payload, size_t size) noexcept;
std::optional<DeviceInfo>    parseDeviceInfo (const uint8_t* payload, size_t size) noexcept;
std::optional<ButtonEvent>   parseButtonEvent (const uint8_t* payload, size_t size) noexcept;

/** Little-endian float at any offset (unaligned reads included). */
float readFloat (const uint8_t* bytes) noexcept;

} // namespace Wave
} // namespace genki
