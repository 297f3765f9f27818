/*
 * Checks the battery report from recorded samples to the saved archive. The tests build a log of
 * samples in memory, turn it into an HTML page and a CSV, and compare those with fixture files or
 * search them for fragments of the chart scripts. The later tests pack the two files into a zip
 * and run the whole save action with scripted answers to its prompts. The fixture pins the glove's
 * details and the system and version texts first, because the page comparison is exact.
 */
#include "HealthCheckTestSupport.h"

#include "platform/AppPaths.h"
#include "support/ChildProcess.h"
#include "tools/analysis/ReportText.h"
#include "tools/analysis/battery/BatteryReport.h"
#include "ui/toolkit/ThemeColours.h"

#include <limits>

using namespace vorlet::test;

namespace
{
    juce::File fixture (const char* name)   { return juce::File (VORLET_TOOLS_FIXTURES).getChildFile (name); }

    // JUCE counts months from 0, so month 2 is March: the log starts on 5 March 2024 at 14:07:09
    // local time.
    const juce::int64 firstTime = juce::Time (2024, 2, 5, 14, 7, 9).toMilliseconds();

    BatterySample sample (juce::int64 offsetMs, float voltage, float percentage, float current, bool charging, float minutes)
    {
        // The record's field order differs from the parameter order: percentage and minutes come
        // before voltage and current.
        return { percentage, minutes, voltage, current, charging, firstTime + offsetMs };
    }

    // One sample per second with the current cycling through 0 to 9. Ten samples in a row average
    // 4.5 wherever they start, so the averaged points have a value known in advance.
    std::vector<BatterySample> ramp (int n)
    {
        std::vector<BatterySample> log;
        for (int i = 0; i < n; ++i)
            log.push_back (sample (i * 1000, 3.7f, 80.0f, (float) (i % 10), false, 90.0f));
        return log;
    }

    /** The lines of the current chart's script. */
    juce::String currentChartOf (const juce::String& page)
    {
        // The cut ends at the first "});" after the chart's element is looked up. A page without
        // that chart gives an empty string.
        return page.fromFirstOccurrenceOf ("getElementById(\"current-graph\")", false, false)
                   .upToFirstOccurrenceOf ("});", false, false);
    }

    class BatteryReportTest : public HealthCheckTest
    {
    protected:
        void SetUp() override
        {
            // The base fixture goes first, since the lines below change its glove.
            HealthCheckTest::SetUp();
            ReportText::setOperatingSystemNameSourceForTesting ([] { return juce::String ("Debian GNU/Linux 12 (bookworm)"); });
            ApplicationHooks::setApplicationVersionProvider ([] { return juce::String ("2.0.3"); });
            auto tree = glove->getValueTree();
            tree.setProperty ("Hand", 1, nullptr);
            tree.setProperty ("SerialNumber", "SN/7", nullptr);
            glove->setConnectionState (Glove::usbConnected);
            // The angle brackets and the ampersand are there on purpose: they reach the page, so
            // the fixture comparison also covers how characters with a meaning in HTML are
            // written.
            glove->info = { "Lab <Glove>", "", "v1.3.2", "v1.5.1", "v1.0.3", "1610.2.8.1.0.20", "L&2", "" };
            pump (50);
        }

        void TearDown() override
        {
            // Both sources were set through static functions, so they would outlast this test and
            // leak into the next one if they were not emptied here.
            ReportText::setOperatingSystemNameSourceForTesting ({});
            ApplicationHooks::setApplicationVersionProvider ({});
            HealthCheckTest::TearDown();
        }

        TempFolder folder;
    };
}

