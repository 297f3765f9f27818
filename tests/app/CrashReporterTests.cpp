#include "support/TestSupport.h"
#include "support/ScriptedPrompts.h"

#include "app/CrashReporter.h"
#include "platform/CrashReporterClient.h"

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    class RecordingClient final : public CrashReporterClient
    {
    public:
        RecordingClient()           { setForTesting (this); }
        ~RecordingClient() override { setForTesting (nullptr); }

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
                    Case { 2, "", false },
                    Case { 2, "  ", false },
                    Case { 2, "https://key@reports.example/1", true } })
    {
        client.options.clear();
        client.closes = 0;
        set (c.consent, c.dsn);
        {
            CrashReporter reporter (*settings);
            startCrashReporting (reporter);
            startCrashReporting (reporter);
            EXPECT_EQ (reporter.started, c.starts) << c.consent << " " << c.dsn;
        }
        EXPECT_EQ (client.options.size(), c.starts ? 1u : 0u);
        EXPECT_EQ (client.closes, c.starts ? 1 : 0);
    }

    const auto& o = client.options.back();
    EXPECT_EQ (o.dsn, "https://key@reports.example/1");
    EXPECT_EQ (o.release, "Vorlet-Linux@2.0.3 (1)");
    EXPECT_EQ (o.handlerProgram.getFileName(), "crashpad_handler");
    EXPECT_TRUE (o.databaseFolder.isAChildOf (home.get()));
    EXPECT_FALSE (o.debug);
}

TEST_F (CrashReporterTest, TheConsentQuestionStoresTheAnswerAndStartsTheClientOnYes)
{
    ScriptedPrompts prompts;
    set (0, "https://key@reports.example/1");
    CrashReporter reporter (*settings);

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
