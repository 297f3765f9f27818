// What the program costs while it sits idle: its CPU (percent of one core) and its
// wake-ups per second, beside a bare JUCE window built from the same JUCE library, both
// started side by side on one private Xvfb display in one run.
//
// The figures come from /proc: CPU time from each thread's schedstat (nanoseconds run),
// wake-ups from each thread's voluntary context switches (every sleep ends in one
// wake-up). After a settling time, each round measures both processes over the same
// wall-clock window; the median round is printed, and for the last round the threads
// that wake most.
//
// Usage: bench_Idle [seconds per round=10] [rounds=3] [--settle S] [--program PATH]
//                   [--project FILE] [--use-display]
//   --program  the program to measure (default: app/Vorlet in this build folder)
//   --project  a project file handed to the program as its first argument
//   --use-display  use $DISPLAY instead of starting Xvfb
// The bare window is this program itself, started with --bare-window.
//
// Needs Xvfb on the PATH (falls back to $DISPLAY when it is missing).

#include <juce_gui_basics/juce_gui_basics.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Compares the idle cost of a program with that of an empty window by sampling the kernel's
// counters for both processes. main() first decides whether it is the bare window or the measurer.
// The measurer finds a display, starts both children with their own environment, lets them settle
// and then samples them before and after each sleep. Two samples become one Round through
// difference(), and the medians of the rounds are printed. The counters are running totals, so a
// single sample says nothing on its own. The children and the display server must be stopped on
// the way out, as they do not end with this process.
extern char** environ;

namespace
{
    //==============================================================================
    /** The floor: an application with one empty window, as the program's own. */
    class BareWindowApplication : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override    { return "BareWindow"; }
        const juce::String getApplicationVersion() override { return "1.0"; }
        // Lets the window start even if another copy of it is already running.
        bool moreThanOneInstanceAllowed() override           { return true; }

        void initialise (const juce::String&) override
        {
            // The window is made here and not in the constructor, because JUCE calls initialise
            // once its message loop and windowing are ready.
            window = std::make_unique<Window>();
        }

        // The window has to go before JUCE takes its GUI down, so it is released here rather than
        // left to the destructor.
        void shutdown() override             { window.reset(); }
        void systemRequestedQuit() override  { quit(); }

    private:
        struct Window : juce::DocumentWindow
        {
            Window() : DocumentWindow ("Bare", juce::Colours::black, DocumentWindow::allButtons)
            {
                setUsingNativeTitleBar (true);
                setResizable (true, true);
                centreWithSize (1200, 800);
                setVisible (true);
            }

            // Closing takes the same route as a quit request from the system, which ends in quit()
            // and then shutdown().
            void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
        };

