// A small program that starts the crash-reporting client and then crashes in the way its
// command line names: the crash tests run it as a child and look at what it leaves.
//
//   CrashingProgram <report folder> <how>
//
// how: segv, bus, ill, fpe, abort, terminate, thread (segv on a thread named
// "Crash Worker"), handler-fault (segv, and the handler faults again while it writes),
// closed (the client is closed again before a segv), none (ends normally).

#include "platform/CrashReporterClient.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

#define VORLET_CRASHING __attribute__ ((noinline, no_sanitize ("address", "thread", "undefined")))

namespace
{
    volatile int zero = 0, seven = 7;
    int* volatile nowhere = nullptr;

    VORLET_CRASHING void crashBySegmentationFault()
    {
        *nowhere = 1;
    }

    VORLET_CRASHING void crashByBusError (const std::string& scratch)
    {
        // A mapped page of a file that is then cut short: touching it is a bus error.
        const auto path = scratch + "/bus-error";
        auto* f = std::fopen (path.c_str(), "w+");
        if (f == nullptr || ::ftruncate (::fileno (f), 4096) != 0)
            std::exit (4);
        auto* page = static_cast<volatile char*> (::mmap (nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, ::fileno (f), 0));
        if (page == MAP_FAILED || ::ftruncate (::fileno (f), 0) != 0)
            std::exit (4);
        page[16] = 1;
    }

    VORLET_CRASHING void crashByIllegalInstruction()
    {
       #if defined (__x86_64__) || defined (__i386__)
        asm volatile ("ud2");
       #else
        __builtin_trap();
       #endif
    }

    VORLET_CRASHING int crashByDivisionByZero()
    {
        return seven / zero;   // (1 / x needs no division: the compiler would leave it out)
    }

    VORLET_CRASHING void crashByAbort()
    {
        std::abort();
    }

    VORLET_CRASHING void crashByUncaughtException() noexcept
    {
        throw std::runtime_error ("nobody catches this");
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    const juce::File folder (juce::String::fromUTF8 (argv[1]));
    std::string how = argv[2];

    vorlet::CrashReporterOptions options;
    options.databaseFolder = folder;
    options.release = "Vorlet-Linux@2.0.3 (1)";

    auto& client = vorlet::CrashReporterClient::get();
    if (! client.init (options))
        return 3;

    if (how == "handler-fault")
        vorlet::CrashReporterClient::faultInsideHandlerForTesting (true);
    if (how == "closed")
        client.close();

    const auto scratch = folder.getParentDirectory().getFullPathName().toStdString();

    if (how == "segv" || how == "handler-fault" || how == "closed")  crashBySegmentationFault();
    else if (how == "bus")                                           crashByBusError (scratch);
    else if (how == "ill")                                           crashByIllegalInstruction();
    else if (how == "fpe")                                           return crashByDivisionByZero();
    else if (how == "abort")                                         crashByAbort();
    else if (how == "terminate")                                     crashByUncaughtException();
    else if (how == "thread")
    {
        std::thread worker ([]
        {
            ::prctl (PR_SET_NAME, "Crash Worker", 0, 0, 0);
            crashBySegmentationFault();
        });
        worker.join();
    }
    else if (how != "none")
    {
        return 2;
    }

    client.close();
    return 0;
}
