#pragma once

// Makes Intel HEX firmware files of seeded pseudo-random data for tests and benchmarks
// of the boot-loader engine: 16-byte data records, an extended linear address record
// whenever the upper address half changes, CRLF line ends, an end-of-file record.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorlet::test
{

struct FirmwareBlock
{
    uint32_t address;
    uint32_t bytes;
};

inline std::string makeFirmwareHex (const std::vector<FirmwareBlock>& blocks, uint32_t seed)
{
    std::string hex;
    uint32_t state = seed * 2654435761u + 1;
    uint32_t upper = 0;

    auto line = [&] (uint32_t address, uint32_t type, const uint8_t* data, uint32_t count)
    {
        char text[64];
        int n = std::snprintf (text, sizeof (text), ":%02X%04X%02X", count, address & 0xFFFF, type);
        uint32_t sum = count + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
        for (uint32_t i = 0; i < count; ++i)
        {
            n += std::snprintf (text + n, sizeof (text) - (size_t) n, "%02X", data[i]);
            sum += data[i];
        }
        std::snprintf (text + n, sizeof (text) - (size_t) n, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        hex += text;
    };

    for (auto& block : blocks)
    {
        for (uint32_t offset = 0; offset < block.bytes; offset += 16)
        {
            const uint32_t address = block.address + offset;
            if ((address >> 16) != upper || hex.empty())
            {
                upper = address >> 16;
                const uint8_t ela[2] = { (uint8_t) (upper >> 8), (uint8_t) upper };
                line (0, 4, ela, 2);
            }

            uint8_t data[16];
            const uint32_t count = block.bytes - offset < 16 ? block.bytes - offset : 16;
            for (uint32_t i = 0; i < count; ++i)
            {
                state = state * 1664525u + 1013904223u;
                data[i] = (uint8_t) (state >> 24);
            }
            line (address, 0, data, count);
        }
    }

    hex += ":00000001FF\r\n";
    return hex;
}

} // namespace vorlet::test
