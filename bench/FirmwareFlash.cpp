// Writes a firmware image of the shipped size (about 267 KB of data, 770 KB of HEX)
// into the simulated boot loader through a pseudo-terminal, once as fast as the
// terminal goes and once paced like a 115200 8N1 line, and prints the time, the bytes
// on the wire and the floor those bytes set at the line rate (11,520 bytes a second),
// with the longest single exchange against the engine's 3000 ms time-outs.

#include "tests/support/FirmwareHexMaker.h"
#include "tests/support/SimulatedBootLoader.h"
#include "tools/setup/bootloader/sorvik.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    struct Watch
    {
        Clock::time_point exchangeStart;
        double longestMs = 0;
        bool inExchange = false;

        static void callback (sorvik_options* o, int event, bool, const void* data)
        {
            if (event != SORVIK_EVENT_TEXT)
                return;
            auto* self = static_cast<Watch*> (o->user_data);
            const char* text = static_cast<const char*> (data);
            const auto now = Clock::now();

            // Verbose output brackets every exchange: "Erasing page..."/"Writing row..." then "ok\n".
            if (std::strncmp (text, "Erasing page", 12) == 0 || std::strncmp (text, "Writing row", 11) == 0)
            {
                self->exchangeStart = now;
                self->inExchange = true;
            }
            else if (self->inExchange && std::strcmp (text, "ok\n") == 0)
            {
                self->inExchange = false;
                const double ms = std::chrono::duration<double, std::milli> (now - self->exchangeStart).count();
                self->longestMs = ms > self->longestMs ? ms : self->longestMs;
            }
        }
    };

    void run (const char* name, const std::string& hexPath, bool paced)
    {
        vorlet::test::SimulatedBootLoader::Config config;
        config.paced = paced;
        vorlet::test::SimulatedBootLoader target (config);
        const auto port = target.portName();

        Watch watch;
        sorvik_options o;
        sorvik_init();
        sorvik_set_defaults (&o);
        o.callback = Watch::callback;
        o.user_data = &watch;
        o.verbose = 1;
        o.boot_loader_type = SORVIK_BOOT_LOADER_BINARY;
        o.device = "PIC32MZ0512EFE064";
        o.hex_file = hexPath.c_str();
        o.comm_type = SORVIK_COMM_UART;
        o.port_name = port.c_str();
        o.baud_rate = 115200;
        o.write_flash = 1;

        const auto start = Clock::now();
        const int result = sorvik_write (&o);
        const double seconds = std::chrono::duration<double> (Clock::now() - start).count();

        const size_t wire = target.bytesReceived() + target.bytesSent();
        std::printf ("%-8s result %d  time %7.2f s  wire %7zu bytes  line-rate floor %6.2f s  longest exchange %7.1f ms (time-out 3000 ms)\n",
                     name, result, seconds, wire, (double) wire / 11520.0, watch.longestMs);
    }
}

int main()
{
    // 256 KB of program flash and about 11 KB of boot flash, as in the shipped image;
    // the upload writes program flash only.
    const auto hex = vorlet::test::makeFirmwareHex ({ { 0x1D000000, 256 * 1024 }, { 0x1FC00000, 11 * 1024 } }, 2025);
    const std::string hexPath = "/tmp/vorlet_bench_firmware_" + std::to_string (::getpid()) + ".hex";
    std::ofstream (hexPath, std::ios::binary) << hex;
    std::printf ("firmware: %zu bytes of HEX, %u bytes of data\n", hex.size(), 267u * 1024u);

    run ("unpaced", hexPath, false);
    run ("paced", hexPath, true);

    ::unlink (hexPath.c_str());
    return 0;
}
