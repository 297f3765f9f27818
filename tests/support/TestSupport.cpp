#include "support/TestSupport.h"

#include "platform/AppPaths.h"
#include "platform/Network.h"

#if VORLET_TEST_HAS_TOOLKIT
 #include "support/ProcessDisplay.h"
#endif

#include <arpa/inet.h>
#include <cstdlib>
#include <dlfcn.h>
#include <netinet/in.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <mutex>
#include <vector>

#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vorlet::test
{

namespace
{
    /** Input a test sends with xdotool is read as it arrives once the program's input
        watch is on (see ProcessDisplay::watchInput); it goes on with the first window. */
    void readWaitingInput()
    {
       #if VORLET_TEST_HAS_TOOLKIT
        if (juce::ComponentPeer::getNumPeers() > 0)
            ProcessDisplay::watchInput();
       #endif
    }
}

bool pumpUntil (std::function<bool()> predicate, int timeoutMs)
{
    auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    auto* mm = juce::MessageManager::getInstance();

    while (! predicate())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return predicate();
        readWaitingInput();
        mm->runDispatchLoopUntil (5);
    }
    return true;
}

long currentThreadId()
{
    return (long) ::syscall (SYS_gettid);
}

long threadSleepCount (long threadId)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (threadId) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            return std::stol (line.substr (24));
    return -1;
}

bool waitFor (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! predicate())
    {
        if (std::chrono::steady_clock::now() > end)
            return predicate();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

int runInChildProcess (const std::function<bool()>& work, bool unprivileged)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;

    if (pid == 0)
    {
        if (unprivileged && ::geteuid() == 0)
        {
            const gid_t nobody = 65534;
            if (::setgroups (1, &nobody) != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0)
                ::_exit (2);
        }
        ::_exit (work() ? 0 : 1);
    }

    int status = 0;
    while (::waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

void pump (int ms)
{
    auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    auto* mm = juce::MessageManager::getInstance();
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        readWaitingInput();
        mm->runDispatchLoopUntil (juce::jlimit (1, 20, (int) (end - juce::Time::getMillisecondCounterHiRes())));
    }
}

bool deliverMessagesPostedSoFar()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; });
}

void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}

OwnHomeFolder::OwnHomeFolder (const juce::File& folder)
{
    if (auto* previous = std::getenv ("HOME"))
        saved = previous;
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

OwnHomeFolder::~OwnHomeFolder()
{
    if (saved.has_value())
        ::setenv ("HOME", saved->c_str(), 1);
    else
        ::unsetenv ("HOME");
}

TempFolder::TempFolder()
{
    // mkdtemp: a name no other process (a parallel test, another checkout's suite)
    // can be handed at the same moment, which picking a free name and then
    // creating it cannot promise.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("vorlet-test-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) != nullptr)
        folder = juce::File (juce::String (pattern));
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

namespace
{
    /** The ports the kernel picks from for port 0 (the local port range). */
    std::pair<int, int> ephemeralPorts()
    {
        int low = 32768, high = 60999;
        std::ifstream range ("/proc/sys/net/ipv4/ip_local_port_range");
        range >> low >> high;
        return { low, high };
    }

    /** Whether a socket of this kind binds the port on every address with address reuse
        off: nothing holds it at the moment. */
    bool bindsNow (int type, int port)
    {
        const int s = ::socket (AF_INET, type, 0);
        if (s < 0)
            return false;

        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_ANY);
        a.sin_port = htons ((uint16_t) port);
        const bool bound = ::bind (s, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0;
        ::close (s);
        return bound;
    }

    /** Port reservations: one lock file per port in a folder every test process on the
        machine shares (whatever its home or temporary folder). A lock is held until the
        test ends, or until the process ends, when the system lets it go however the
        process ends. */
    class PortReservations
    {
    public:
        static PortReservations& get()
        {
            static PortReservations reservations;
            return reservations;
        }

        int reserve (int extra)
        {
            std::lock_guard<std::mutex> l (lock);

            const auto [ephemeralLow, ephemeralHigh] = ephemeralPorts();
            // Above the kernel's range where there is room, below it otherwise.
            const int low = ephemeralHigh <= 64535 ? ephemeralHigh + 1 : 20000;
            const int high = ephemeralHigh <= 64535 ? 65535 : std::min (ephemeralLow - 1, 32767);
            const int count = high - low + 1 - extra;
            if (count <= 0)
                return -1;

            // Processes start at different places, so they seldom ask for the same lock.
            const int start = (int) (((unsigned) ::getpid() * 2654435761u) % (unsigned) count);
            for (int i = 0; i < count; ++i)
            {
                const int port = low + (start + i) % count;
                const int first = tryLock (port);
                if (first < 0)
                    continue;
                const int second = extra > 0 ? tryLock (port + extra) : first;
                const bool usable = second >= 0
                                    && bindsNow (SOCK_DGRAM, port) && bindsNow (SOCK_STREAM, port)
                                    && (extra == 0 || (bindsNow (SOCK_DGRAM, port + extra) && bindsNow (SOCK_STREAM, port + extra)));
                if (usable)
                {
                    held.push_back (first);
                    if (extra > 0)
                        held.push_back (second);
                    return port;
                }

                // Something outside the tests holds it: the locks go, the port stays unused.
                ::close (first);
                if (extra > 0 && second >= 0)
                    ::close (second);
            }
            return -1;
        }

        void releaseAll()
        {
            std::lock_guard<std::mutex> l (lock);
            for (auto fd : held)
                ::close (fd);
            held.clear();
        }

    private:
        PortReservations()
        {
            ::mkdir (folder, 0777);
            ::chmod (folder, 01777);   // shared by every user's tests, like the temporary folder
        }

        int tryLock (int port) const
        {
            const auto path = std::string (folder) + "/" + std::to_string (port);
            const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                return -1;
            if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                ::close (fd);
                return -1;
            }
            return fd;
        }

        static constexpr const char* folder = "/tmp/vorlet-test-ports";
        std::mutex lock;
        std::vector<int> held;   // open until the test ends (or the process)
    };
}

void releaseReservedPorts()              { PortReservations::get().releaseAll(); }

int freeUdpPort()                       { return PortReservations::get().reserve (0); }
int freeTcpPort()                       { return PortReservations::get().reserve (0); }
int freeUdpPortWithRoomAbove (int extra) { return PortReservations::get().reserve (juce::jmax (0, extra)); }

void VorletTest::SetUp()
{
    AppPaths::setHomeForTesting (home.get());
    Network::setLoopbackOnlyForTesting (1);
}

void VorletTest::TearDown()
{
    AppPaths::setHomeForTesting ({});
    Network::setLoopbackOnlyForTesting (-1);
}

} // namespace vorlet::test
