#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vorlet
{

/** The connection to the X server lost (the server ended, the connection dropped).
    Xlib then calls its I/O error handler and, once that returns, ends the process with
    exit(1) (its exit handler); JUCE's I/O error handler only asks the message loop to
    stop, which it never gets to do. Nothing of the program's own quit path can run.
    While an object lives, the handler ends the process itself, with status 1, after
    flushing standard output and error (_exit): exit(1) would run the static destructors
    while the program's threads still use what they destroy. What those destructors
    would have done that matters (files, the instance's socket) is `beforeExit`'s to do.

    While an object lives, `beforeExit` runs first: once, inside Xlib's I/O error
    handler, when the loss is found on the message thread (where JUCE makes its X
    calls), with the display's name. The process then ends (status 1). A loss found on
    another thread ends it without the call: the message thread's state (the project)
    is not that thread's to read.

    What `beforeExit` may do there: write files and the terminal. It must make no X
    call, show or repaint nothing and run no message loop: the connection is gone, Xlib
    holds its lock for the exit, and an X call would only come back into the I/O error
    path (which then ends the process at once).

    While it lives, a write to a closed pipe or socket fails with EPIPE instead of
    ending the process by SIGPIPE (where SIGPIPE had its default action): the X
    connection is a socket, and the program's first request after the server went
    would otherwise end it before Xlib sees the loss.

    Making it connects JUCE to the display first (JUCE's handler is the one called
    after `beforeExit`), so it can be made before the first window; message thread. One object at a time is meant; of two, the one
    made later is called, and the handlers come back when that one goes.
*/
class DisplayLossWatch
{
public:
    using BeforeExit = std::function<void (const juce::String& displayName)>;

    explicit DisplayLossWatch (BeforeExit beforeExit);
    ~DisplayLossWatch();

private:
    JUCE_DECLARE_NON_COPYABLE (DisplayLossWatch)
};

} // namespace vorlet
