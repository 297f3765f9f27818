#pragma once

// An X display of the test's own, so tests that move the pointer (xdotool) or take
// screenshots never share a screen with tests running in parallel.

#include <string>

namespace vorlet::test
{

struct ProcessDisplay
{
    /** Starts an Xvfb server for this process (once) and points DISPLAY at it, so JUCE,
        xdotool and import all use it. Call it before the process opens its first window:
        JUCE connects to the display on first use and stays with it. The server stops
        when the process exits, after JUCE has let go of it. Returns the display name,
        empty when no server could be started. */
    static std::string forThisProcess();
};

} // namespace vorlet::test
