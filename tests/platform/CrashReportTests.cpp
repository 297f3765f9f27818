#include "support/TestSupport.h"
#include "support/Leftovers.h"
#include "support/SpecialFiles.h"

#include "platform/CrashReporterClient.h"
#include "platform/Network.h"
#include "platform/RegularFileReading.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    /** How a child ended. */
    struct Ending
    {
        bool finished = false;   // false: still running at the deadline (it was killed then)
        int signal = 0;          // the signal that ended it, or 0
        int exitCode = -1;
    };

    /** Runs the crashing program and waits for its end (blocking on the process's pidfd). */
    Ending runCrashingProgram (const juce::File& folder, const char* how, int timeoutMs = 60000)
    {
        const std::string program = VORLET_CRASHING_PROGRAM;
        const auto path = folder.getFullPathName().toStdString();
        char* argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (path.c_str()), const_cast<char*> (how), nullptr };

        // In a sanitizer build the sanitizer leaves the fatal signals to the child: its own
        // handlers take them, and a crash it does not catch (no client, or one closed again)
        // ends it by its signal, as without a sanitizer (which would report it and exit with a
        // code of its own). The options the run gave come after these, so they still apply.
        std::vector<std::string> environment;
        const std::string signalOptions = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
        std::string addressOptions = "ASAN_OPTIONS=allow_user_segv_handler=1:" + signalOptions;
        std::string threadOptions = "TSAN_OPTIONS=" + signalOptions;
        for (auto** e = environ; *e != nullptr; ++e)
        {
            if (std::strncmp (*e, "ASAN_OPTIONS=", 13) == 0)
                addressOptions += std::string (":") + (*e + 13);
            else if (std::strncmp (*e, "TSAN_OPTIONS=", 13) == 0)
                threadOptions += std::string (":") + (*e + 13);
            else
                environment.push_back (*e);
        }
        environment.push_back (addressOptions);
        environment.push_back (threadOptions);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        pid_t pid = -1;
        if (::posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            return {};

        Ending ending;
        const int pidFd = (int) ::syscall (SYS_pidfd_open, pid, 0);
        if (pidFd >= 0)
        {
            pollfd p { pidFd, POLLIN, 0 };
            ending.finished = ::poll (&p, 1, timeoutMs) == 1;
            ::close (pidFd);
        }

        if (! ending.finished)
            ::kill (pid, SIGKILL);

        int status = 0;
        ::waitpid (pid, &status, 0);
        if (WIFSIGNALED (status))
            ending.signal = WTERMSIG (status);
        if (WIFEXITED (status))
            ending.exitCode = WEXITSTATUS (status);
        return ending;
    }

    juce::Array<juce::File> temporaryFiles (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, ".crash-*");
    }

    /** A report as the handler writes it, for tests that need many or exact ones. */
    juce::File writeReport (const juce::File& folder, const juce::String& time, int pid)
    {
        auto f = folder.getChildFile ("crash-" + time + "-" + juce::String (pid) + ".txt");
        f.replaceWithText ("Vorlet crash report\n"
                           "release: Vorlet-Linux@2.0.3 (1)\n"
                           "time: 2026-12-16T10:00:00Z\n"
                           "pid: " + juce::String (pid) + "\n"
                           "signal: 11 SIGSEGV (Segmentation fault)\n"
                           "code: 1\n"
                           "fault address: 0x0\n"
                           "thread: Vorlet (" + juce::String (pid) + ")\n"
                           "frames:\n"
                           "0 0x000055d5c0a01234 +0x1234 /nonexistent/Vorlet\n"
                           "1 0x00007f0000001000 +0x1000 /nonexistent/libc.so.6\n"
                           "end\n", false, false, "\n");
        return f;
    }

    /** A real HTTP server on 127.0.0.1 (Python's http.server) that answers every POST with
        the status in `status.txt` and keeps each request's path, headers and body. */
    class EnvelopeServer
    {
    public:
        explicit EnvelopeServer (const juce::File& folder) : dir (folder)
        {
            environment.set ("no_proxy", "127.0.0.1,localhost");
            environment.set ("NO_PROXY", "127.0.0.1,localhost");

            static const char* script = R"PY(
import http.server, json, os, sys
root = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        with open(os.path.join(root, 'status.txt')) as f:
            status = int(f.read().strip() or '200')
        n = len([f for f in os.listdir(root) if f.startswith('request-')])
        with open(os.path.join(root, 'request-%03d.json' % n), 'w') as f:
            json.dump({'path': self.path, 'auth': self.headers.get('X-Sentry-Auth', ''),
                       'type': self.headers.get('Content-Type', ''), 'body': body.decode('utf-8'),
                       'status': status}, f)
        answer = b'{"id":"1"}'
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";
            setStatus (200);
            if (! process.start (juce::StringArray { "python3", "-u", "-c", script, dir.getFullPathName() },
                                 juce::ChildProcess::wantStdOut))
                return;

            // The first line is the port; the read blocks until it comes.
            juce::String line;
            char c = 0;
            while (! line.endsWithChar ('\n') && process.readProcessOutput (&c, 1) == 1)
                line += c;
            port = line.trim().getIntValue();
        }

        ~EnvelopeServer()   { process.kill(); }

        void setStatus (int status)   { dir.getChildFile ("status.txt").replaceWithText (juce::String (status)); }

        std::vector<nlohmann::json> requests() const
        {
            std::vector<nlohmann::json> result;
            auto files = dir.findChildFiles (juce::File::findFiles, false, "request-*.json");
            files.sort();
            for (auto& f : files)
                result.push_back (nlohmann::json::parse (f.loadFileAsString().toStdString()));
            return result;
        }

        juce::String dsn() const   { return "http://abc123@127.0.0.1:" + juce::String (port) + "/42"; }

        int port = 0;

    private:
        ScopedEnvironment environment;
        juce::File dir;
        juce::ChildProcess process;
    };

    class CrashReportTest : public VorletTest
    {
    protected:
        juce::File reports() const   { return home.get().getChildFile ("Crash Logs"); }

        void processPending (const juce::String& dsn)
        {
            CrashReporterOptions options;
            options.databaseFolder = reports();
            options.dsn = dsn;
            CrashReports::processPending (options);
        }
    };
}