TEST_F (BatteryReportTest, PageAndCsvAreTheHandWrittenOnes)
{
    // The rows cover awkward values: a missing current, a missing time left, a tiny current and a
    // time of seven digits. The offsets are 0, 1.5 minutes and 3 hours.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<BatterySample> log {
        sample (0, 3.7f, 80.0f, -120.5f, false, 95.0f),
        sample (90000, 3.69f, 79.5f, 0.000012f, true, nan),
        sample (3 * 3600 * 1000, 3.6f, 50.0f, nan, false, 1234567.0f) };

    for (int theme : { 0, 1 })
    {
        // The theme is set before both the expected and the actual page are made. Only {C42} in
        // the fixture depends on it, so one file serves both themes.
        setUITheme (theme);
        const auto expected = fixture ("battery-report.html").loadFileAsString()
                                  .replace ("{C42}", ReportText::rgbParts (getThemeColour (42).getARGB()));
        EXPECT_EQ (BatteryReport::createPage (*glove, log, juce::Time (2024, 2, 5, 0, 5, 1)), expected) << theme;
    }
    EXPECT_EQ (BatteryReport::createCsv (log), fixture ("battery-report.csv").loadFileAsString());

    // Month 2 comes out as "Mar", and the time has dashes in place of colons.
    EXPECT_EQ (BatteryReport::baseName (juce::Time (2024, 2, 5, 14, 7, 9)), "battery report [05-Mar-2024 14-07-09]");

    // The page goes into the temporary folder with CR LF line ends.
    const auto page = createBatteryHealthReport (*glove, log, "battery report [x]");
    EXPECT_EQ (page, vorlet::AppPaths::tempFolder().getChildFile ("battery report [x].html"));
    EXPECT_TRUE (page.loadFileAsString().startsWith ("<!doctype html>\r\n<html>\r\n"));
}

TEST_F (BatteryReportTest, OneSampleGivesOnePointAndTheAverageNeedsTwoPoints)
{
    const auto single = ramp (1);
    auto page = BatteryReport::createPage (*glove, single, juce::Time::getCurrentTime());
    EXPECT_TRUE (page.contains ("labels: [0.00],"));
    EXPECT_TRUE (currentChartOf (page).contains ("datasets: [{\n            data: [0],"));
    EXPECT_TRUE (BatteryReport::createCsv (single).endsWith (",0,3.7,80,0,0,90\n"));

    // 120 samples: one average point (i = 60) is not enough; 151: the points at 60 and 120.
    page = BatteryReport::createPage (*glove, ramp (120), juce::Time::getCurrentTime());
    EXPECT_FALSE (currentChartOf (page).contains ("{x: "));

    page = BatteryReport::createPage (*glove, ramp (151), juce::Time::getCurrentTime());
    const auto chart = currentChartOf (page);
    // Samples are a second apart, so the points at 60 and 120 lie at x = 1.00 and 2.00 minutes.
    // Both are 4.5, the mean of the repeating 0 to 9.
    EXPECT_TRUE (chart.contains ("datasets: [{\n            data: [{x: 1.00, y: 4.5}, {x: 2.00, y: 4.5}, ],\n"))
        << chart.substring (0, 400);
    // The "},{" shows that a second data set follows the average: the samples themselves.
    EXPECT_TRUE (chart.contains ("borderColor: \"rgb(0, 0, 0)\",\n            lineTension: 0.1\n        },{\n"));
    EXPECT_FALSE (page.fromFirstOccurrenceOf ("voltage-graph\")", false, false).upToFirstOccurrenceOf ("});", false, false).contains ("{x: "))
        << "only the current chart has an average";

    // The scripts run: three charts, the current one with two data sets.
    const auto script = folder / "charts.js";
    script.replaceWithText ("const calls = [];\n"
                            "global.document = { getElementById: id => ({ id }) };\n"
                            "global.Chart = function (e, c) { calls.push (e.id + ':' + c.data.labels.length + ':'"
                            " + c.data.datasets.map (d => d.data.length).join ('/')); };\n"
                            "Chart.defaults = { global: { elements: { point: {} }, legend: {} } };\n"
                            + page.fromLastOccurrenceOf ("<script>\n", false, false).upToLastOccurrenceOf ("</script>", false, false)
                            + "\nconsole.log (calls.join (' '));\n");
    // The order is that in which the script makes the charts. "2/151" means two average points,
    // then all 151 samples.
    EXPECT_EQ (juce::String (ChildProcess::run ({ "node", script.getFullPathName().toStdString() })).trim(),
               "voltage-graph:151:151 current-graph:151:2/151 charging-graph:151:151");
}

