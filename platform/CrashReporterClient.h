#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vorlet
{

/** What the crash-reporting client is set up with. */
struct CrashReporterOptions
{
    juce::String dsn;            // the report service ("https://key@host/project"); empty: reports stay on disk
    juce::File databaseFolder;   // where reports are written and wait to be sent
    juce::String release;        // such as "Vorlet-Linux@2.0.3 (1)"
    bool debug = false;          // (the client has no debug output)

    /** Runs a job on a background thread; the client hands it the work on the reports
        that earlier runs left (symbols, sending). Unset: that work is not done. */
    std::function<void (std::function<void()>)> runInBackground;
};

/** The crash-reporting client.

    The program's client is our own: started, it installs handlers for the fatal signals
    (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) and for std::terminate. A crash then writes
    one report file into the database folder and ends the process with the crash's own
    signal; the next start hands the waiting reports to CrashReports::processPending
    through the options' runInBackground. Tests install a recording client with
    setForTesting().

    init() and close() on the message thread (the thread that calls init() also gets the
    alternate signal stack the handlers run on).
*/
class CrashReporterClient
{
public:
    virtual ~CrashReporterClient() = default;

    /** Starts the client; false when it could not start (the program runs on). */
    virtual bool init (const CrashReporterOptions& options) = 0;

    /** Removes the handlers and restores the ones that were there before. */
    virtual void close() = 0;

    /** The client in use: the one installed for testing, or the program's own. */
    static CrashReporterClient& get();

    /** Installs `client` (not owned); nullptr restores the default. */
    static void setForTesting (CrashReporterClient* client);

    /** Test hook: the program's handler faults on purpose while it writes a report, so a
        test can see that a crash inside the handler ends the process. */
    static void faultInsideHandlerForTesting (bool shouldFault);
};

//==============================================================================
/** The report files in a database folder.

    A report is a text file "crash-<UTC time>-<pid>.txt" written by the crash handler:
    a first line "Vorlet crash report", then "key: value" lines (release, time, pid,
    signal, code, fault address, thread, exception), "frames:" with one line per frame
    of the crashing thread ("<n> 0x<address> +0x<offset in module> <module>"), and a
    last line "end". Symbols, once added, follow their frame on an indented line.
    The handler writes to a hidden temporary name and renames the finished file, so a
    report that exists is whole.
*/
struct CrashReports
{
    /** How many reports wait at most; older ones are removed first. */
    static constexpr int maxKept = 20;

    /** The finished reports in `folder`, oldest first. */
    static juce::Array<juce::File> find (const juce::File& folder);

    /** What an earlier start left: removes unfinished temporary files and all but the
        newest maxKept reports, adds symbols to the rest and, when `options.dsn` names a
        service, sends each one, removing those the service took. Only regular files of at
        most maxCrashReportBytes holding a whole report are read and sent; anything else
        named as a report (a FIFO, a link to a device, a cut file) is passed over without
        waiting and left where it is. A report that could not
        be sent stays for the next start, and so do the ones after it. Returns early when
        the calling juce::Thread is asked to exit. Blocks; background thread. */
    static void processPending (const CrashReporterOptions& options);

    /** Adds function names and source lines to a report's frames where the module's
        debug information has them (through addr2line), rewriting the file in one step.
        True when the report holds symbols afterwards (also when it had them before). */
    static bool symbolise (const juce::File& report);

    /** Sends one report to the service named by `dsn` as an envelope request. True when
        the service accepted it. Blocks. */
    static bool send (const juce::File& report, const juce::String& dsn);

    /** The service's envelope endpoint for `dsn`, or an empty URL when the DSN does not
        parse (or, in loopback-only mode, names another host than this one). */
    static juce::URL envelopeEndpointFor (const juce::String& dsn);

    /** The service's authentication header value for `dsn` ("" when it has no key). */
    static juce::String authHeaderFor (const juce::String& dsn);

    /** The envelope body sent for a report's text. */
    static juce::MemoryBlock makeEnvelope (const juce::String& reportText, const juce::String& reportName,
                                           const juce::String& dsn);
};

} // namespace vorlet
