#pragma once

#include <juce_core/juce_core.h>

namespace vorlet
{

/** What the crash-reporting client is set up with. */
struct CrashReporterOptions
{
    juce::String dsn;            // the report service's key and host
    juce::File databaseFolder;   // where reports wait before they are sent
    juce::File handlerProgram;   // the crash handler that writes and sends them
    juce::String release;        // such as "Vorlet-Linux@2.0.3 (1)"
    bool debug = false;
};

/** The crash-reporting client library. This machine has none, so the program's client
    does nothing: it accepts the options and reports nothing. Tests install a
    recording client with setForTesting(). Message thread.
*/
class CrashReporterClient
{
public:
    virtual ~CrashReporterClient() = default;

    /** Starts the client; false when it could not start (the program runs on). */
    virtual bool init (const CrashReporterOptions& options) = 0;
    virtual void close() = 0;

    /** The client in use: the one installed for testing, or the one that does nothing. */
    static CrashReporterClient& get();

    /** Installs `client` (not owned); nullptr restores the default. */
    static void setForTesting (CrashReporterClient* client);
};

} // namespace vorlet
