/*
 * Starts outside programs through one shared routine, spawnChild(), and sees to it that ended
 * children are collected. Two paths lead on from there. Children of start() and run() are
 * registered with the Reaper, whose single thread calls waitpid() for them and wakes whoever waits
 * for their end. A child of startWatched() instead gets its own blocking thread, because an exit
 * status can be read only once. run() adds a pipe for the output and a deadline on top of the
 * first path.
 */
#include "platform/Spawn.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; handing it to posix_spawnp() gives the child our
// environment.
extern char** environ;

namespace vorlet
{

namespace
{
    /** Reaps the children we started, and only those (never waitpid(-1): other parts
        of the program wait for their own children). */
    class Reaper
    {
    public:
        // The first call creates the object and its thread; C++ makes that initialisation happen
        // once even when threads race here.
        static Reaper& get()
        {
            // Never destroyed: children may still end while the program exits.
            static Reaper* instance = new Reaper();
            return *instance;
        }

        // The notification matters when the set was empty: the thread then sleeps without a
        // timeout and would not look at the new child.
        void add (pid_t pid)
        {
            {
                const std::lock_guard<std::mutex> sl (lock);
                running.insert (pid);
            }

            wake.notify_all();
        }

        // True until the thread has collected the child, which may be some 20 ms after its real
        // end. A pid that was not added counts as not running.
        bool isRunning (pid_t pid)
        {
            const std::lock_guard<std::mutex> sl (lock);
            return running.count (pid) > 0;
        }

        // Returns true at once for a pid that is not in the set, so the child must be added before
        // anyone waits for it.
        bool waitFor (pid_t pid, int timeoutMs)
        {
            std::unique_lock<std::mutex> sl (lock);
            return ended.wait_for (sl, std::chrono::milliseconds (timeoutMs),
                                   [&] { return running.count (pid) == 0; });
        }

    private:
        Reaper()
        {
            // Detached, since nobody could join it: the object lives until the process ends, which
            // also keeps `this` valid for the thread.
            std::thread ([this]
            {
                juce::Thread::setCurrentThreadName ("Child reaper");   // named for diagnostics and the tests' thread check
                run();
            }).detach();
        }

        void run()
        {
            std::unique_lock<std::mutex> sl (lock);

            for (;;)
            {
                if (running.empty())
                {
                    wake.wait (sl);
                    continue;
                }

                // A copy lets waitpid() run without the lock, so add() and isRunning() are not
                // held up. Children added meanwhile stay in the set for the next round, as only
                // the pids in `done` are erased.
                std::vector<pid_t> pids (running.begin(), running.end());
                sl.unlock();

                std::vector<pid_t> done;

                for (auto pid : pids)
                {
                    int status = 0;
                    // WNOHANG makes this return 0 for a child that still runs; such a pid stays
                    // out of `done`.
                    auto r = ::waitpid (pid, &status, WNOHANG);

                    // ECHILD: someone else reaped it (or children are auto-reaped).
                    if (r == pid || (r < 0 && errno == ECHILD))
                        done.push_back (pid);
                }

                sl.lock();

                for (auto pid : done)
                    running.erase (pid);

                if (! done.empty())
                    ended.notify_all();

                // Looks again after 20 ms while children remain, or sooner when add() wakes it.
                if (! running.empty())
                    wake.wait_for (sl, std::chrono::milliseconds (20));
            }
        }

