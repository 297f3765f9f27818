#pragma once

// An X display of the test's own, so tests that move the pointer (xdotool) or take
// screenshots never share a screen with tests running in parallel.

#include <juce_gui_basics/juce_gui_basics.h>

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

    /** True once the X server shows the window of the component's peer (mapped and
        viewable) where JUCE last placed it. JUCE's isShowing() holds as soon as the window
        was asked for; a click sent before the server shows it there lands on whatever
        lies under it. */
    static bool isOnScreen (juce::Component& c);

    /** True while the window of the component's peer holds the X server's keyboard focus
        (keys typed now reach it). */
    static bool hasKeyboardFocus (juce::Component& c);

    /** True when the window of `upper`'s peer lies above that of `lower`'s peer in the X
        server's stacking order (both top-level windows of this display, which without a
        window manager are children of the root window). */
    static bool isAbove (juce::Component& upper, juce::Component& lower);

    /** Makes JUCE read the events the X server has sent it. JUCE reads them when its
        connection's socket has news; a round trip of its own (asking for the pointer's
        position, say) may have taken them into Xlib's queue already, and there they wait
        for the next news, which in a test driven by xdotool may never come. An empty
        message to each of the program's windows is such news. Call it from the message
        thread while waiting for what input should do. */
    static void wakeEventLoop();
};

/** The first base of a fixture whose tests drive real windows: it takes the process's
    own display before the rest of the fixture is built. A test run alone starts that
    display only when asked, and a fixture that touches the desktop in its set-up would
    otherwise have tied JUCE to the shared display already. */
struct OnProcessDisplay
{
    OnProcessDisplay() { ProcessDisplay::forThisProcess(); }
};

} // namespace vorlet::test
