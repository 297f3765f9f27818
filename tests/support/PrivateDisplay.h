#pragma once

// An X server of the test's own (Xvfb), for tests that drive windows with xdotool:
// on the display the whole suite shares, windows of tests running in parallel could
// take the keys and clicks, or vanish under xdotool's feet.

#include "support/ChildProcess.h"

#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace vorlet::test
{

/** Starts Xvfb in `server` (`command` comes before Xvfb's name, such as a wrapper, and
    `options` after the display) and waits until it accepts clients; ":N", or empty when
    no server started.

    The display number is `base` plus this process's id, a number no other live process
    of the suite chooses (display numbers above 65535 - 6000 need no TCP port, and the
    servers listen on none). Only when that number is taken after all (a server of
    someone else's) does Xvfb pick a free one itself (-displayfd), once: it tries the
    numbers from 0 up, and on a machine running many test servers each taken one costs
    a failed start ("server already running"). */
inline std::string startXvfb (ChildProcess& server, std::vector<std::string> command, long base,
                              const std::vector<std::string>& options)
{
    auto attempt = [&] (const std::vector<std::string>& display) -> std::string
    {
        auto args = command;
        args.push_back ("Xvfb");
        args.insert (args.end(), display.begin(), display.end());
        args.insert (args.end(), options.begin(), options.end());
        if (! server.start (args))
            return {};

        // Xvfb writes the number once it accepts clients, or ends without a word.
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (out.find ('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
            if (! server.read (out, 200))
                break;

        const auto line = out.substr (0, out.find ('\n'));
        if (line.empty() || line.find_first_not_of ("0123456789") != std::string::npos)
        {
            server.wait (5000);
            return {};
        }
        return ":" + line;
    };

    const auto own = ":" + std::to_string (base + (long) ::getpid());
    auto name = attempt ({ own, "-displayfd", "1" });
    if (name.empty())
        name = attempt ({ "-displayfd", "1" });
    return name;
}

class PrivateDisplay
{
public:
    /** Starts Xvfb on a display number of this process's own (see startXvfb) and waits
        until it accepts clients. Its number differs from the process display's, so
        both can run at once. */
    PrivateDisplay()
        : display (startXvfb (server, {}, 200000, { "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset" }))
    {
    }

    /** ":N", or empty when the server did not start. */
    const std::string& name() const noexcept { return display; }

private:
    ChildProcess server;
    std::string display;
};

} // namespace vorlet::test