TEST_F (CrashReportTest, EachFatalSignalAndTerminateLeaveOneWholeReportWithTheCrashingFrameAndEndTheProcessWithTheCrash)
{
    struct Case { const char* how; int signal; const char* signalLine; const char* function; const char* thread; };
    const Case cases[] = {
        { "segv",      SIGSEGV, "signal: 11 SIGSEGV (Segmentation fault)",  "crashBySegmentationFault",  "vorlet_crashing" },
        { "bus",       SIGBUS,  "signal: 7 SIGBUS (Bus error)",             "crashByBusError",           "vorlet_crashing" },
        { "ill",       SIGILL,  "signal: 4 SIGILL (Illegal instruction)",   "crashByIllegalInstruction", "vorlet_crashing" },
        { "fpe",       SIGFPE,  "signal: 8 SIGFPE (Arithmetic exception)",  "crashByDivisionByZero",     "vorlet_crashing" },
        { "abort",     SIGABRT, "signal: 6 SIGABRT (Aborted)",              "crashByAbort",              "vorlet_crashing" },
        { "terminate", SIGABRT, "signal: 6 SIGABRT (std::terminate)",       "crashByUncaughtException",  "vorlet_crashing" },
        { "thread",    SIGSEGV, "signal: 11 SIGSEGV (Segmentation fault)",  "crashBySegmentationFault",  "Crash Worker" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        reports().deleteRecursively();

        const auto ending = runCrashingProgram (reports(), c.how);
        ASSERT_TRUE (ending.finished);
        EXPECT_EQ (ending.signal, c.signal);

        const auto found = CrashReports::find (reports());
        ASSERT_EQ (found.size(), 1);
        EXPECT_TRUE (temporaryFiles (reports()).isEmpty());

        juce::StringArray lines;
        lines.addLines (found[0].loadFileAsString().trimEnd());
        EXPECT_EQ (lines[0], "Vorlet crash report");
        EXPECT_EQ (lines[lines.size() - 1], "end");
        EXPECT_TRUE (lines.contains ("release: Vorlet-Linux@2.0.3 (1)"));
        EXPECT_TRUE (lines.contains (c.signalLine));
        EXPECT_TRUE (lines.joinIntoString ("\n").contains ("\nthread: " + juce::String (c.thread)));
        EXPECT_TRUE (lines.joinIntoString ("\n").contains ("\ntime: 20"));
        if (c.signal != SIGABRT)
            EXPECT_TRUE (lines.joinIntoString ("\n").contains ("\nfault address: 0x"));
        if (juce::String (c.how) == "segv")
            EXPECT_TRUE (lines.contains ("fault address: 0x0"));
        if (juce::String (c.how) == "terminate")
            EXPECT_TRUE (lines.joinIntoString ("\n").contains ("runtime_error: nobody catches this"));

        // Every frame has an address and its module with the offset in it; the crashing
        // function's frame gets its name from the program's debug information.
        const auto frames = lines.indexOf ("frames:");
        ASSERT_GT (frames, 0);
        ASSERT_GT (lines.size() - frames, 3);
        EXPECT_TRUE (lines[frames + 1].startsWith ("0 0x"));
        EXPECT_TRUE (lines[frames + 1].contains (" +0x"));

        ASSERT_TRUE (CrashReports::symbolise (found[0]));
        const auto symbolised = found[0].loadFileAsString();
        EXPECT_TRUE (symbolised.contains ("symbols: added"));
        EXPECT_TRUE (symbolised.contains (juce::String (c.function) + "(")) << symbolised;
        EXPECT_TRUE (symbolised.contains ("CrashingProgram.cpp:")) << symbolised;
        EXPECT_TRUE (symbolised.trimEnd().endsWith ("\nend"));

        // The first named frame is the crash (for signals; terminate passes through the
        // handler and the runtime first).
        if (juce::String (c.how) != "terminate" && juce::String (c.how) != "abort")
        {
            juce::StringArray symbolisedLines;
            symbolisedLines.addLines (symbolised);
            const auto firstFrame = symbolisedLines.indexOf ("frames:") + 1;
            EXPECT_TRUE (symbolisedLines[firstFrame + 1].startsWith ("    ")) << symbolised;
            EXPECT_TRUE (symbolisedLines[firstFrame + 1].contains (c.function)) << symbolised;
        }
    }
}

TEST_F (CrashReportTest, WithoutTheClientOrAfterItClosedACrashLeavesNothingAndANormalEndLeavesNothing)
{
    auto ending = runCrashingProgram (reports(), "closed");
    ASSERT_TRUE (ending.finished);
    EXPECT_EQ (ending.signal, SIGSEGV);
    EXPECT_TRUE (CrashReports::find (reports()).isEmpty());

    ending = runCrashingProgram (reports(), "none");
    ASSERT_TRUE (ending.finished);
    EXPECT_EQ (ending.exitCode, 0);
    EXPECT_TRUE (CrashReports::find (reports()).isEmpty());
    EXPECT_TRUE (temporaryFiles (reports()).isEmpty());
}

TEST_F (CrashReportTest, ACrashInsideTheHandlerEndsTheProcessWithoutAHangAndLeavesNoHalfReport)
{
    const auto ending = runCrashingProgram (reports(), "handler-fault", 20000);
    ASSERT_TRUE (ending.finished) << "the process hung in its crash handler";
    EXPECT_EQ (ending.signal, SIGSEGV);
    EXPECT_TRUE (CrashReports::find (reports()).isEmpty());

    // What the handler had begun is removed at the next start.
    EXPECT_FALSE (temporaryFiles (reports()).isEmpty());
    processPending ({});
    EXPECT_TRUE (temporaryFiles (reports()).isEmpty());
}

TEST_F (CrashReportTest, AtMostTwentyReportsWaitTheNewestAndWithoutAServiceTheyStay)
{
    reports().createDirectory();
    for (int i = 0; i < 25; ++i)
        writeReport (reports(), "20261216T1000" + juce::String (i).paddedLeft ('0', 2) + "Z", 1000 + i);

    processPending ({});

    const auto left = CrashReports::find (reports());
    ASSERT_EQ (left.size(), CrashReports::maxKept);
    EXPECT_EQ (left[0].getFileName(), "crash-20261216T100005Z-1005.txt");
    EXPECT_EQ (left[19].getFileName(), "crash-20261216T100024Z-1024.txt");

    // Modules that are not there keep their frames as addresses.
    EXPECT_TRUE (left[0].loadFileAsString().contains ("symbols: added\nframes:\n0 0x000055d5c0a01234 +0x1234 /nonexistent/Vorlet\n1 "));
}

TEST_F (CrashReportTest, FilesNamedAsReportsOrModulesThatAreNoRegularFilesArePassedOverWithoutWaitingOrGrowing)
{
    reports().createDirectory();
    const auto special = makeSpecialFiles (reports(), ".txt", maxCrashReportBytes, "crash-");
    ASSERT_EQ (special.size(), 5u);

    // Two whole reports sorted after them: one plain, one whose module is a FIFO (read
    // for its load address when symbols are added).
    TempFolder elsewhere;
    const auto moduleFifo = elsewhere / "module";
    ASSERT_EQ (::mkfifo (moduleFifo.getFullPathName().toRawUTF8(), 0600), 0);
    std::vector<SpecialFile> fifos (special.begin(), special.end());
    fifos.push_back ({ "a FIFO as module", moduleFifo, {} });

    writeReport (reports(), "zz", 77);
    const auto withFifoModule = writeReport (reports(), "zzz", 78);
    ASSERT_TRUE (withFifoModule.replaceWithText (withFifoModule.loadFileAsString()
                                                     .replace ("/nonexistent/Vorlet", moduleFifo.getFullPathName())));

    TempFolder serverFolder;
    EnvelopeServer server (serverFolder.get());
    ASSERT_GT (server.port, 0);
    server.setStatus (200);

    const auto memoryBefore = peakMemoryBytes();
    EXPECT_TRUE (finishesWithoutHanging (fifos, [&] { processPending (server.dsn()); }))
        << "the background thread waited on a file (and Quit with it)";
    EXPECT_LT (peakMemoryBytes() - memoryBefore, 64 * 1024 * 1024);

    // Both reports went to the service; the files that are none stay as they were (the
    // framework's listing takes a socket for a folder, as it does the folder).
    EXPECT_EQ (server.requests().size(), 2u);
    const auto left = CrashReports::find (reports());
    for (auto& f : special)
        if (! f.file.isDirectory())
            EXPECT_TRUE (left.contains (f.file)) << f.what;
    EXPECT_EQ (left.size(), 3);
}

TEST_F (CrashReportTest, WaitingReportsGoToTheServiceAndStayWhenItFails)
{
    TempFolder serverFolder;
    EnvelopeServer server (serverFolder.get());
    ASSERT_GT (server.port, 0);

    // One real report (symbolised on the way) and one written here.
    ASSERT_EQ (runCrashingProgram (reports(), "segv").signal, SIGSEGV);
    writeReport (reports(), "20261216T100000Z", 77);
    ASSERT_EQ (CrashReports::find (reports()).size(), 2);

    // The service fails: it is asked once, both stay, and both go at the next start.
    server.setStatus (500);
    processPending (server.dsn());
    EXPECT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (CrashReports::find (reports()).size(), 2);

    server.setStatus (200);
    processPending (server.dsn());
    EXPECT_TRUE (CrashReports::find (reports()).isEmpty());

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 3u);
    for (auto& r : requests)
    {
        EXPECT_EQ (r["path"], "/api/42/envelope/");
        EXPECT_EQ (r["type"], "application/x-sentry-envelope");
        EXPECT_TRUE (juce::String (r["auth"].get<std::string>()).contains ("sentry_key=abc123"));
    }

    // The envelope: its header, the event, and the report itself as an attachment.
    juce::StringArray items;
    items.addLines (juce::String::fromUTF8 (requests.back()["body"].get<std::string>().c_str()));
    ASSERT_GE (items.size(), 5);
    const auto header = nlohmann::json::parse (items[0].toStdString());
    const auto itemHeader = nlohmann::json::parse (items[1].toStdString());
    const auto event = nlohmann::json::parse (items[2].toStdString());
    EXPECT_EQ (itemHeader["type"], "event");
    EXPECT_EQ (header["event_id"], event["event_id"]);
    EXPECT_EQ (event["level"], "fatal");
    EXPECT_EQ (event["release"], "Vorlet-Linux@2.0.3 (1)");
    EXPECT_EQ (event["exception"]["values"][0]["type"], "SIGSEGV");
    EXPECT_EQ (event["exception"]["values"][0]["mechanism"]["meta"]["signal"]["number"], 11);

    // The real crash's frames arrive with their symbols, the crash last.
    bool foundCrashingFrame = false;
    for (auto& r : requests)
    {
        juce::StringArray lines;
        lines.addLines (juce::String::fromUTF8 (r["body"].get<std::string>().c_str()));
        auto e = nlohmann::json::parse (lines[2].toStdString());
        auto& frames = e["exception"]["values"][0]["stacktrace"]["frames"];
        ASSERT_FALSE (frames.empty());
        if (juce::String (frames.back().value ("function", "")).contains ("crashBySegmentationFault"))
            foundCrashingFrame = true;
        EXPECT_EQ (juce::String (lines[3]).contains ("\"type\":\"attachment\""), true);
        EXPECT_TRUE (lines.contains ("Vorlet crash report"));
    }
    EXPECT_TRUE (foundCrashingFrame);
}

