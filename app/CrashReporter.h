#pragma once

#include "app/ApplicationSettings.h"

/** Crash reporting: the client runs from the moment the user's consent is known
    ("ConsentToCrashReports" 2) until the application object goes. A crash leaves a report
    in the "Crash Logs" folder; the next start sends waiting reports to the service named by
    the setting "CrashReportDsn", and without one (the default) they stay on disk. Without
    consent the client is never started. Message thread.
*/
class CrashReporter
{
public:
    explicit CrashReporter (pexa::SettingsInterface& settings);

    /** Closes the client when it was started. */
    ~CrashReporter();

    pexa::SettingsInterface& settings;
    bool started = false;

    /** "Vorlet-Linux@<version> (<build number>)". */
    static juce::String getReleaseText();

    JUCE_DECLARE_NON_COPYABLE (CrashReporter)
};

namespace CrashReportConsent
{
    enum { notAsked = 0, declined = 1, consented = 2 };
}

/** Starts the client once, and only with the user's consent. */
void startCrashReporting (CrashReporter& reporter);

/** Closes the client when it was started. */
void stopCrashReporting (CrashReporter& reporter);

/** Asks "Allow Crash Reporting?" and stores the answer; starts the client on "Yes, OK". */
void askCrashReportConsent (CrashReporter& reporter);
