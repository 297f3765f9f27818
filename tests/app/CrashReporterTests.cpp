/*
 * Checks when crash reporting starts, what the client is told, and that stopping puts the process
 * back as it was. The first fixture registers a client that records its calls, so consent, service
 * address and the yes/no question are tested without real signal handlers. The second leaves the
 * program's own client in place and compares the process's signal and terminate handlers before,
 * during and after a reporter's life. In both, consent is written to the settings before
 * startCrashReporting runs, and the reporter's scope decides when the client closes.
 */
#include "support/TestSupport.h"
#include "support/ScriptedPrompts.h"

#include "app/CrashReporter.h"
#include "app/WebCommunicationManager.h"
#include "platform/CrashReporterClient.h"

#include <csignal>
#include <exception>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    // Registers itself on construction and clears the registration on destruction. As a fixture
    // member it is in place before SetUp and stays until after TearDown, so reporters made in a
    // test body meet this client.
    class RecordingClient final : public CrashReporterClient
    {
    public:
        RecordingClient()           { setForTesting (this); }
        ~RecordingClient() override { setForTesting (nullptr); }

        // Returning true lets the reporter count itself as started; the kept options show both how
        // often init ran and what it was given.
        bool init (const CrashReporterOptions& o) override { options.push_back (o); return true; }
        void close() override                              { ++closes; }

        std::vector<CrashReporterOptions> options;
        int closes = 0;
    };

    class CrashReporterTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            settings = std::make_unique<ApplicationSettings>();
        }

        void TearDown() override
        {
            settings.reset();
            VorletTest::TearDown();
        }

        void set (int consent, const juce::String& dsn)
        {
            settings->setValue (SettingsKeys::ConsentToCrashReports, consent);
            settings->setValue (SettingsKeys::CrashReportDsn, dsn);
        }

        RecordingClient client;
        std::unique_ptr<ApplicationSettings> settings;
    };
}

TEST_F (CrashReporterTest, TheClientStartsOnceOnlyWithConsentAndAServiceAndClosesWithTheReporter)
{
    struct Case { int consent; const char* dsn; bool starts; };
    for (auto c : { Case { 0, "https://key@reports.example/1", false },
                    Case { 1, "https://key@reports.example/1", false },
                    Case { 2, "", true },      // without a service, reports stay on disk
                    Case { 2, "  ", true },
                    Case { 2, "https://key@reports.example/1", true } })
    {
        client.options.clear();
        client.closes = 0;
        set (c.consent, c.dsn);
        {
            CrashReporter reporter (*settings);
            startCrashReporting (reporter);
            // The second call must not reach init again: the count after the block is still one
            // for the cases that start.
            startCrashReporting (reporter);
            EXPECT_EQ (reporter.started, c.starts) << c.consent << " " << c.dsn;
        }
        EXPECT_EQ (client.options.size(), c.starts ? 1u : 0u);
        EXPECT_EQ (client.closes, c.starts ? 1 : 0);
    }

    // The list is cleared at the start of each round, so these are the options of the last case,
    // the one with a real address. back() needs that case to be one that starts.
    const auto& o = client.options.back();
    EXPECT_EQ (o.dsn, "https://key@reports.example/1");
    EXPECT_EQ (o.release, "Vorlet-Linux@2.0.3 (1)");
    EXPECT_EQ (o.databaseFolder.getFileName(), "Crash Logs");
    EXPECT_TRUE (o.databaseFolder.isAChildOf (home.get()));
    EXPECT_TRUE (o.runInBackground != nullptr);
    EXPECT_FALSE (o.debug);
}

TEST_F (CrashReporterTest, TheConsentQuestionStoresTheAnswerAndStartsTheClientOnYes)
{
    ScriptedPrompts prompts;
    set (0, "https://key@reports.example/1");
    CrashReporter reporter (*settings);

    // The answer is queued before the question is asked, because the prompt takes it at once.
    prompts.answerOkCancel (false);
    askCrashReportConsent (reporter);
    ASSERT_EQ (prompts.numShown(), 1u);
    EXPECT_EQ (prompts.shown()[0].title, "Allow Crash Reporting?");
    EXPECT_EQ (settings->getProperties().getIntValue (SettingsKeys::ConsentToCrashReports), 1);
    EXPECT_FALSE (reporter.started);

    prompts.answerOkCancel (true);
    askCrashReportConsent (reporter);
    EXPECT_EQ (settings->getProperties().getIntValue (SettingsKeys::ConsentToCrashReports), 2);
    EXPECT_TRUE (reporter.started);
    EXPECT_EQ (client.options.size(), 1u);

    // A later "declined" does not stop a running client.
    settings->setValue (SettingsKeys::ConsentToCrashReports, 1);
    EXPECT_TRUE (reporter.started);
}

namespace
{
    // Passing a null new action makes sigaction only report the current one. SA_SIGINFO tells
    // which of the two handler members is in use, and reading by that flag gives pointers that
    // compare reliably.
    void* handlerOf (int sig)
    {
        struct sigaction action {};
        ::sigaction (sig, nullptr, &action);
        return (action.sa_flags & SA_SIGINFO) != 0 ? (void*) action.sa_sigaction : (void*) action.sa_handler;
    }

    class ProgramCrashReporterTest : public VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            settings = std::make_unique<ApplicationSettings>();
        }

        void TearDown() override
        {
            settings.reset();
            pexa::WebCommunicationManager::deleteInstance();
            VorletTest::TearDown();
        }

        std::unique_ptr<ApplicationSettings> settings;
    };
}

TEST_F (ProgramCrashReporterTest, TheProgramsClientHandlesTheFatalSignalsOnlyWithConsentAndGivesThemBackWhenTheReporterGoes)
{
    const int signals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
    std::vector<void*> before;
    for (auto sig : signals)
        before.push_back (handlerOf (sig));
    // Taken before a reporter exists, as the state that must hold again at the end.
    const auto terminateBefore = std::get_terminate();

    for (auto consent : { 0, 1 })
    {
        settings->setValue (SettingsKeys::ConsentToCrashReports, consent);
        CrashReporter reporter (*settings);
        startCrashReporting (reporter);
        EXPECT_FALSE (reporter.started);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (handlerOf (signals[i]), before[i]) << consent;
        EXPECT_EQ (std::get_terminate(), terminateBefore);
    }

    settings->setValue (SettingsKeys::ConsentToCrashReports, 2);
    {
        CrashReporter reporter (*settings);
        startCrashReporting (reporter);
        ASSERT_TRUE (reporter.started);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_NE (handlerOf (signals[i]), before[i]);
        EXPECT_NE (std::get_terminate(), terminateBefore);

        // With a null new stack the call only reads the calling thread's alternate stack.
        // SS_DISABLE being clear means one is installed, so a handler can still run when the
        // normal stack is exhausted.
        stack_t stack {};
        ::sigaltstack (nullptr, &stack);
        EXPECT_EQ (stack.ss_flags & SS_DISABLE, 0);
    }

    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (handlerOf (signals[i]), before[i]);
    EXPECT_EQ (std::get_terminate(), terminateBefore);
    EXPECT_TRUE (home.get().findChildFiles (juce::File::findDirectories, true, "Crash Logs").size() == 1);
}
