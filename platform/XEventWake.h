#pragma once

#include <juce_core/juce_core.h>

namespace vorlet
{

/** Input that reached the program is handled when it arrives, not at the next input.

    JUCE reads X events only when the X connection's socket becomes readable. But any X
    call made elsewhere on the message thread (a repaint waiting for its image to be
    drawn, a query of the pointer or the focus) reads everything the server has sent:
    a key press or click that arrived meanwhile then waits in Xlib's queue (or XCB's)
    with the socket drained, and the message loop sleeps on. It is handled only when
    the server next sends something, such as the next key or a move of the mouse. On a
    busy machine a shortcut typed while the window repaints thus does nothing until the
    next key; a scripted key (xdotool) can wait for ever.

    While an object lives, events left waiting are handed to JUCE's reader: every event
    Xlib queues, and every X request after which XCB may hold events that Xlib has not
    taken, wakes the message loop; when events are still waiting there once JUCE's own
    reading is done, the program sends itself an empty event through the server, which
    makes the socket readable, so JUCE reads them all at once.

    Make it after JUCE has connected to the display, on the message thread, and destroy
    it there before JUCE closes the display (the application's shutdown, or before the
    end of a test's JUCE). One object at a time; without a display it does nothing.
*/
class XEventWake
{
public:
    XEventWake();
    ~XEventWake();

    /** False where there is no X display (nothing to watch) or the watch could not be
        set up. */
    bool isWatching() const noexcept   { return watching; }

    /** How many times events were found waiting and handed on (for tests). */
    static int getNumberOfHandOvers() noexcept;

private:
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE (XEventWake)
};

} // namespace vorlet
