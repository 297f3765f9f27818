#include "platform/CrashReporterClient.h"

#include "platform/Network.h"
#include "platform/RegularFileReading.h"
#include "platform/Spawn.h"

#include <juce_cryptography/juce_cryptography.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    //==============================================================================
    // The crash handler. Everything it touches is prepared when the client starts: at a
    // crash it allocates nothing, takes no lock and calls only async-signal-safe system
    // functions (open, read, write, fsync, rename, sigaction, raise) besides backtrace(),
    // whose unwinder is loaded before any crash.

    constexpr int fatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
    constexpr int numFatalSignals = (int) (sizeof (fatalSignals) / sizeof (fatalSignals[0]));
    constexpr int maxFrames = 64;
    constexpr size_t maxModulePath = 512;
    constexpr size_t altStackBytes = 256 * 1024;
    constexpr const char* reportTitle = "Vorlet crash report";

    struct HandlerState
    {
        int folderFd = -1;
        char release[256] {};
        struct sigaction previous[numFatalSignals] {};
        std::terminate_handler previousTerminate = nullptr;
        void* altStack = nullptr;

        // Used only by the one thread that writes the report.
        void* frames[maxFrames] {};
        char modules[maxFrames][maxModulePath] {};
        uintptr_t moduleBases[maxFrames] {};
        char lastPath[maxModulePath] {};
        uintptr_t lastBase = 0;
        char exceptionText[512] {};
        char mapsChunk[4096] {};
        char line[maxModulePath + 256] {};
        char out[4096] {};
    };

    HandlerState handler;
    std::atomic<bool> installed { false };
    std::atomic<long> reportingThread { 0 };   // the thread that writes the report; 0 before a crash
    std::atomic<bool> faultInsideHandler { false };

    /** The handler's test fault: a real invalid access, as a fault of the handler's own would
        be (a raised signal is not the same: the thread sanitizer holds it back until the
        handler returns). */
    __attribute__ ((noinline, no_sanitize ("address", "thread", "undefined"))) void faultOnPurpose()
    {
        static int* volatile nowhere = nullptr;
        *nowhere = 1;
    }

    //==============================================================================
    /** Formats into a fixed character array (names) or, through flush(), into a file. */
    class Text
    {
    public:
        Text (char* b, size_t capacity, int f = -1) : buffer (b), size (capacity), fd (f) {}

        void put (char c)
        {
            if (used == size && ! flush())
                return;
            if (used < size)
                buffer[used++] = c;
        }

        void text (const char* s)                { while (*s != 0) put (*s++); }
        void text (const char* s, size_t n)      { for (size_t i = 0; i < n && s[i] != 0; ++i) put (s[i]); }

        void decimal (uint64_t v, int minDigits = 1)
        {
            char digits[24];
            int n = 0;
            do { digits[n++] = (char) ('0' + v % 10); v /= 10; } while (v != 0 && n < 24);
            for (; n < minDigits; ++n)
                digits[n] = '0';
            while (n > 0)
                put (digits[--n]);
        }

        void hex (uint64_t v, int minDigits = 1)
        {
            text ("0x");
            char digits[16];
            int n = 0;
            do { digits[n++] = "0123456789abcdef"[v & 15]; v >>= 4; } while (v != 0 && n < 16);
            for (; n < minDigits; ++n)
                digits[n] = '0';
            while (n > 0)
                put (digits[--n]);
        }

        /** Writes what is buffered to the file; a name buffer just ends its text. */
        bool flush()
        {
            if (fd < 0)
            {
                if (used < size)
                    buffer[used] = 0;
                else if (size > 0)
                    buffer[size - 1] = 0;
                return false;
            }

            size_t done = 0;
            while (done < used)
            {
                auto n = ::write (fd, buffer + done, used - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    failed = true;
                    break;
                }
                done += (size_t) n;
            }
            used = 0;
            return ! failed;
        }

        bool failed = false;

    private:
        char* buffer;
        size_t size, used = 0;
        int fd;
    };

    long currentThreadId()  { return (long) ::syscall (SYS_gettid); }

    const char* signalName (int sig)
    {
        switch (sig)
        {
            case SIGSEGV: return "SIGSEGV";
            case SIGBUS:  return "SIGBUS";
            case SIGILL:  return "SIGILL";
            case SIGFPE:  return "SIGFPE";
            case SIGABRT: return "SIGABRT";
            default:      return "signal";
        }
    }

    const char* signalMeaning (int sig)
    {
        switch (sig)
        {
            case SIGSEGV: return "Segmentation fault";
            case SIGBUS:  return "Bus error";
            case SIGILL:  return "Illegal instruction";
            case SIGFPE:  return "Arithmetic exception";
            case SIGABRT: return "Aborted";
            default:      return "Fatal signal";
        }
    }

    /** Year, month, day, hours, minutes and seconds of a UTC time (no library call). */
    struct CivilTime { uint64_t year, month, day, hour, minute, second; };

    CivilTime civilTime (time_t t)
    {
        const auto secs = (uint64_t) (t < 0 ? 0 : t);
        auto days = secs / 86400 + 719468;
        const auto era = days / 146097;
        const auto dayOfEra = days - era * 146097;
        const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const auto mp = (5 * dayOfYear + 2) / 153;
        const auto day = dayOfYear - (153 * mp + 2) / 5 + 1;
        const auto month = mp < 10 ? mp + 3 : mp - 9;
        const auto year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        const auto inDay = secs % 86400;
        return { year, month, day, inDay / 3600, inDay / 60 % 60, inDay % 60 };
    }

    uintptr_t parseHex (const char*& p)
    {
        uintptr_t v = 0;
        for (;; ++p)
        {
            const char c = *p;
            if (c >= '0' && c <= '9')       v = (v << 4) | (uintptr_t) (c - '0');
            else if (c >= 'a' && c <= 'f')  v = (v << 4) | (uintptr_t) (c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')  v = (v << 4) | (uintptr_t) (c - 'A' + 10);
            else                            return v;
        }
    }

    void skipField (const char*& p)
    {
        while (*p != 0 && *p != ' ')
            ++p;
        while (*p == ' ')
            ++p;
    }

    void copyText (char* dest, size_t capacity, const char* src)
    {
        size_t i = 0;
        for (; i + 1 < capacity && src[i] != 0; ++i)
            dest[i] = src[i];
        dest[i] = 0;
    }

    /** One line of /proc/self/maps: "start-end perms offset dev inode path". */
    void mapLine (const char* line, int numFrames)
    {
        const char* p = line;
        const auto start = parseHex (p);
        if (*p++ != '-')
            return;
        const auto end = parseHex (p);
        skipField (p);   // to the permissions
        skipField (p);   // past them
        const auto offset = parseHex (p);
        skipField (p);   // to the device
        skipField (p);   // past it
        skipField (p);   // past the inode, to the path

        if (*p == 0)
            return;   // anonymous memory: no module

        // A module's base is where its first mapping (file offset 0) starts; its other
        // mappings follow that one.
        if (offset == 0 || std::strcmp (handler.lastPath, p) != 0)
        {
            copyText (handler.lastPath, sizeof (handler.lastPath), p);
            handler.lastBase = start - offset;
        }

        for (int i = 0; i < numFrames; ++i)
        {
            const auto a = (uintptr_t) handler.frames[i];
            if (a >= start && a < end && handler.modules[i][0] == 0)
            {
                copyText (handler.modules[i], maxModulePath, p);
                handler.moduleBases[i] = handler.lastBase;
            }
        }
    }

    /** Finds the module of each frame in /proc/self/maps. */
    void findModules (int numFrames)
    {
        for (int i = 0; i < numFrames; ++i)
        {
            handler.modules[i][0] = 0;
            handler.moduleBases[i] = 0;
        }
        handler.lastPath[0] = 0;

        const int fd = ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;

        size_t length = 0;
        for (;;)
        {
            auto n = ::read (fd, handler.mapsChunk, sizeof (handler.mapsChunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;

            for (ssize_t i = 0; i < n; ++i)
            {
                const char c = handler.mapsChunk[i];
                if (c == '\n')
                {
                    handler.line[length] = 0;
                    mapLine (handler.line, numFrames);
                    length = 0;
                }
                else if (length + 1 < sizeof (handler.line))
                {
                    handler.line[length++] = c;
                }
            }
        }
        ::close (fd);
    }

    const void* programCounter (void* context)
    {
        if (context == nullptr)
            return nullptr;
       #if defined (__x86_64__)
        return (const void*) static_cast<ucontext_t*> (context)->uc_mcontext.gregs[REG_RIP];
       #elif defined (__aarch64__)
        return (const void*) static_cast<ucontext_t*> (context)->uc_mcontext.pc;
       #else
        return nullptr;
       #endif
    }

    bool hasFaultAddress (int sig)
    {
        return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
    }

    /** Writes the report under a temporary name and renames it when it is whole. */
    void writeReport (int sig, const siginfo_t* info, const void* pc, const char* reason)
    {
        if (handler.folderFd < 0)
            return;

        timespec now {};
        ::clock_gettime (CLOCK_REALTIME, &now);
        const auto when = civilTime (now.tv_sec);
        const auto pid = (uint64_t) ::getpid();

        char tempName[64], finalName[96];
        {
            Text t (tempName, sizeof (tempName));
            t.text (".crash-");
            t.decimal (pid);
            t.text (".tmp");
            t.flush();
        }
        {
            Text t (finalName, sizeof (finalName));
            t.text ("crash-");
            t.decimal (when.year, 4); t.decimal (when.month, 2); t.decimal (when.day, 2);
            t.put ('T');
            t.decimal (when.hour, 2); t.decimal (when.minute, 2); t.decimal (when.second, 2);
            t.text ("Z-");
            t.decimal (pid);
            t.text (".txt");
            t.flush();
        }

        const int fd = ::openat (handler.folderFd, tempName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;

        Text w (handler.out, sizeof (handler.out), fd);
        w.text (reportTitle);
        w.text ("\nrelease: ");
        w.text (handler.release);
        w.text ("\ntime: ");
        w.decimal (when.year, 4); w.put ('-'); w.decimal (when.month, 2); w.put ('-'); w.decimal (when.day, 2);
        w.put ('T');
        w.decimal (when.hour, 2); w.put (':'); w.decimal (when.minute, 2); w.put (':'); w.decimal (when.second, 2);
        w.text ("Z\npid: ");
        w.decimal (pid);
        w.text ("\nsignal: ");
        w.decimal ((uint64_t) sig);
        w.put (' ');
        w.text (signalName (sig));
        w.text (" (");
        w.text (reason != nullptr ? "std::terminate" : signalMeaning (sig));
        w.text (")\n");

        if (info != nullptr)
        {
            w.text ("code: ");
            w.decimal ((uint64_t) (uint32_t) info->si_code);
            w.put ('\n');

            if (hasFaultAddress (sig))
            {
                w.text ("fault address: ");
                w.hex ((uint64_t) (uintptr_t) info->si_addr);
                w.put ('\n');
            }
        }

        if (reason != nullptr && reason[0] != 0)
        {
            w.text ("exception: ");
            w.text (reason);
            w.put ('\n');
        }

        char threadName[17] {};
        ::prctl (PR_GET_NAME, threadName, 0, 0, 0);
        w.text ("thread: ");
        w.text (threadName, 16);
        w.text (" (");
        w.decimal ((uint64_t) currentThreadId());
        w.text (")\n");

        if (faultInsideHandler.load())
            faultOnPurpose();

        // The frames from the interrupted instruction on: the handler's own frames and
        // the signal trampoline come first in the unwinder's list.
        const int total = ::backtrace (handler.frames, maxFrames);
        int first = 0;
        if (pc != nullptr)
            for (int i = 0; i < total; ++i)
                if (handler.frames[i] == pc)
                {
                    first = i;
                    break;
                }

        const int count = total - first;
        for (int i = 0; i < count; ++i)
            handler.frames[i] = handler.frames[first + i];

        findModules (count);

        w.text ("frames:\n");
        for (int i = 0; i < count; ++i)
        {
            const auto address = (uintptr_t) handler.frames[i];
            w.decimal ((uint64_t) i);
            w.put (' ');
            w.hex (address, 16);
            w.text (" +");
            w.hex (handler.modules[i][0] != 0 ? address - handler.moduleBases[i] : 0);
            w.put (' ');
            w.text (handler.modules[i][0] != 0 ? handler.modules[i] : "?");
            w.put ('\n');
        }
        w.text ("end\n");

        const bool written = w.flush() && ::fsync (fd) == 0;
        ::close (fd);

        if (written)
            ::renameat (handler.folderFd, tempName, handler.folderFd, finalName);
        else
            ::unlinkat (handler.folderFd, tempName, 0);
    }

    /** Ends the process with `sig` and its default action (the exit status shows the crash). */
    [[noreturn]] void endWithSignal (int sig)
    {
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset (&defaultAction.sa_mask);
        ::sigaction (sig, &defaultAction, nullptr);

        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, sig);
        ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);

        ::raise (sig);
        ::_exit (128 + sig);
    }

    /** Lets one thread write the report. A second crash on the writing thread (inside the
        handler) ends the process at once; one on another thread waits a while for the
        report to be finished, then ends it. */
    void claimReport (int sig)
    {
        long none = 0;
        const long self = currentThreadId();
        if (reportingThread.compare_exchange_strong (none, self))
            return;

        if (none == self)
            endWithSignal (sig);

        for (int i = 0; i < 100; ++i)
        {
            timespec pause { 0, 50 * 1000 * 1000 };
            ::nanosleep (&pause, nullptr);
        }
        endWithSignal (sig);
    }

    void onFatalSignal (int sig, siginfo_t* info, void* context)
    {
        const int savedErrno = errno;
        claimReport (sig);

        // A handler stuck for good (say in the unwinder) still ends the process.
        ::alarm (10);
        writeReport (sig, info, programCounter (context), nullptr);
        errno = savedErrno;
        endWithSignal (sig);
    }

    /** The exception that std::terminate ends with, as "type: what" in the prepared buffer. */
    void describeCurrentException()
    {
        Text t (handler.exceptionText, sizeof (handler.exceptionText));

        if (auto* type = abi::__cxa_current_exception_type())
        {
            t.text (type->name());

            try
            {
                if (auto e = std::current_exception())
                    std::rethrow_exception (e);
            }
            catch (const std::exception& e)
            {
                t.text (": ");
                for (auto* c = e.what(); *c != 0; ++c)
                    t.put (*c == '\n' ? ' ' : *c);
            }
            catch (...)
            {
            }
        }
        t.flush();
    }

    [[noreturn]] void onTerminate()
    {
        claimReport (SIGABRT);
        ::alarm (10);
        describeCurrentException();
        writeReport (SIGABRT, nullptr, nullptr, handler.exceptionText);
        endWithSignal (SIGABRT);
    }

    //==============================================================================
    class SignalCrashReporterClient final : public CrashReporterClient
    {
    public:
        bool init (const CrashReporterOptions& options) override
        {
            if (installed.load())
                return true;

            if (! options.databaseFolder.createDirectory())
                return false;

            const int fd = ::open (options.databaseFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return false;

            handler.folderFd = fd;
            copyText (handler.release, sizeof (handler.release), options.release.toRawUTF8());

            // The first backtrace() loads the unwinder, which allocates: never in a handler.
            void* warmUp[4];
            ::backtrace (warmUp, 4);

            // The handler runs on a stack of its own on this thread, so that it runs when
            // the thread's stack is what overflowed.
            stack_t current {};
            if (::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0)
            {
                if (auto* memory = std::malloc (altStackBytes))
                {
                    stack_t stack {};
                    stack.ss_sp = memory;
                    stack.ss_size = altStackBytes;
                    if (::sigaltstack (&stack, nullptr) == 0)
                        handler.altStack = memory;
                    else
                        std::free (memory);
                }
            }

            struct sigaction action {};
            action.sa_sigaction = onFatalSignal;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
            sigemptyset (&action.sa_mask);
            for (int i = 0; i < numFatalSignals; ++i)
                ::sigaction (fatalSignals[i], &action, &handler.previous[i]);

            handler.previousTerminate = std::set_terminate (onTerminate);
            installed = true;

            if (options.runInBackground)
            {
                auto pending = options;
                pending.runInBackground = nullptr;
                options.runInBackground ([pending] { CrashReports::processPending (pending); });
            }
            return true;
        }

        void close() override
        {
            if (! installed.exchange (false))
                return;

            for (int i = 0; i < numFatalSignals; ++i)
                ::sigaction (fatalSignals[i], &handler.previous[i], nullptr);

            std::set_terminate (handler.previousTerminate);

            if (handler.altStack != nullptr)
            {
                // Only this thread's own stack can be switched off; on another thread the
                // memory stays (a few hundred kilobytes, once).
                stack_t current {};
                if (::sigaltstack (nullptr, &current) == 0 && current.ss_sp == handler.altStack
                      && (current.ss_flags & SS_ONSTACK) == 0)
                {
                    stack_t off {};
                    off.ss_flags = SS_DISABLE;
                    if (::sigaltstack (&off, nullptr) == 0)
                        std::free (handler.altStack);
                }
                handler.altStack = nullptr;
            }

            ::close (handler.folderFd);
            handler.folderFd = -1;
        }
    };

    std::atomic<CrashReporterClient*> installedForTesting { nullptr };
}

CrashReporterClient& CrashReporterClient::get()
{
    if (auto* c = installedForTesting.load())
        return *c;

    static SignalCrashReporterClient client;
    return client;
}

void CrashReporterClient::setForTesting (CrashReporterClient* client)
{
    installedForTesting.store (client);
}

void CrashReporterClient::faultInsideHandlerForTesting (bool shouldFault)
{
    faultInsideHandler = shouldFault;
}

//==============================================================================
namespace
{
    struct Frame
    {
        int line = 0;           // index into the report's lines
        int index = 0;
        juce::String address, module, function, source;
        uint64_t offset = 0;
    };

    struct ParsedReport
    {
        juce::StringArray lines;
        juce::StringPairArray fields;
        std::vector<Frame> frames;
        bool complete = false, symbolised = false;
    };

    bool isHex (const juce::String& s)   { return s.isNotEmpty() && s.containsOnly ("0123456789abcdefABCDEF"); }

    ParsedReport parse (const juce::String& text)
    {
        ParsedReport r;
        r.lines.addLines (text);
        while (r.lines.size() > 0 && r.lines[r.lines.size() - 1].isEmpty())
            r.lines.remove (r.lines.size() - 1);

        if (r.lines.size() < 2 || r.lines[0] != reportTitle || r.lines[r.lines.size() - 1] != "end")
            return r;

        r.complete = true;
        bool inFrames = false;

        for (int i = 1; i < r.lines.size() - 1; ++i)
        {
            const auto& line = r.lines[i];

            if (inFrames)
            {
                if (line.startsWith ("    "))
                {
                    if (! r.frames.empty())
                    {
                        auto symbol = line.trim();
                        auto at = symbol.lastIndexOf (" at ");
                        r.frames.back().function = at >= 0 ? symbol.substring (0, at) : symbol;
                        r.frames.back().source = at >= 0 ? symbol.substring (at + 4) : juce::String();
                    }
                    continue;
                }

                // "<n> 0x<address> +0x<offset> <module>"
                auto parts = juce::StringArray::fromTokens (line, " ", "");
                if (parts.size() < 4 || ! parts[0].containsOnly ("0123456789")
                      || ! parts[1].startsWith ("0x") || ! isHex (parts[1].substring (2))
                      || ! parts[2].startsWith ("+0x") || ! isHex (parts[2].substring (3)))
                    continue;

                Frame f;
                f.line = i;
                f.index = parts[0].getIntValue();
                f.address = parts[1];
                f.offset = (uint64_t) parts[2].substring (3).getHexValue64();
                f.module = line.fromFirstOccurrenceOf (parts[2] + " ", false, false);
                r.frames.push_back (f);
                continue;
            }

            if (line == "frames:")
                inFrames = true;
            else if (line == "symbols: added")
                r.symbolised = true;
            else if (line.contains (": "))
                r.fields.set (line.upToFirstOccurrenceOf (": ", false, false), line.fromFirstOccurrenceOf (": ", false, false));
        }
        return r;
    }

    /** The address a module's first loadable segment asks for (page-aligned): where the
        module's offsets in a report start in its own address space. 64-bit ELF only. */
    std::optional<uint64_t> firstLoadAddress (const juce::File& module)
    {
        // The module is named by the report, which anyone may have put there: a FIFO or a
        // device in its place is refused without waiting.
        RegularFile in (module.getFullPathName().toRawUTF8(), maxModuleBytes);
        if (! in.isOpen())
            return {};

        Elf64_Ehdr header {};
        if (! in.readAt (0, &header, sizeof (header))
              || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
              || header.e_ident[EI_CLASS] != ELFCLASS64
              || header.e_phentsize < sizeof (Elf64_Phdr) || header.e_phnum == 0)
            return {};

        std::optional<uint64_t> lowest;
        for (int i = 0; i < header.e_phnum; ++i)
        {
            Elf64_Phdr segment {};
            const auto at = header.e_phoff + (uint64_t) i * header.e_phentsize;
            if (at > (uint64_t) in.size() || ! in.readAt ((std::int64_t) at, &segment, sizeof (segment)))
                return {};

            if (segment.p_type == PT_LOAD && (! lowest || segment.p_vaddr < *lowest))
                lowest = segment.p_vaddr;
        }

        if (lowest)
            *lowest &= ~(uint64_t) (::sysconf (_SC_PAGESIZE) - 1);
        return lowest;
    }

    /** A report's text, or none when it is no regular file of a report's size: a FIFO
        named as a report must not hold the background thread (and with it Quit), nor a
        link to /dev/zero fill the memory. Such a file is passed over; it is no report. */
    juce::String readReport (const juce::File& report)
    {
        juce::MemoryBlock bytes;
        juce::String problem;
        if (! readRegularFile (report, bytes, maxCrashReportBytes, problem))
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    }

    /** Writes `text` over `file` in one step (a hidden temporary file, then a rename). */
    bool replaceWhole (const juce::File& file, const juce::String& text)
    {
        auto temp = file.getSiblingFile (".crash-" + file.getFileNameWithoutExtension() + ".tmp");
        if (! temp.replaceWithText (text, false, false, "\n"))
            return false;
        if (temp.moveFileTo (file))
            return true;
        temp.deleteFile();
        return false;
    }

    juce::String isoTimeNow()
    {
        return juce::Time::getCurrentTime().toISO8601 (true).upToFirstOccurrenceOf (".", false, false) + "Z";
    }

    struct Dsn
    {
        juce::String scheme, key, authority, prefix, project;
    };

    std::optional<Dsn> parseDsn (const juce::String& text)
    {
        const auto dsn = text.trim();
        if (! dsn.contains ("://"))
            return {};

        Dsn d;
        d.scheme = dsn.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        auto rest = dsn.fromFirstOccurrenceOf ("://", false, false);
        if ((d.scheme != "https" && d.scheme != "http") || ! rest.containsChar ('@'))
            return {};

        d.key = rest.upToFirstOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false);
        rest = rest.fromFirstOccurrenceOf ("@", false, false);
        d.authority = rest.upToFirstOccurrenceOf ("/", false, false);
        auto path = rest.fromFirstOccurrenceOf ("/", true, false);
        while (path.endsWithChar ('/'))
            path = path.dropLastCharacters (1);

        d.project = path.fromLastOccurrenceOf ("/", false, false);
        d.prefix = path.upToLastOccurrenceOf ("/", false, false);

        const juce::String hostCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]");
        if (d.key.isEmpty() || ! d.key.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
              || d.authority.isEmpty() || ! d.authority.containsOnly (hostCharacters)
              || d.project.isEmpty() || ! d.project.containsOnly ("0123456789")
              || ! d.prefix.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-_."))
            return {};

        return d;
    }
}

//==============================================================================
juce::Array<juce::File> CrashReports::find (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "crash-*.txt");
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileName() < b.getFileName();
    });
    return files;
}

