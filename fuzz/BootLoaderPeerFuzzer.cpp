// Feeds arbitrary bytes to the boot-loader engine as everything its target answers:
// auto-baud and hello replies, status bytes, debug blocks, rows read back, and the text
// loader's answer lines. The engine talks over one end of a socket pair whose other end
// holds the input and then closes for writing, so a run never waits for more (both
// ends non-blocking: what the engine sends piles up unread). The first
// byte picks the operation.

#include "tools/setup/bootloader/sorvik.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
    const char firmware[] =
        ":020000041D00DD\n"
        ":100000000102030405060708090A0B0C0D0E0F1068\n"
        ":020000041FC01B\n"
        ":0400000001020304F2\n"
        ":00000001FF\n";

    std::string readBackPath()
    {
        static const std::string path = "/tmp/vorlet_fuzz_readback_" + std::to_string (::getpid()) + ".hex";
        return path;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    static bool once = []
    {
        std::signal (SIGPIPE, SIG_IGN);
        sorvik_init();
        return true;
    }();
    (void) once;

    int pair[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        return 0;

    size_t done = 1;
    while (done < size)
    {
        const auto n = ::write (pair[1], data + done, size - done);
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    ::shutdown (pair[1], SHUT_WR);

    sorvik_options o;
    sorvik_set_defaults (&o);
    o.comm_type = 8;
    o.port_fd = pair[0];
    o.baud_rate = 115200;
    o.hello_timeout = 5;
    o.hello_interval = 1;
    o.read_timeout = 5;
    o.verbose = (data[0] & 0x10) != 0;
    o.auto_baud = (data[0] & 0x20) != 0;
    o.device = "PIC32MZ0512EFE064";

    FILE* hex = ::fmemopen (const_cast<char*> (firmware), sizeof (firmware) - 1, "r");
    const auto path = readBackPath();

    switch (data[0] & 0x03)
    {
        case 0:
            o.boot_loader_type = 1;
            o.hex_stream = hex;
            o.write_flash = 1;
            o.write_boot_flash = (data[0] & 0x40) != 0;
            o.add_crc = (data[0] & 0x80) != 0;
            break;
        case 1:
            o.boot_loader_type = 1;
            o.read_boot_flash = 1;
            o.hex_file = path.c_str();
            break;
        case 2:
            o.boot_loader_type = 1;
            o.check_boot_loader = 1;
            break;
        default:
            o.boot_loader_type = 2;
            o.hex_stream = hex;
            o.password = (data[0] & 0x40) != 0 ? "pw" : nullptr;
            break;
    }

    sorvik_write (&o);

    if (hex != nullptr)
        std::fclose (hex);
    ::close (pair[0]);
    ::close (pair[1]);
    ::unlink (path.c_str());
    return 0;
}
