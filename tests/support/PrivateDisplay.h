#pragma once

// An X server of the test's own (Xvfb), for tests that drive windows with xdotool:
// on the display the whole suite shares, windows of tests running in parallel could
// take the keys and clicks, or vanish under xdotool's feet.

#include "support/ChildProcess.h"

#include <chrono>
#include <string>

namespace vorlet::test
{

class PrivateDisplay
{
public:
    /** Starts Xvfb on a free display number and waits until it accepts clients. */
    PrivateDisplay()
    {
        if (! server.start ({ "Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset" }))
            return;

        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (out.find ('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
            if (! server.read (out, 100))
                break;

        const auto line = out.substr (0, out.find ('\n'));
        if (! line.empty() && line.find_first_not_of ("0123456789") == std::string::npos)
            display = ":" + line;
    }

    /** ":N", or empty when the server did not start. */
    const std::string& name() const noexcept { return display; }

private:
    ChildProcess server;
    std::string display;
};

} // namespace vorlet::test
