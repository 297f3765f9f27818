#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace vorlet
{

/** Keeps the program to one running instance per user and home, and lets a later
    launch hand its command line (a project file to open) to the running one.

    The running instance holds an exclusive lock on "instance.lock" and listens on the
    Unix socket "instance.sock", both in the private runtime folder (AppPaths, 0700,
    so per user and per VORLET_HOME). A later launch finds the lock taken, connects,
    sends its text and ends. The listener only accepts peers of the same user
    (SO_PEERCRED), takes at most maxMessageBytes per connection, and confirms each
    text it took with one byte followed by where it runs (as start() was told, at most
    maxWhereBytes), so that the later launch can say where its text went.

    The listening thread sleeps in poll() until a peer connects or the object goes.
*/
class SingleInstance
{
public:
    static constexpr int maxMessageBytes = 64 * 1024;
    static constexpr int maxWhereBytes = 1024;

    /** Uses `folder` for the lock and the socket (AppPaths::runtimeFolder() by default). */
    explicit SingleInstance (const juce::File& folder = {});
    ~SingleInstance();

    enum class Role
    {
        running,     // this process is the running instance and listens for later launches
        other,       // another instance runs: hand the command line over and end
        alone        // the lock or the socket could not be set up: run, without hand-over
    };

    /** Takes the lock (once; later calls return the first answer). As the running
        instance, later launches are told `whereThisRuns` (for example "the X display :1";
        cut to maxWhereBytes) with each confirmation. */
    Role start (const juce::String& whereThisRuns = {});

    /** Handler for texts that later launches hand over, called with one text at a time and
        always in the order the texts arrived. Texts that arrived before a handler was set
        are passed to it at once, on the caller's thread (with any that come meanwhile);
        later ones on the listening thread. */
    void setMessageHandler (std::function<void (const juce::String&)> handler);

    /** From a later launch: hands `text` to the running instance. True once it confirmed
        the text; waits up to `timeoutMs` (the running instance may still be starting).
        `whereItRuns`, when given, receives what the running instance said of where it
        runs (empty when it said nothing), with control characters left out. */
    bool sendToRunningInstance (const juce::String& text, int timeoutMs = 3000, juce::String* whereItRuns = nullptr);

    /** The command-line text JUCE gives to initialise(): the arguments after the program
        name joined by spaces, each one that holds a space (and is not quoted) in double quotes. */
    static juce::String joinArguments (int argc, const char* const* argv);

    juce::File getSocketFile() const;

private:
    struct Listener;

    juce::File folder;
    int lockFd = -1;
    bool started = false;
    Role role = Role::alone;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};

} // namespace vorlet