        std::unique_ptr<Window> window;
    };

    // JUCE creates its application through a plain function pointer. main() sets that pointer
    // itself, because this binary is a JUCE application in just one of its two roles.
    juce::JUCEApplicationBase* createBareWindowApplication() { return new BareWindowApplication(); }

    //==============================================================================
    struct ThreadFigures
    {
        std::string name;
        // Both are totals since the thread began. Rates come from subtracting two samples.
        unsigned long long runNs = 0, wakeups = 0;
    };

    /** Per thread (by id) of a process: name, time run and voluntary switches. */
    std::map<int, ThreadFigures> sample (pid_t pid)
    {
        std::map<int, ThreadFigures> threads;
        const auto taskDir = "/proc/" + std::to_string (pid) + "/task";

        // If the process is gone the folder does not open, and the result is an empty map.
        if (auto* dir = ::opendir (taskDir.c_str()))
        {
            while (auto* entry = ::readdir (dir))
            {
                if (entry->d_name[0] == '.')
                    continue;

                const auto base = taskDir + "/" + entry->d_name;
                ThreadFigures f;

                std::ifstream comm (base + "/comm");
                std::getline (comm, f.name);

                std::ifstream sched (base + "/schedstat");
                // The first field of schedstat is the time spent on a CPU in nanoseconds; the
                // fields after it are not read.
                sched >> f.runNs;

                std::ifstream status (base + "/status");
                // Matching at position 0 keeps out the "nonvoluntary_ctxt_switches:" line, which
                // contains the same words. The offset 24 is the length of the matched label, and
                // strtoull skips the blank that follows it.
                for (std::string line; std::getline (status, line);)
                    if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                        f.wakeups = std::strtoull (line.c_str() + 24, nullptr, 10);

                threads[std::atoi (entry->d_name)] = f;
            }
            ::closedir (dir);
        }

        return threads;
    }

    struct Round
    {
        // The percentage is of one core, so several busy threads together can exceed 100.
        double cpuPercent = 0, wakeupsPerSecond = 0;
        std::vector<std::pair<std::string, std::pair<double, double>>> byThread;   // name, (wake-ups/s, cpu %)
    };

    // Turns two samples into rates. A thread that started inside the window has no earlier entry
    // and counts from zero; one that ended inside it is missing from the later sample and adds
    // nothing.
    Round difference (const std::map<int, ThreadFigures>& before, const std::map<int, ThreadFigures>& after, double seconds)
    {
        Round r;
        unsigned long long ns = 0, wakeups = 0;

        for (auto& [tid, a] : after)
        {
            auto b = before.find (tid);
            const auto runNs = a.runNs - (b != before.end() ? b->second.runNs : 0);
            const auto w = a.wakeups - (b != before.end() ? b->second.wakeups : 0);
            ns += runNs;
            wakeups += w;
            // Dividing nanoseconds per second by 1e7 gives percent, as 1e9 is a full core. For
            // example, 50,000,000 ns over 10 s is 5,000,000 ns per second, or 0.5 %.
            r.byThread.push_back ({ a.name, { (double) w / seconds, (double) runNs / seconds / 1e7 } });
        }

        // Busiest wakers first, the order in which printThreads lists them.
        std::sort (r.byThread.begin(), r.byThread.end(), [] (auto& x, auto& y) { return x.second.first > y.second.first; });
        r.cpuPercent = (double) ns / seconds / 1e7;
        r.wakeupsPerSecond = (double) wakeups / seconds;
        return r;
    }

    //==============================================================================
    pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment, bool quiet)
    {
        // The pointers refer to the strings in args, so args must stay alive until posix_spawnp
        // returns. The const_cast is there because the call takes non-const pointers.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            // The name keeps its "=", so "HOME=" replaces HOME but leaves a longer name such as
            // HOMEDIR alone. Inherited entries that the extra ones override are dropped, because
            // with duplicates a lookup may find the old value.
            const auto name = entry.substr (0, entry.find ('=') + 1);
            if (std::none_of (extraEnvironment.begin(), extraEnvironment.end(),
                              [&] (const std::string& x) { return x.rfind (name, 0) == 0; }))
                env.push_back (entry);
        }
        env.insert (env.end(), extraEnvironment.begin(), extraEnvironment.end());

        std::vector<char*> envp;
        // Pointers are taken once env is complete; adding an entry later could move the strings
        // and leave them dangling.
        for (auto& e : env)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Sends the child's standard output and error to /dev/null, so they do not mix with the
        // figures printed here.
        if (quiet)
        {
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        }

        pid_t pid = -1;
        // A name without a slash, such as "Xvfb", is looked up on the PATH; one with a slash is
        // used as a path.
        if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        return pid;
    }

    void stop (pid_t pid)
    {
        // This check matters because kill() with 0 or -1 addresses a group of processes, not one.
        // It also lets main() pass the -1 of a display server that was not started.
        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);
        // Allows about 5 s (100 times 50 ms) for an orderly end before SIGKILL. Waiting also reaps
        // the child, so it does not remain as a zombie.
        for (int i = 0; i < 100; ++i)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    bool alive (pid_t pid)
    {
        // waitpid returns 0 while the child still runs. Once it has ended, this call reaps it and
        // later calls return an error, so the answer stays false.
        return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0;
    }

    /** Starts Xvfb on a free display; returns its pid and sets `display`. */
    pid_t startXvfb (std::string& display)
    {
        // The pipe brings back the display number, which Xvfb chooses itself.
        int fds[2];
        if (::pipe (fds) != 0)
            return -1;

        // The child inherits the pipe under the same descriptor number, which is why the number
        // can be passed as text. The parent then closes its own write end; otherwise the read
        // below would not see the end of the pipe if Xvfb exits.
        const auto pid = spawn ({ "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0", "1920x1080x24",
                                  "-nolisten", "tcp" }, {}, true);
        ::close (fds[1]);

        if (pid > 0)
        {
            std::string number;
            char c;
            // Blocks until Xvfb has written its number and a newline, which it does when it is
            // ready for clients, so no extra wait is needed before the children start.
            while (::read (fds[0], &c, 1) == 1 && c != '\n')
                number += c;

            // The pipe ended without a number, so no display came up. Returning -1 makes main()
            // fall back to $DISPLAY.
            if (number.empty())
            {
                stop (pid);
                ::close (fds[0]);
                return -1;
            }
            display = ":" + number;
        }

        ::close (fds[0]);
        return pid;
    }

    std::string selfPath()
    {
        char path[4096];
        // readlink does not add a terminating zero, so the string is built from the returned
        // length.
        const auto n = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return n > 0 ? std::string (path, (size_t) n) : std::string();
    }

    std::string folderOf (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? "." : path.substr (0, slash);
    }

    void printRound (const char* label, const Round& r)
    {
        std::printf ("  %-12s %6.2f %% of one core  %8.1f wake-ups/s\n", label, r.cpuPercent, r.wakeupsPerSecond);
    }

    void printThreads (const char* label, const Round& r)
    {
        std::printf ("  %s, threads by wake-ups (last round):\n", label);
        // Leaves out threads below both 0.5 wake-ups a second and 0.05 % CPU, to keep the list to
        // those that matter.
        for (auto& [name, figures] : r.byThread)
            if (figures.first >= 0.5 || figures.second >= 0.05)
                std::printf ("    %-24s %8.1f wake-ups/s  %6.2f %%\n", name.c_str(), figures.first, figures.second);
    }
}