TEST_F (CrashReportTest, TheDsnGivesTheEnvelopeEndpointOrNothing)
{
    Network::setLoopbackOnlyForTesting (0);
    struct Case { const char* dsn; const char* url; const char* auth; };
    const Case cases[] = {
        { "https://abc123@reports.example.org/42", "https://reports.example.org/api/42/envelope/", "abc123" },
        { " https://abc123:secret@reports.example.org:8443/base/42/ ", "https://reports.example.org:8443/base/api/42/envelope/", "abc123" },
        { "http://abc123@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope/", "abc123" },
        { "", "", "" },
        { "reports.example.org/42", "", "" },
        { "https://reports.example.org/42", "", "" },
        { "ftp://abc@reports.example.org/42", "", "" },
        { "https://abc@reports.example.org/", "", "" },
        { "https://abc@reports.example.org/notanumber", "", "" },
        { "https://a$b@reports.example.org/42", "", "" },
        { "https://abc@reports.example.org?x=1/42", "", "" },
        { "https://abc@reports.example.org/a b/42", "", "" },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (CrashReports::envelopeEndpointFor (c.dsn).toString (false), juce::String (c.url)) << c.dsn;
        if (*c.auth != 0)
            EXPECT_TRUE (CrashReports::authHeaderFor (c.dsn).endsWith ("sentry_key=" + juce::String (c.auth))) << c.dsn;
    }

    // Confined to this machine, only a loopback service is named.
    Network::setLoopbackOnlyForTesting (1);
    EXPECT_TRUE (CrashReports::envelopeEndpointFor ("https://abc123@reports.example.org/42").isEmpty());
    EXPECT_FALSE (CrashReports::envelopeEndpointFor ("http://abc123@127.0.0.1:9000/7").isEmpty());
}
