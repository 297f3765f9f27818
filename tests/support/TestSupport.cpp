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

static int freePort (int type)
{
    int s = ::socket (AF_INET, type, 0);
    if (s < 0)
        return 0;

    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = 0;

    if (::bind (s, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0)
    {
        socklen_t len = sizeof (a);
        if (::getsockname (s, reinterpret_cast<sockaddr*> (&a), &len) == 0)
            port = ntohs (a.sin_port);
    }
    ::close (s);
    return port;
}

int freeUdpPort() { return freePort (SOCK_DGRAM); }
int freeTcpPort() { return freePort (SOCK_STREAM); }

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