void CrashReports::processPending (const CrashReporterOptions& options)
{
    const auto& folder = options.databaseFolder;
    if (! folder.isDirectory())
        return;

    // A temporary file is a report that was never finished (a crash inside the handler),
    // except the one this process itself may be writing at this moment.
    const auto own = ".crash-" + juce::String ((int) ::getpid()) + ".tmp";
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, ".crash-*.tmp"))
        if (f.getFileName() != own)
            f.deleteFile();

    auto reports = find (folder);
    while (reports.size() > maxKept)
    {
        reports.getReference (0).deleteFile();
        reports.remove (0);
    }

    // A service that fails once is not asked again this time: the rest wait as well, and a
    // program quitting meanwhile (its job thread is told to exit) waits for one request at most.
    bool sending = ! envelopeEndpointFor (options.dsn).isEmpty();
    for (auto& report : reports)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;

        // A file that is no whole report (a FIFO or a link to a device named as one, a
        // foreign or cut file) is passed over: it is never sent, and it does not hold back
        // the reports after it.
        if (! parse (readReport (report)).complete)
            continue;

        symbolise (report);

        if (sending)
        {
            sending = send (report, options.dsn);
            if (sending)
                report.deleteFile();
        }
    }
}

bool CrashReports::symbolise (const juce::File& report)
{
    auto r = parse (readReport (report));
    if (! r.complete)
        return false;
    if (r.symbolised)
        return true;

    std::map<juce::String, std::vector<size_t>> framesByModule;
    for (size_t i = 0; i < r.frames.size(); ++i)
        framesByModule[r.frames[i].module].push_back (i);

    for (auto& [path, indices] : framesByModule)
    {
        // Only a module named by a full path, and a real file there.
        if (! juce::File::isAbsolutePath (path))
            continue;

        const juce::File module (path);
        const auto load = module.existsAsFile() ? firstLoadAddress (module) : std::optional<uint64_t>();
        if (! load)
            continue;

        juce::StringArray argv { "addr2line", "-f", "-C", "-e", module.getFullPathName() };
        for (auto i : indices)
        {
            // Every frame but the first holds a return address: its call is the byte before.
            const auto& f = r.frames[i];
            const auto address = f.offset + *load - (f.index > 0 && f.offset > 0 ? 1 : 0);
            argv.add ("0x" + juce::String::toHexString ((juce::int64) address));
        }

        std::string output;
        if (! Spawn::run (argv, 30000, output))
            continue;

        juce::StringArray answers;
        answers.addLines (juce::String::fromUTF8 (output.data(), (int) output.size()));
        for (size_t k = 0; k < indices.size() && (int) (2 * k + 1) < answers.size(); ++k)
        {
            auto function = answers[(int) (2 * k)].trim();
            auto source = answers[(int) (2 * k + 1)].trim();
            auto& f = r.frames[indices[k]];
            if (function != "??")
                f.function = function;
            if (! source.startsWith ("??"))
                f.source = source.upToFirstOccurrenceOf (" (discriminator", false, false);
        }
    }

    juce::StringArray out;
    size_t next = 0;
    for (int i = 0; i < r.lines.size(); ++i)
    {
        if (r.lines[i] == "frames:")
            out.add ("symbols: added");
        out.add (r.lines[i]);

        if (next < r.frames.size() && r.frames[next].line == i)
        {
            const auto& f = r.frames[next++];
            if (f.function.isNotEmpty() || f.source.isNotEmpty())
                out.add ("    " + (f.function.isNotEmpty() ? f.function : juce::String ("??"))
                         + (f.source.isNotEmpty() ? " at " + f.source : juce::String()));
        }
    }

    return replaceWhole (report, out.joinIntoString ("\n") + "\n");
}

