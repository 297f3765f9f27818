// JUCE's X connection: made here first, so that its I/O error handler is the one ours follows.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/DisplayLoss.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

#include <X11/Xlib.h>

namespace vorlet
{

namespace
{
    /** A write to a lost connection raises SIGPIPE, whose default ends the process
        before Xlib has seen the loss. Caught by this handler instead, the write fails
        (EPIPE) and Xlib's I/O error path runs. A handler, unlike SIG_IGN, is not passed
        on to the programs this one starts. */
    void ignoreBrokenPipe (int) {}

    struct sigaction previousPipeAction {};
    bool pipeActionChanged = false;

    DisplayLossWatch* live = nullptr;            // the one whose call runs: the latest made
    XIOErrorHandler previousHandler = nullptr;   // JUCE's, or Xlib's default (which prints and exits)
    DisplayLossWatch::BeforeExit beforeExit;
    std::atomic<bool> lost { false };

    int connectionLost (::Display* display)
    {
        // Once: a call made anyway after the loss comes back here, and then goes straight on.
        if (! lost.exchange (true) && beforeExit && juce::MessageManager::existsAndIsCurrentThread())
        {
            // DisplayString reads the name kept in the structure: no request is made.
            const char* name = display != nullptr ? DisplayString (display) : nullptr;
            beforeExit (juce::String (name != nullptr ? name : ""));
        }

        if (previousHandler != nullptr)
            previousHandler (display);

        // Xlib's exit(1) would run the static destructors while the program's threads
        // still run (JUCE's timer thread locks a global that goes with them): the process
        // ends here instead, with the same status, once what was written is out.
        std::fflush (nullptr);
        ::_exit (1);
    }
}

DisplayLossWatch::DisplayLossWatch (BeforeExit b)
{
    // JUCE connects on its first window or display query, installing its own handler
    // then: it connects now, so that a loss while the first windows open (the
    // agreement, the start-up's project) comes here too.
    juce::XWindowSystem::getInstance();

    // A second object (an application made while the last one still goes) takes over
    // the call; the handlers are installed once.
    const bool first = live == nullptr;
    live = this;
    beforeExit = std::move (b);
    lost = false;
    if (! first)
        return;

    previousHandler = ::XSetIOErrorHandler (connectionLost);

    // Only where nothing else has chosen what SIGPIPE does.
    struct sigaction current {};
    if (::sigaction (SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    {
        struct sigaction action {};
        action.sa_handler = ignoreBrokenPipe;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        pipeActionChanged = ::sigaction (SIGPIPE, &action, &previousPipeAction) == 0;
    }
}

DisplayLossWatch::~DisplayLossWatch()
{
    if (live != this)
        return;

    live = nullptr;

    // A handler installed after this one (JUCE reconnecting) stays where it is.
    const auto current = ::XSetIOErrorHandler (previousHandler);
    if (current != connectionLost)
        ::XSetIOErrorHandler (current);

    previousHandler = nullptr;
    beforeExit = nullptr;

    if (pipeActionChanged)
        ::sigaction (SIGPIPE, &previousPipeAction, nullptr);
    pipeActionChanged = false;
}

} // namespace vorlet
