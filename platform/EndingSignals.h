#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>

namespace vorlet
{

/** The signals by which a program is asked to end from outside its window: SIGINT (a
    terminal's Ctrl+C), SIGTERM (kill, a service manager, a desktop logout) and SIGHUP
    (the terminal or the SSH connection closed).

    While the object lives, none of them ends the process by itself: the signal handler
    only writes the signal's number into a pipe that the message loop watches, and the
    handler given here is called with that number on the message thread, from the
    message loop (a modal loop's too), as soon as the loop runs. Every arrival is told,
    in order; a handler that is empty (setHandler ({})) lets them pass unanswered, so a
    signal while the program is already ending cannot end it half-way. The dispositions
    found at construction come back when the object goes.

    Made and destroyed on the message thread, while the message manager exists. One
    object at a time is meant; of two, the signals go to the one made later, and the
    dispositions come back when that one goes.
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
    static constexpr int signalNumbers[] = { SIGINT, SIGTERM, SIGHUP };

    /** For the terminal: "SIGINT (Ctrl+C)", "SIGTERM", "SIGHUP (the terminal closed)". */
    static juce::String describe (int signalNumber);

private:
    void readSignals();

    Handler handler;
    int readEnd = -1, ownWriteEnd = -1;

    JUCE_DECLARE_NON_COPYABLE (EndingSignals)
};

} // namespace vorlet