juce::URL CrashReports::envelopeEndpointFor (const juce::String& dsnText)
{
    const auto dsn = parseDsn (dsnText);
    if (! dsn)
        return {};

    juce::URL url (dsn->scheme + "://" + dsn->authority + dsn->prefix + "/api/" + dsn->project + "/envelope/");
    if (Network::loopbackOnly() && ! Network::isLoopback (url.getDomain()))
        return {};

    return url;
}

juce::String CrashReports::authHeaderFor (const juce::String& dsnText)
{
    const auto dsn = parseDsn (dsnText);
    if (! dsn)
        return {};

    return "Sentry sentry_version=7, sentry_client=vorlet/" JUCE_APPLICATION_VERSION_STRING ", sentry_key=" + dsn->key;
}

juce::MemoryBlock CrashReports::makeEnvelope (const juce::String& reportText, const juce::String& reportName,
                                              const juce::String& dsn)
{
    using nlohmann::json;
    const auto r = parse (reportText);

    // The same report gets the same id, so a service sees a repeated send as one event.
    const auto eventId = juce::MD5 (reportText.toUTF8()).toHexString();
    const auto field = [&r] (const char* key) { return r.fields[key].toStdString(); };

    const auto signalText = r.fields["signal"];
    const auto signalNumber = signalText.upToFirstOccurrenceOf (" ", false, false).getIntValue();
    const auto signalType = signalText.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    auto value = signalText.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
    if (r.fields.containsKey ("fault address"))
        value << " at " << r.fields["fault address"];
    if (r.fields.containsKey ("exception"))
        value << ": " << r.fields["exception"];

    const auto threadText = r.fields["thread"];
    const auto threadName = threadText.upToLastOccurrenceOf (" (", false, false);
    const auto threadId = threadText.fromLastOccurrenceOf ("(", false, false).getLargeIntValue();

    // The service lists frames from the outermost call to the crash.
    json frames = json::array();
    for (auto it = r.frames.rbegin(); it != r.frames.rend(); ++it)
    {
        json f { { "instruction_addr", it->address.toStdString() } };
        if (it->module != "?")
            f["package"] = it->module.toStdString();
        if (it->function.isNotEmpty())
            f["function"] = it->function.toStdString();
        if (it->source.isNotEmpty())
        {
            f["filename"] = it->source.upToLastOccurrenceOf (":", false, false).toStdString();
            if (auto line = it->source.fromLastOccurrenceOf (":", false, false).getIntValue(); line > 0)
                f["lineno"] = line;
        }
        frames.push_back (std::move (f));
    }

    json mechanism;
    mechanism["type"] = "signalhandler";
    mechanism["handled"] = false;
    mechanism["meta"]["signal"]["number"] = signalNumber;
    mechanism["meta"]["signal"]["name"] = signalType.toStdString();

    json exception;
    exception["type"] = signalType.toStdString();
    exception["value"] = value.toStdString();
    exception["thread_id"] = threadId;
    exception["mechanism"] = mechanism;
    exception["stacktrace"]["frames"] = frames;

    json thread;
    thread["id"] = threadId;
    thread["name"] = threadName.toStdString();
    thread["crashed"] = true;
    thread["current"] = true;

    json event;
    event["event_id"] = eventId.toStdString();
    event["timestamp"] = field ("time");
    event["platform"] = "native";
    event["level"] = "fatal";
    event["release"] = field ("release");
    event["exception"]["values"] = json::array();
    event["exception"]["values"].push_back (exception);
    event["threads"]["values"] = json::array();
    event["threads"]["values"].push_back (thread);

    const auto eventText = event.dump();
    const auto attachment = reportText.toStdString();

    json header { { "event_id", eventId.toStdString() }, { "dsn", dsn.trim().toStdString() }, { "sent_at", isoTimeNow().toStdString() } };
    json eventItem { { "type", "event" }, { "length", eventText.size() } };
    json attachmentItem { { "type", "attachment" }, { "length", attachment.size() },
                          { "filename", reportName.toStdString() }, { "content_type", "text/plain" } };

    std::string body = header.dump() + "\n" + eventItem.dump() + "\n" + eventText + "\n"
                     + attachmentItem.dump() + "\n" + attachment + "\n";
    return juce::MemoryBlock (body.data(), body.size());
}

bool CrashReports::send (const juce::File& report, const juce::String& dsn)
{
    const auto url = envelopeEndpointFor (dsn);
    if (url.isEmpty())
        return false;

    const auto text = readReport (report);
    if (! parse (text).complete)
        return false;

    int status = 0;
    auto stream = url.withPOSTData (makeEnvelope (text, report.getFileName(), dsn))
                     .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                           .withExtraHeaders ("Content-Type: application/x-sentry-envelope\r\n"
                                                              "X-Sentry-Auth: " + authHeaderFor (dsn))
                                           .withConnectionTimeoutMs (15000)
                                           .withNumRedirectsToFollow (0)
                                           .withStatusCode (&status));
    if (stream == nullptr)
        return false;

    // The answer is an id; read a little of it so the request completes.
    char answer[1024];
    for (int total = 0; total < 64 * 1024;)
    {
        const auto n = stream->read (answer, sizeof (answer));
        if (n <= 0)
            break;
        total += n;
    }

    return status >= 200 && status < 300;
}

} // namespace vorlet