        std::mutex lock;
        // `wake` rouses the reaping thread, `ended` the callers of waitFor().
        std::condition_variable wake, ended;
        std::set<pid_t> running;
    };
}

namespace
{
    /** posix_spawnp with our child set-up; `outputFd` (unless -1) becomes its standard
        output and its error output goes to /dev/null. */
    pid_t spawnChild (const juce::StringArray& argv, int outputFd);
}

int Spawn::start (const juce::StringArray& argv)
{
    const auto pid = spawnChild (argv, -1);
    if (pid > 0)
        Reaper::get().add (pid);
    return (int) pid;
}

int Spawn::startWatched (const juce::StringArray& argv, std::function<void (int)> ended)
{
    const auto pid = spawnChild (argv, -1);
    if (pid <= 0)
        return -1;

    // The reaper never sees this child, so its exit status is the watching thread's to read.
    try
    {
        std::thread ([pid, ended = std::move (ended)]
        {
            juce::Thread::setCurrentThreadName ("Child watch");

            int status = 0;
            pid_t r;
            do
            {
                // A signal handler can interrupt the blocking call with EINTR although the child
                // still runs, so the wait is repeated.
                r = ::waitpid (pid, &status, 0);
            }
            while (r < 0 && errno == EINTR);

            int result = -1;   // ECHILD: children are reaped by the system (SIGCHLD ignored)
            // An exit with status 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
            if (r == pid)
                result = WIFEXITED (status) ? WEXITSTATUS (status)
                       : WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;

            if (ended)
                ended (result);
        }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the reaper at least keeps the child from lingering.
        Reaper::get().add (pid);
    }

    return (int) pid;
}

bool Spawn::run (const juce::StringArray& argv, int timeoutMs, std::string& output, int cancelFd)
{
    output.clear();

    int fds[2];
    // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile. The copy that
    // dup2 makes as the child's standard output does not carry the flag.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    // Our copy of the write end must be closed right after this: while it is open, read() would
    // never report the end of the output.
    const auto pid = spawnChild (argv, fds[1]);
    ::close (fds[1]);

    if (pid <= 0)
    {
        ::close (fds[0]);
        return false;
    }

    Reaper::get().add (pid);

    // One deadline covers both reading and waiting for the exit. The steady clock is not moved by
    // changes to the system time, and a negative timeout counts as 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));
    bool ended = false, gaveUp = false;
    char buffer[4096];

    while (! ended && ! gaveUp)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            gaveUp = true;
            break;
        }

        // The time left is worked out anew each round, so capping one poll at 60000 ms loses
        // nothing: a 90 s limit just takes a second round. `cancelFd` is checked before the
        // output, so a program that writes without pause can still be cancelled.
        pollfd waits[2] = { { fds[0], POLLIN, 0 }, { cancelFd, POLLIN, 0 } };
        const auto r = ::poll (waits, cancelFd >= 0 ? 2 : 1, (int) juce::jmin<long long> (left, 60000));

        if (r < 0 && errno != EINTR)
            gaveUp = true;
        else if (r > 0 && cancelFd >= 0 && (waits[1].revents & POLLIN) != 0)
            gaveUp = true;
        else if (r > 0 && waits[0].revents != 0)
        {
            // End of file means that no process holds the write end any more, not that the child
            // has exited. Closing the pipe also sets revents without POLLIN, hence the test for
            // any event above.
            const auto n = ::read (fds[0], buffer, sizeof (buffer));
            if (n > 0)
                output.append (buffer, (size_t) n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                ended = true;
        }
    }

    ::close (fds[0]);

    if (! gaveUp)
    {
        // A child may close its output before it exits, so it gets what remains of the time. The
        // exit status plays no part in the result.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (Reaper::get().waitFor (pid, (int) juce::jmax<long long> (left, 0)))
            return true;
    }

    // The child is a session (and process-group) leader: its own children go with it.
    ::kill (-pid, SIGKILL);
    ::kill (pid, SIGKILL);
    // SIGKILL cannot be caught, so this is normally short; the bound keeps a child stuck in the
    // kernel from blocking the caller for good.
    Reaper::get().waitFor (pid, 5000);
    return false;
}

namespace
{
pid_t spawnChild (const juce::StringArray& argv, int outputFd)
{
    if (argv.isEmpty() || argv[0].isEmpty())
        return -1;

    // Owns the texts that `cargs` points into. The pointers are taken in a second loop, once
    // `args` no longer grows, because a reallocation would move the strings.
    std::vector<std::string> args;
    args.reserve ((size_t) argv.size());

    for (auto& a : argv)
        args.emplace_back (a.toStdString());

    std::vector<char*> cargs;

    for (auto& a : args)
        cargs.push_back (a.data());

    // The exec family finds the end of the list by this null pointer.
    cargs.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    if (outputFd >= 0)
    {
        // File actions run in the order they are added: the pipe must become descriptor 1 before
        // everything from 3 upwards is closed.
        posix_spawn_file_actions_adddup2 (&actions, outputFd, 1);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    }

   #if defined (__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);
   #endif

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);

    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);

    // Signals that we ignore would stay ignored across exec, and the child would, for example, not
    // end on SIGPIPE.
    for (int s : { SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM })
        sigaddset (&defaults, s);

    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    // The mask and the defaults set above take effect only with their flags. SETSID makes the
    // child's pid its process-group id too, which the kill of -pid in run() relies on.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    Reaper::get();   // its thread exists before the first child can end
    // Returns the error number itself rather than setting errno.
    const auto error = ::posix_spawnp (&pid, cargs[0], &actions, &attributes, cargs.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    return error != 0 ? -1 : pid;
}
}

bool Spawn::waitFor (int pid, int timeoutMs)
{
    // The -1 of a failed start counts as ended, so callers can pass a result on unchecked.
    return pid <= 0 || Reaper::get().waitFor ((pid_t) pid, timeoutMs);
}

bool Spawn::isRunning (int pid)
{
    return pid > 0 && Reaper::get().isRunning ((pid_t) pid);
}

} // namespace vorlet
