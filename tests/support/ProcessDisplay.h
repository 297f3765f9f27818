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

    /** Keeps the program's own watch (vorlet::XEventWake) on JUCE's display, as the
        application does: input the X server sent is read as it arrives, even where a
        round trip of JUCE's own (asking for the pointer's position, say) took it into
        Xlib's queue before JUCE's reader saw the socket. Made on the first call once JUCE
        has connected (pumpUntil calls it while windows are up), kept until
        stopWatchingInput. Message thread. */
    static void watchInput();

    /** Ends the watch; before JUCE closes its display (the end of the test process). */
    static void stopWatchingInput();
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