int main (int argc, char** argv)
{
    // Must come before the option parsing, which would take this switch for a positional argument.
    if (argc > 1 && std::strcmp (argv[1], "--bare-window") == 0)
    {
        juce::JUCEApplicationBase::createInstance = &createBareWindowApplication;
        return juce::JUCEApplicationBase::main (argc, (const char**) argv);
    }

    double seconds = 10, settle = 5;
    int rounds = 3;
    // Two steps up from the binary: /build/bench/bench_Idle gives /build/bench, then /build, so
    // the default program is /build/app/Vorlet.
    std::string program = folderOf (folderOf (selfPath())) + "/app/Vorlet", project;
    bool useDisplay = false;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a (argv[i]);
        // Checking i + 1 < argc keeps argv[++i] on a real argument.
        if (a == "--program" && i + 1 < argc)       program = argv[++i];
        else if (a == "--project" && i + 1 < argc)  project = argv[++i];
        else if (a == "--settle" && i + 1 < argc)   settle = std::max (0.0, std::atof (argv[++i]));
        else if (a == "--use-display")              useDisplay = true;
        else                                        positional.push_back (a);
    }
    // The lower limits also catch text that is not a number, which reads as 0 and becomes one
    // second or one round.
    if (positional.size() > 0) seconds = std::max (1.0, std::atof (positional[0].c_str()));
    if (positional.size() > 1) rounds = std::max (1, std::atoi (positional[1].c_str()));

    struct stat st {};
    // Checked before a display or folder is created, so this early return has nothing to tidy up.
    if (::stat (program.c_str(), &st) != 0)
    {
        std::printf ("no program at %s (use --program PATH)\n", program.c_str());
        return 1;
    }

    std::string display;
    // -1 stands both for "not wanted" and for "could not start", so one fallback below serves the
    // two cases.
    pid_t xvfb = useDisplay ? -1 : startXvfb (display);
    if (xvfb < 0)
    {
        const char* d = std::getenv ("DISPLAY");
        if (d == nullptr)
        {
            std::printf ("neither Xvfb nor a DISPLAY is available\n");
            return 1;
        }
        display = d;
    }

    // Each process gets its own empty home, so no settings or projects of the user are used.
    char homeTemplate[] = "/tmp/vorlet-bench-idle-XXXXXX";
    const std::string home = ::mkdtemp (homeTemplate) != nullptr ? homeTemplate : "/tmp";
    const std::string programHome = home + "/program", bareHome = home + "/bare";
    ::mkdir (programHome.c_str(), 0700);
    ::mkdir (bareHome.c_str(), 0700);

    auto environmentFor = [&] (const std::string& h)
    {
        // These replace the inherited values of the same names, since spawn() drops the old
        // entries.
        return std::vector<std::string> { "DISPLAY=" + display, "VORLET_HOME=" + h, "HOME=" + h,
                                          "XDG_CONFIG_HOME=" + h + "/config", "VORLET_LOOPBACK_ONLY=1" };
    };

    std::vector<std::string> programArgs { program };
    if (! project.empty())
        programArgs.push_back (project);

    const auto programPid = spawn (programArgs, environmentFor (programHome), true);
    const auto barePid = spawn ({ selfPath(), "--bare-window" }, environmentFor (bareHome), true);

    std::printf ("idle cost on display %s, %d round(s) of %.0f s after %.0f s to settle\n"
                 "  program: %s%s%s\n  floor:   bare JUCE window (same JUCE library, this binary)\n",
                 display.c_str(), rounds, seconds, settle, program.c_str(),
                 project.empty() ? "" : " ", project.c_str());
    // Shows the heading before the long wait even when the output goes to a pipe or a file.
    std::fflush (stdout);

    std::this_thread::sleep_for (std::chrono::duration<double> (settle));

    std::vector<Round> programRounds, bareRounds;
    // Both processes must still be running before a round starts, as the comparison needs the
    // pair.
    for (int i = 0; i < rounds && alive (programPid) && alive (barePid); ++i)
    {
        // Both are sampled back to back on either side of one sleep, so they see the same load on
        // the machine. The rates use the measured time, because a sleep can run longer than asked.
        const auto p0 = sample (programPid), b0 = sample (barePid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        const auto p1 = sample (programPid), b1 = sample (barePid);
        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();

        programRounds.push_back (difference (p0, p1, elapsed));
        bareRounds.push_back (difference (b0, b1, elapsed));
        std::printf ("round %d:\n", i + 1);
        printRound ("program", programRounds.back());
        printRound ("bare window", bareRounds.back());
        std::fflush (stdout);
    }

    // Read before the processes are stopped, because the message below reports which of them had
    // ended by itself.
    const bool programAlive = alive (programPid), bareAlive = alive (barePid);
    stop (programPid);
    stop (barePid);
    stop (xvfb);
    std::system (("rm -rf '" + home + "'").c_str());

    if (programRounds.empty())
    {
        std::printf ("a process ended early (program %s, bare window %s)\n",
                     programAlive ? "running" : "gone", bareAlive ? "running" : "gone");
        return 1;
    }

    // Sorts a copy by the chosen field and takes the middle one: index 1 of three rounds, index 2
    // of four. CPU and wake-ups are picked separately, so the two medians may come from different
    // rounds.
    auto median = [] (std::vector<Round> v, auto field)
    {
        std::sort (v.begin(), v.end(), [&] (auto& a, auto& b) { return a.*field < b.*field; });
        return v[v.size() / 2].*field;
    };

    const double pc = median (programRounds, &Round::cpuPercent), bc = median (bareRounds, &Round::cpuPercent);
    const double pw = median (programRounds, &Round::wakeupsPerSecond), bw = median (bareRounds, &Round::wakeupsPerSecond);

    std::printf ("median of %zu round(s):\n", programRounds.size());
    std::printf ("  %-12s %6.2f %% of one core  %8.1f wake-ups/s\n", "program", pc, pw);
    std::printf ("  %-12s %6.2f %% of one core  %8.1f wake-ups/s\n", "bare window", bc, bw);
    std::printf ("  %-12s %+6.2f points          %+8.1f wake-ups/s\n", "difference", pc - bc, pw - bw);
    printThreads ("program", programRounds.back());
    printThreads ("bare window", bareRounds.back());
    return 0;
}
