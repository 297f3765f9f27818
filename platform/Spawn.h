#pragma once

#include <juce_core/juce_core.h>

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

    /** Waits until a child that start() returned has ended; true when it has. */
    static bool waitFor (int pid, int timeoutMs);

    /** True while a child that start() returned is still running. */
    static bool isRunning (int pid);
};

} // namespace vorlet
