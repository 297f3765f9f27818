// Writes the placeholder wrist-firmware image that the build embeds when no real image
// is given: an Intel HEX file of seeded pseudo-random words, the same on every build.
//
// Layout for the wrist board's PIC32MZ0512EFE064 (main flash 0x1D000000, 32 pages of
// 16 KB; Boot flash 1 at 0x1FC00000): 18 whole pages from the start of main flash
// (clear of the application vector below the boot loader in the last two pages, and
// of those pages), and 256 bytes of Boot flash 1. 16-byte data records, an extended
// linear address record whenever the upper address half changes, CRLF, end-of-file.
//
// Usage: vorlet_make_placeholder_firmware <output.hex>

#include <cstdint>
#include <cstdio>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.hex>\n", argv[0]);
        return 2;
    }

    struct Block { std::uint32_t address, bytes; };
    const Block blocks[] = { { 0x1D000000u, 18u * 16384u }, { 0x1FC04000u, 256u } };

    std::string hex;
    std::uint32_t state = 0x5eed1e55u, upper = 0xffffffffu;

    auto line = [&] (std::uint32_t address, std::uint32_t type, const std::uint8_t* data, std::uint32_t count)
    {
        char text[64];
        int n = std::snprintf (text, sizeof (text), ":%02X%04X%02X", count, address & 0xFFFFu, type);
        std::uint32_t sum = count + ((address >> 8) & 0xFFu) + (address & 0xFFu) + type;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            n += std::snprintf (text + n, sizeof (text) - (std::size_t) n, "%02X", data[i]);
            sum += data[i];
        }
        std::snprintf (text + n, sizeof (text) - (std::size_t) n, "%02X\r\n", (0x100u - (sum & 0xFFu)) & 0xFFu);
        hex += text;
    };

    for (const auto& block : blocks)
    {
        for (std::uint32_t offset = 0; offset < block.bytes; offset += 16)
        {
            const std::uint32_t address = block.address + offset;
            if ((address >> 16) != upper)
            {
                upper = address >> 16;
                const std::uint8_t ela[2] = { (std::uint8_t) (upper >> 8), (std::uint8_t) upper };
                line (0, 4, ela, 2);
            }

            std::uint8_t data[16];
            for (auto& byte : data)
            {
                state = state * 1664525u + 1013904223u;
                byte = (std::uint8_t) (state >> 24);
            }
            line (address, 0, data, 16);
        }
    }

    hex += ":00000001FF\r\n";

    std::FILE* out = std::fopen (argv[1], "wb");
    if (out == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }
    const bool written = std::fwrite (hex.data(), 1, hex.size(), out) == hex.size();
    return std::fclose (out) == 0 && written ? 0 : 1;
}
