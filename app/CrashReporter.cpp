/*
 * Starts and closes the crash report client according to the stored consent. The reporter's
 * `started` flag ties the functions together: it is set once init() succeeds and cleared on
 * closing, so a repeated start or stop does nothing and a failed start can be tried again.
 */
#include "app/CrashReporter.h"

#include "app/WebCommunicationManager.h"

#include "platform/AppPaths.h"
#include "platform/CrashReporterClient.h"
#include "platform/PromptScope.h"
#include "platform/UserPrompts.h"

#ifndef VORLET_BUILD_NUMBER
 #define VORLET_BUILD_NUMBER "1"
#endif

CrashReporter::CrashReporter (pexa::SettingsInterface& s)
    : settings (s)
{
}

CrashReporter::~CrashReporter()
{
    stopCrashReporting (*this);
}

juce::String CrashReporter::getReleaseText()
{
    return juce::String ("Vorlet-Linux") + "@" + JUCE_APPLICATION_VERSION_STRING
             + " (" + VORLET_BUILD_NUMBER + ")";
}

void startCrashReporting (CrashReporter& reporter)
{
    if (reporter.started)
        return;

    auto& properties = reporter.settings.getProperties();
    // An absent setting reads as 0, which is not consent.
    if (properties.getIntValue (SettingsKeys::ConsentToCrashReports) != CrashReportConsent::consented)
        return;

    vorlet::CrashReporterOptions options;
    // An empty address does not stop the start: the client still runs and its reports stay on
    // disk.
    options.dsn = properties.getValue (SettingsKeys::CrashReportDsn).trim();
    options.databaseFolder = vorlet::AppPaths::crashLogsFolder();
    options.release = CrashReporter::getReleaseText();
    options.debug = false;

    // What earlier runs left is looked at (and sent) on the background job thread.
    options.runInBackground = [] (std::function<void()> job)
    {
        // The lambda captures nothing, so it holds no pointer to a reporter that may be gone when
        // a job runs.
        pexa::WebCommunicationManager::getInstance()->addJob (std::move (job));
    };

    if (vorlet::CrashReporterClient::get().init (options))
        reporter.started = true;
}

void stopCrashReporting (CrashReporter& reporter)
{
    if (! reporter.started)
        return;

    vorlet::CrashReporterClient::get().close();
    reporter.started = false;
}

void askCrashReportConsent (CrashReporter& reporter)
{
    // A setting of the program: it acts on nothing shown.
    const bool yes = vorlet::PromptScope().askConfirmation ("Allow Crash Reporting?",
        "Help us make Vorlet better! Allow Vorlet to send crash reports and related data to help "
        "diagnose problems? This information will be used only for fixing bugs and crashes.",
        "Yes, OK", "No Thanks");

    // Stored before the start below, because startCrashReporting() reads the consent from the
    // settings and would return at once on the old value.
    reporter.settings.setValue (SettingsKeys::ConsentToCrashReports,
                                yes ? CrashReportConsent::consented : CrashReportConsent::declined);
    if (yes)
        startCrashReporting (reporter);
}
