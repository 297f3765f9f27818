#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace vorlet
{

/** Starts outside programs with an argument list: never through a shell, so no
    argument is ever split, expanded or run as a command.

    The child reads /dev/null, gets a session of its own, none of our other file
    descriptors, an empty signal mask and default signal handling. Nobody waits for it
    here: a thread of this layer reaps every child it started once it has ended.
*/
struct Spawn
{
    /** Starts argv[0], looked up on PATH, with exactly these arguments.
        Returns the child's process id, or -1 when it could not be started. */
    static int start (const juce::StringArray& argv);

    /** Starts argv[0] as start() does and hands its end to `ended`, called once on a
        thread of its own that waits (blocked, no polling) for this child: the exit
        status, 128 + the signal's number for a child ended by a signal, or -1 when the
        status could not be read. Returns the child's process id, or -1 (and `ended` is
        never called) when it could not be started. waitFor() and isRunning() do not know
        such a child. `ended` must not block: a child that runs on keeps its thread. */
    static int startWatched (const juce::StringArray& argv, std::function<void (int status)> ended);

    /** Runs argv[0] (looked up on PATH) to its end and collects its standard output;
        its error output goes to /dev/null. Gives up after `timeoutMs`, or at once when
        `cancelFd` (unless -1) becomes readable, and then kills the child with its whole
        process group. True when the program ran and ended in time; `output` holds
        what it wrote either way. Blocks the calling thread (never the message thread). */
    static bool run (const juce::StringArray& argv, int timeoutMs, std::string& output, int cancelFd = -1);

    /** Waits until a child that start() returned has ended; true when it has. */
    static bool waitFor (int pid, int timeoutMs);

    /** True while a child that start() returned is still running. */
    static bool isRunning (int pid);
};

} // namespace vorlet
