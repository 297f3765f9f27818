#pragma once

// The real pointer and keys, driven with xdotool on this process's own X display.

#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace vorlet::test
{

/** List it before the fixture's other bases: the display must be this process's own before
    anything of JUCE's talks to X (the fixture's look and feel repaints the desktop's windows
    when it sets the theme). */
struct RealPointer
{
    std::string display = ProcessDisplay::forThisProcess();

    static void xdotool (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        ChildProcess::run (args);
    }

    static void moveTo (juce::Point<int> p, int settleMs = 30)
    {
        xdotool ({ "mousemove", std::to_string (p.x), std::to_string (p.y) });
        pump (settleMs);
    }

    /** Presses the left button where the pointer is, with `key` held when given. */
    static void press (const char* key = nullptr)
    {
        if (key != nullptr)
            xdotool ({ "keydown", key });
        xdotool ({ "mousedown", "1" });
        pump (80);
    }

    static void release (const char* key = nullptr)
    {
        xdotool ({ "mouseup", "1" });
        if (key != nullptr)
            xdotool ({ "keyup", key });
        // Until JUCE has read the release: a window closed before would leave it holding
        // the button down for the next test.
        pumpUntil ([] { return ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }, 3000);
        pump (30);
    }

    /** Presses at `from` and moves to `to` in small steps, so the components see a drag;
        the button stays down until release(). */
    static void dragFromTo (juce::Point<int> from, juce::Point<int> to, const char* key = nullptr)
    {
        moveTo (from);
        if (key != nullptr)
            xdotool ({ "keydown", key });
        xdotool ({ "mousedown", "1" });
        pump (50);
        for (int i = 1; i <= 8; ++i)
            moveTo (from + (to - from) * i / 8);
        pump (50);
    }

    static juce::Point<int> onScreen (juce::Component& c, juce::Point<int> local)   { return c.getScreenPosition() + local; }
};

} // namespace vorlet::test
