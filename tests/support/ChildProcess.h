#pragma once

// Runs an outside tool as a test peer: an argument list (no shell; empty
// arguments are passed on, unlike juce::ChildProcess), its standard output
// read through a pipe with time-outs.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlet::test
{

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess() { kill(); }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /** Starts args[0] (looked up on PATH) with its standard output (and error, when
        `withStdErr`) on a pipe; the signals `blocked` start blocked in it (one sent to
        it then stays pending until it unblocks it). */
    bool start (const std::vector<std::string>& args, bool withStdErr = false,
                const std::vector<int>& blocked = {})
    {
        int fds[2];
        if (args.empty() || ::pipe2 (fds, O_CLOEXEC) != 0)
            return false;

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
        if (withStdErr)
            ::posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);

        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        posix_spawnattr_t attributes;
        ::posix_spawnattr_init (&attributes);
        if (! blocked.empty())
        {
            sigset_t mask;
            sigemptyset (&mask);
            for (auto n : blocked)
                sigaddset (&mask, n);
            ::posix_spawnattr_setsigmask (&attributes, &mask);
            ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);
        }

        const int r = ::posix_spawnp (&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
        ::posix_spawnattr_destroy (&attributes);
        ::posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);

        if (r != 0)
        {
            ::close (fds[0]);
            pid = -1;
            return false;
        }

        out = fds[0];
        return true;
    }

    /** The process, -1 once it was waited for or when it did not start. */
    pid_t getPid() const noexcept   { return pid; }

    /** Reads what the process wrote, waiting up to `timeoutMs` for the first bytes.
        Returns false at the end of its output. */
    bool read (std::string& appendTo, int timeoutMs)
    {
        if (out < 0)
            return false;

        pollfd p { out, POLLIN, 0 };
        if (::poll (&p, 1, timeoutMs) <= 0)
            return true;

        char buf[4096];
        const auto n = ::read (out, buf, sizeof (buf));
        if (n <= 0)
            return false;
        appendTo.append (buf, (size_t) n);
        return true;
    }

    /** Reads until the output ends or `timeoutMs` passed, then waits for the exit.
        Returns the exit code (-1 when it had to be killed). */
    int finish (std::string& output, int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < end && read (output, 50)) {}
        return wait (std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count());
    }

    int wait (long long timeoutMs)
    {
        if (pid < 0)
            return exitCode;

        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0LL, timeoutMs));
        int status = 0;
        for (;;)
        {
            const auto r = ::waitpid (pid, &status, WNOHANG);
            if (r == pid)
            {
                pid = -1;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= end)
            {
                kill();
                break;
            }
            ::usleep (2000);
        }

        closeOutput();
        return exitCode;
    }

    /** Ends the process: SIGTERM first (so a `timeout` wrapper passes it on), then
        SIGKILL if it has not gone within a second. */
    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            bool gone = false;
            for (int i = 0; i < 500 && ! gone; ++i)
            {
                gone = ::waitpid (pid, &status, WNOHANG) == pid;
                if (! gone)
                    ::usleep (2000);
            }
            if (! gone)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
            pid = -1;
            exitCode = -1;
        }
        closeOutput();
    }

    /** Runs a tool to its end and returns its standard output. The time-out is
        generous: on a loaded machine even a small script can take seconds to start. */
    static std::string run (const std::vector<std::string>& args, int timeoutMs = 60000)
    {
        ChildProcess p;
        std::string output;
        if (p.start (args))
            p.finish (output, timeoutMs);
        return output;
    }

private:
    void closeOutput()
    {
        if (out >= 0)
            ::close (out);
        out = -1;
    }

    pid_t pid = -1;
    int out = -1;
    int exitCode = -1;
};

} // namespace vorlet::test