TEST_F (BatteryReportTest, TheArchiveHoldsThePageThenTheCsvStoredAndAFailedSaveKeepsTheOldFile)
{
    const auto page = folder / "battery report [x].html";
    const auto csv = folder / "battery report [x].csv";
    page.replaceWithText ("<html>page</html>");
    csv.replaceWithText ("a,b\n");

    const auto zip = folder / "out.zip";
    ASSERT_TRUE (BatteryReport::writeArchive (zip, page, csv).wasOk());
    const juce::String listing (ChildProcess::run ({ "unzip", "-v", zip.getFullPathName().toStdString() }));
    const auto lines = juce::StringArray::fromLines (listing);
    juce::StringArray entries;
    // Only entry lines hold this phrase. The line naming the archive itself does not, because the
    // zip is called out.zip.
    for (auto& l : lines)
        if (l.contains ("battery report"))
            entries.add (l);
    ASSERT_EQ (entries.size(), 2) << listing;
    EXPECT_TRUE (entries[0].contains ("Stored") && entries[0].endsWith ("battery report [x].html")) << entries[0];
    EXPECT_TRUE (entries[1].contains ("Stored") && entries[1].endsWith ("battery report [x].csv")) << entries[1];

    // Into a folder that does not exist: a failure naming the path.
    const auto bad = (folder / "gone").getChildFile ("out.zip");
    const auto result = BatteryReport::writeArchive (bad, page, csv);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (bad.getFullPathName()));

    // An archive whose files vanished fails and leaves the old archive as it was.
    const auto before = zip.getSize();
    // The page is still there, so the failure comes from the second file alone.
    csv.deleteFile();
    EXPECT_TRUE (BatteryReport::writeArchive (zip, page, csv).failed());
    EXPECT_EQ (zip.getSize(), before);
}

TEST_F (BatteryReportTest, TheActionSavesWhereTheUserChoosesOrOnlyTellsWhenThereIsNoLog)
{
    BatteryReport::saveBatteryReport (*glove);
    auto messages = prompts.messages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, "Battery Report");
    EXPECT_EQ (messages[0].text, "There has not been any battery information received, so no report can be produced");
    EXPECT_EQ (prompts.shownOfKind ("saveChooser").size(), 0u);

    Battery battery;
    battery.level = 0.8f;
    battery.voltage = 3.9f;
    battery.fourth = -100.0f;
    glove->updateBattery (battery);
    // The sample gets into the history through the message loop, so the loop has to run before the
    // log can be used.
    ASSERT_TRUE (pumpUntil ([&] { return glove->getBatteryHistory().size() == 1; }));
    EXPECT_FLOAT_EQ (glove->getBatteryHistory()[0].percentage, 80.0f);
    EXPECT_FLOAT_EQ (glove->getBatteryHistory()[0].current, -100.0f);

    // Cancelled: nothing but the temporary files.
    prompts.clear();
    // Answers are queued before the action runs, because it asks while the call is under way. An
    // empty file stands for a cancelled chooser.
    prompts.answerChooser (juce::File());
    BatteryReport::saveBatteryReport (*glove);
    auto shown = prompts.shownOfKind ("saveChooser");
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Where would you like to save the file?");
    EXPECT_EQ (shown[0].text, "*.zip");
    EXPECT_TRUE (shown[0].folder.getFileName().startsWith ("battery report ["));
    EXPECT_EQ (shown[0].folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    const auto base = shown[0].folder.getFileNameWithoutExtension();
    // The CSV exists although the user cancelled, under the same base name the chooser suggested.
    EXPECT_TRUE (vorlet::AppPaths::tempFolder().getChildFile (base + ".csv").existsAsFile());

    // A place that cannot be written is reported; the second choice is written.
    prompts.clear();
    // Three answers used in turn: a folder that does not exist, yes to trying again, then a place
    // that works. Exactly one question between the two choosers is expected.
    prompts.answerChooser ((folder / "gone").getChildFile ("r.zip"));
    prompts.answerOkCancel (true);
    prompts.answerChooser (folder / "r.zip");
    BatteryReport::saveBatteryReport (*glove);
    ASSERT_EQ (prompts.shownOfKind ("okCancel").size(), 1u);
    EXPECT_TRUE (prompts.shownOfKind ("okCancel")[0].text.contains (((folder / "gone").getChildFile ("r.zip")).getFullPathName()));
    EXPECT_TRUE ((folder / "r.zip").existsAsFile());
    EXPECT_TRUE (prompts.messages().empty()) << "no message after a save";
}
