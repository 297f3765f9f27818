#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>

namespace vorlet
{

/** The signals by which a program is asked to end from outside its window: SIGINT (a
    terminal's Ctrl+C), SIGTERM (kill, a service manager, a desktop logout), SIGHUP
    (the terminal or the SSH connection closed) and SIGQUIT (a terminal's Ctrl+\,
    taken as one more way to ask, not as a request for a core dump that loses the work).

    While the object lives, none of them ends the process by itself: the signal handler
    only writes the signal's number into a pipe that the message loop watches, and the
    handler given here is called with that number on the message thread, from the
    message loop (a modal loop's too), as soon as the loop runs. Every arrival is told,
    in order; a handler that is empty (setHandler ({})) lets them pass unanswered, so a
    signal while the program is already ending cannot end it half-way. The dispositions
    found at construction come back when the object goes.

    Made and destroyed on the message thread, while the message manager exists. One
    object at a time is meant; of two, the signals go to the one made later, and the
    dispositions come back when that one goes. Each object installs the handler anew
    (the framework puts one of its own on SIGINT as its message manager starts) and
    unblocks the signals on its thread.

    A program catches them from its first line with catchFromStart(): a signal sent
    before the object exists is held, and the first object made hears it as soon as
    its loop runs.
*/
class EndingSignals
{
public:
    using Handler = std::function<void (int signalNumber)>;

    explicit EndingSignals (Handler handler);
    ~EndingSignals();

    /** Replaces the handler (message thread). */
    void setHandler (Handler handler);

    /** False when the pipe could not be made: the signals then keep their dispositions. */
    bool isWatching() const noexcept   { return readEnd >= 0; }

    /** The signals watched. */
    static constexpr int signalNumbers[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

    /** Catches the signals from now on, before any other thread exists (first thing in
        main): each one that arrives is held for the first object made, whatever
        disposition the process was started with (a shell starts a background job with
        SIGINT and SIGQUIT ignored) and even when it was started with them blocked.
        The dispositions found now are those that come back when that object goes. */
    static void catchFromStart();

    /** For a process that ends without making an object: the dispositions found by
        catchFromStart() come back, and each signal held meanwhile is raised again under
        them, in order. Nothing when catchFromStart() was not called or an object took
        the signals over. */
    static void releaseFromStart();

    /** For the terminal: "SIGINT (Ctrl+C)", "SIGTERM", "SIGHUP (the terminal closed)",
        "SIGQUIT (Ctrl+\)". */
    static juce::String describe (int signalNumber);

private:
    void readSignals();

    Handler handler;
    int readEnd = -1, ownWriteEnd = -1;

    JUCE_DECLARE_NON_COPYABLE (EndingSignals)
};

} // namespace vorlet
