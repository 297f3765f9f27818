/*
 * Checks the health-check report, from the way single numbers are written to the bytes on disk.
 * The fixture fakes the system name and version and fills a wizard's results with awkward values,
 * so that the page can be compared byte for byte with a stored one. Outside programs act as
 * judges: node runs the page's script against a recording Chart, and sha256sum recomputes the sum
 * in the trailer. Saving is driven by scripted prompts, whose answers must be queued before
 * saveResults() asks for them.
 */
#include "HealthCheckTestSupport.h"

#include "platform/SystemName.h"
#include "support/ChildProcess.h"
#include "tools/analysis/ReportText.h"
#include "tools/analysis/battery/BatteryReport.h"
#include "ui/toolkit/ThemeColours.h"

#include <cmath>
#include <limits>

using namespace vorlet::test;

namespace
{
    juce::File fixture (const char* name)   { return juce::File (VORLET_TOOLS_FIXTURES).getChildFile (name); }

    // Looks the colour up at the time of the call, so expected texts follow the theme in force
    // instead of holding fixed numbers.
    juce::String rgb (int themeId)          { return ReportText::rgbParts (getThemeColour (themeId).getARGB()); }

    /** The fixed surroundings of a report: system name, version, a local time. */
    struct ReportSurroundings
    {
        ReportSurroundings()
        {
            ReportText::setOperatingSystemNameSourceForTesting ([] { return juce::String ("Debian GNU/Linux 12 (bookworm)"); });
            ApplicationHooks::setApplicationVersionProvider ([] { return juce::String ("2.0.3"); });
        }

        ~ReportSurroundings()
        {
            // Both sources are set through static calls and outlast the fixture. Left in place,
            // the fake name would reach later tests, such as the one that compares the report's
            // system name with the platform's own.
            ReportText::setOperatingSystemNameSourceForTesting ({});
            ApplicationHooks::setApplicationVersionProvider ({});
        }
    };

    // juce::Time counts months from 0, so the 2 is March.
    const juce::Time reportTime (2024, 2, 5, 14, 7, 9);   // local: 5 Mar 2024 2:07:09pm

    /** The script of a page (between its last "<script>" line and "</script>"). */
    juce::String scriptOf (const juce::String& page)
    {
        // Taking the last opening tag leaves out script elements that come earlier in the page.
        return page.fromLastOccurrenceOf ("<script>\n", false, false).upToLastOccurrenceOf ("</script>", false, false);
    }

    /** Runs a page's script in node against a Chart that records each chart: one JSON
        line per chart with its canvas, type, label count and data-set lengths. */
    juce::StringArray runCharts (const juce::String& page, const TempFolder& folder)
    {
        // Node has no DOM and no Chart library, so the script is built in three parts: small
        // replacements for both, the page's script, which calls them as it runs, and a loop that
        // prints the records. Chart.defaults holds nested objects so that settings assigned inside
        // them do not throw. As printing comes last, a page script that throws yields no records
        // instead of some.
        const auto script = folder / "charts.js";
        script.replaceWithText (
            "const calls = [];\n"
            "global.document = { getElementById: id => ({ id }) };\n"
            "global.Chart = function (element, config) {\n"
            "  calls.push ({ id: element.id, type: config.type, labels: config.data.labels.length,\n"
            "                sets: config.data.datasets.map (d => d.data.length),\n"
            "                firstPoint: config.data.datasets[0].data[0] });\n"
            "};\n"
            "Chart.defaults = { global: { elements: { point: {} }, legend: {} } };\n"
            + scriptOf (page) +
            "\nfor (const c of calls) console.log (JSON.stringify (c));\n");
        // console.log ends its lines with a line feed. Without the trim, the last one would add an
        // empty entry and the number of lines would no longer be the number of charts.
        return juce::StringArray::fromLines (juce::String (ChildProcess::run ({ "node", script.getFullPathName().toStdString() })).trim());
    }

    class HealthReportTest : public HealthCheckTest
    {
    protected:
        void SetUp() override
        {
            HealthCheckTest::SetUp();
            auto tree = glove->getValueTree();
            // A juce::ValueTree refers to shared data, so setting properties on this copy reaches
            // the glove's own tree. Hand 1 shows as Right in a report's file name, and the slash
            // in the serial number below has to be dropped there.
            tree.setProperty ("Hand", 1, nullptr);
            tree.setProperty ("SerialNumber", "SN/7", nullptr);
            glove->setConnectionState (Glove::usbConnected);
            // The angle brackets here and the ampersand in L&2 below must be escaped in the page,
            // or a browser would read them as markup.
            glove->info.name = "Lab <Glove>";
            glove->info.firmwareVersion = "v1.3.2";
            glove->info.hardwareVersion = "v1.5.1";
            glove->info.bootloaderVersion = "v1.0.3";
            glove->info.wifiFirmwareVersion = "1610.2.8.1.0.20";
            glove->info.gloveFirmwareVersion = "L&2";
            pump (50);
        }

        /** The results and histories the golden page was written for. */
        void fillResults (GloveHealthcheckComponent& wizard)
        {
            auto& r = wizard.results;
            r.testerName = "Ada \"Q\" <&>";
            // These ranges probe how numbers are written: 0.000012f needs an exponent, 1234567 has
            // more than six significant digits, 49.99999f rounds up to 50, and the NaN has no form
            // as a JavaScript number literal.
            r.flexSensorRanges = { 0.5f, 0.25f, 12.5f, 0.0f, 0.000012f, 1234567.0f, 49.99999f,
                                   std::numeric_limits<float>::quiet_NaN() };
            // Only the first sensor gets samples. Its chart has three points, and the other seven
            // show how an empty series is drawn.
            r.flexSensorSamples[0] = { 0.5f, 0.25f, 1.0f };
            r.selfTestResults = { { "Battery", "Passed" }, { "Wireless", "Failed" } };
            // The first pair matches and the second does not. Like the self test and the two
            // detection flags, this puts a good and a bad outcome on the page.
            r.expectedLedColours = { juce::Colour (0xFFFF0000), juce::Colour (0xFF00FF00) };
            r.observedLedColours = { juce::Colour (0xFFFF0000), juce::Colour (0xFF808080) };
            r.buttonPressDetected = true;
            r.vibrationMotorDetected = false;

            auto& analyser = glove->getConnectionAnalyser();
            analyser.totalRateHistory.push (10.0f);
            analyser.totalRateHistory.push (12.5f);
            glove->getOrientationStream()->rateHistory.push (5.0f);
        }

        // As a member it is set up before SetUp() runs and is destroyed after TearDown(), so a
        // wizard built by a test sees the fixed surroundings throughout.
        ReportSurroundings surroundings;
        TempFolder folder;
    };
}

//==============================================================================
TEST_F (HealthReportTest, ThePageIsByteForByteTheHandWrittenOne)
{
    auto wizard = makeWizard();
    fillResults (*wizard);
    // Two streams and the overall rate make the three data sets that the last chart is expected to
    // have.
    ASSERT_EQ (glove->getConnectionAnalyser().streams.size(), 2u);

    // The stored page has placeholders where theme colours go, so it stays valid when the theme's
    // colours change.
    const auto expected = fixture ("healthcheck-report.html").loadFileAsString()
                              .replace ("{C16}", rgb (16)).replace ("{C11}", rgb (11)).replace ("{C19}", rgb (19));
    const auto page = wizard->createReport (reportTime);
    EXPECT_EQ (page, expected);
    EXPECT_TRUE (page.contains ("    </div>\n</div><h3>Connection Data</h3>\n"));
    EXPECT_TRUE (page.endsWith ("});\n</script>\n</body>\n</html>"));

    // Ten charts; each flex chart as long as its series; the packet rates 60 long, three sets.
    const auto charts = runCharts (page, folder);
    ASSERT_EQ (charts.size(), 10) << charts.joinIntoString ("\n");
    EXPECT_EQ (charts[0], R"({"id":"sensor-range","type":"bar","labels":8,"sets":[8],"firstPoint":0.5})");
    EXPECT_EQ (charts[1], R"({"id":"line-chart-0","type":"line","labels":3,"sets":[3],"firstPoint":0.5})");
    // The first point of an empty series is undefined, and JSON.stringify leaves undefined members
    // out, so this line has no firstPoint.
    EXPECT_EQ (charts[8], R"({"id":"line-chart-7","type":"line","labels":0,"sets":[0]})");
    // The histories hold one or two ticks, so the 60 points begin with zeros: the overall rate has
    // 58 of them before its 10 and 12.5.
    EXPECT_EQ (charts[9], R"({"id":"connection-data","type":"line","labels":60,"sets":[60,60,60],"firstPoint":0})");
}

TEST_F (HealthReportTest, TheSavedFileVerifiesAgainstItsTrailerAndAnyChangeFailsIt)
{
    auto wizard = makeWizard();
    fillResults (*wizard);
    wizard->results.testerName = "Carriage\rReturn";   // dropped from the page, so the file still verifies
    glove->info.name = "Two\r\nLines";

    // The trailer is added while lines end in a bare line feed, and writeTextFile() turns those
    // into CR LF afterwards. The sum therefore covers the line-feed form, not the bytes on disk.
    const auto page = GloveHealthcheckComponent::addTrailer (wizard->createReport (reportTime));
    EXPECT_TRUE (page.contains ("<b>Tested By:</b> CarriageReturn<br>"));
    const auto file = folder / "report.html";
    ASSERT_TRUE (ReportText::writeTextFile (file, page));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto written = bytes.toString();
    EXPECT_TRUE (written.contains ("<html>\r\n<head>\r\n"));
    EXPECT_FALSE (written.replace ("\r\n", "").contains ("\n")) << "every line feed follows a carriage return";
    // The block's elements are char, which may be signed. Without the cast, a byte 0xEF would
    // compare as -17 and this check could not fail.
    EXPECT_NE ((unsigned char) bytes[0], 0xEF) << "no byte-order mark";

    // The reader's check, with sha256sum as the outside judge.
    auto verifies = [&] (const juce::String& fileText)
    {
        // Undoes the CR LF endings first, because the sum was taken before they were made. The
        // last line is then the trailer, and the body is what stands before it, without the line
        // feed that separates the two.
        const auto text = fileText.replace ("\r\n", "\n");
        const auto trailerLine = text.trimCharactersAtEnd ("\n").fromLastOccurrenceOf ("\n", false, false);
        const auto body = text.trimCharactersAtEnd ("\n").upToLastOccurrenceOf ("\n", false, false);
        const auto bodyFile = folder / "body.html";
        // The last argument keeps bare line feeds. JUCE's default of CR LF would give the body
        // different bytes and so a different sum.
        bodyFile.replaceWithText (body, false, false, "\n");
        const auto sum = juce::String (ChildProcess::run ({ "sha256sum", bodyFile.getFullPathName().toStdString() }))
                             .upToFirstOccurrenceOf (" ", false, false);
        // A SHA-256 sum is 64 hex digits. The length check makes a run of sha256sum that printed
        // nothing count as a failure.
        return sum.length() == 64 && trailerLine == "<!-- " + sum + " -->";
    };

    EXPECT_TRUE (verifies (written));
    EXPECT_TRUE (written.endsWith ("-->\r\n"));
    EXPECT_FALSE (verifies (written.replaceFirstOccurrenceOf ("Lab", "Lob")));
    // A change of case in one letter keeps the length the same and must still be noticed.
    EXPECT_FALSE (verifies (written.replaceFirstOccurrenceOf ("<h3>LED</h3>", "<h3>LEd</h3>")));
    EXPECT_EQ (GloveHealthcheckComponent::addTrailer ("<html>"), "<html>") << "only a whole page gets a trailer";
}

TEST (ReportText, NumbersDatesAndEscapesAreWrittenAsTheReportsNeedThem)
{
    // Numbers get six significant digits and lose trailing zeros. The exponent form starts below
    // 0.0001 and from a million: 0.0001 and 100000 stay plain, while 0.000012 becomes 1.2e-05 and
    // 1234567 becomes 1.23457e+06.
    const std::pair<double, const char*> numbers[] = {
        { 12.5, "12.5" }, { (double) 49.99999f, "50" }, { (double) 0.000012f, "1.2e-05" }, { 1234567.0, "1.23457e+06" },
        { 0.0, "0" }, { -3.25, "-3.25" }, { 100000.0, "100000" }, { 0.0001, "0.0001" } };
    for (auto& [value, text] : numbers)
        EXPECT_EQ (ReportText::general (value), text) << value;

    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (ReportText::general (nan), "nan");
    EXPECT_EQ (ReportText::general (-inf), "-inf");
    // In the page's script the text nan would be an undeclared name and would stop the script;
    // null is a valid value there.
    EXPECT_EQ (ReportText::scriptNumber (nan), "null");
    EXPECT_EQ (ReportText::scriptNumber (inf), "null");

    juce::StringArray labels;
    // One decimal is rounded, not cut off: 2 / 50 = 0.04 gives 0.0, and 3 / 50 = 0.06 gives 0.1.
    for (int k = 0; k < 7; ++k)
        labels.add (ReportText::fixed ((double) ((float) k / 50.0f), 1));
    EXPECT_EQ (labels.joinIntoString (", "), "0.0, 0.0, 0.0, 0.1, 0.1, 0.1, 0.1");

    // Text that already looks escaped is escaped again, so a reader sees exactly what was typed.
    // The carriage return is dropped.
    EXPECT_EQ (ReportText::escapeHtml ("<a href=\"x\">&amp;</a>\r"), "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;");

    EXPECT_EQ (ReportText::dateAndTime (juce::Time (2024, 2, 5, 14, 7, 9)), "5 Mar 2024 2:07:09pm");
    // The edges of the 12-hour clock: the hour after midnight is written as 12 am and the hour
    // after noon as 12 pm.
    EXPECT_EQ (ReportText::dateAndTime (juce::Time (2026, 11, 14, 0, 5, 1)), "14 Dec 2026 12:05:01am");
    EXPECT_EQ (ReportText::dateAndTime (juce::Time (2026, 0, 1, 12, 0, 0)), "1 Jan 2026 12:00:00pm");
    EXPECT_EQ (ReportText::dateAndTime (juce::Time (2026, 0, 1, 11, 59, 59)), "1 Jan 2026 11:59:59am");
    // Here %d pads the day to 05, whereas dateAndTime() writes a bare 5.
    EXPECT_EQ (ReportText::formatLocal (juce::Time (2024, 2, 5, 14, 7, 9), "%Y %b %d %H.%M|%d-%b-%Y %H-%M-%S"),
               "2024 Mar 05 14.07|05-Mar-2024 14-07-09");

    // A line that already ends in CR LF must not gain a second carriage return.
    EXPECT_EQ (ReportText::withCrLf ("a\nb\r\nc"), "a\r\nb\r\nc");
    // Holds only while no test source is set, which ~ReportSurroundings() sees to after a fixture
    // test.
    EXPECT_EQ (ReportText::operatingSystemName(), vorlet::operatingSystemName());
}

TEST_F (HealthReportTest, PacketRatesTakeTheLast60SecondsAndDataSetsCycleThreeColours)
{
    auto wizard = makeWizard();
    auto& analyser = glove->getConnectionAnalyser();
    for (int i = 1; i <= 20; ++i)
        analyser.totalRateHistory.push ((float) i);
    // With the glove's own two streams and the overall rate this makes four data sets, one more
    // than there are colours, so the last must take the first colour again.
    analyser.addStream ("Extra", 10.0f);

    juce::String script;
    wizard->addConnectionQualityGraph (script);
    const auto overall = script.fromFirstOccurrenceOf ("label: \"Overall Rate\",\n            data: [", false, false)
                             .upToFirstOccurrenceOf ("]", false, false);
    // The second argument is a set of break characters, not one separator, so the space after a
    // comma produces an empty token that has to be removed before counting.
    auto values = juce::StringArray::fromTokens (overall, ", ", "");
    values.removeEmptyStrings();
    ASSERT_EQ (values.size(), 60);
    EXPECT_EQ (values[39], "0") << "20 ticks leave 40 leading zeros";
    EXPECT_EQ (values[40], "1");
    EXPECT_EQ (values[59], "20");

    juce::StringArray colours;
    for (auto& l : juce::StringArray::fromLines (script))
        if (l.trim().startsWith ("borderColor: \"rgb("))
            colours.add (l.fromFirstOccurrenceOf ("rgb(", false, false).upToFirstOccurrenceOf (")", false, false));
    EXPECT_EQ (colours.joinIntoString ("|"), rgb (16) + "|" + rgb (11) + "|" + rgb (19) + "|" + rgb (16));
    EXPECT_TRUE (script.contains ("label: \"Extra\""));
}

//==============================================================================
TEST_F (HealthReportTest, SavingAsksInTheReportFolderClosesTheWindowAndRemembersTheFolder)
{
    GloveHealthcheckComponent::setReportFolder (folder.get());
    // The report folder is static. A failed ASSERT returns from the test early, and this puts the
    // desktop folder back even then.
    const ScopeExit restore ([] { GloveHealthcheckComponent::setReportFolder (juce::File::getSpecialLocation (juce::File::userDesktopDirectory)); });

    auto openWizard = [&]
    {
        auto* window = openGloveHealthCheck (*glove);
        auto* wizard = dynamic_cast<GloveHealthcheckComponent*> (window->getContentComponent());
        fillResults (*wizard);
        // The safe pointer turns null when the window is deleted, which is how the tests see it
        // close. The wizard pointer is plain and may be used only while the window is open.
        return std::make_pair (juce::Component::SafePointer<juce::Component> (window), wizard);
    };

    // Cancelled: nothing written, the folder stays, the window closes.
    {
        auto [window, wizard] = openWizard();
        prompts.answerChooser (juce::File());
        // True means that the wizard is done, whether the report was written or the choice
        // cancelled. False, as in the last block, means that the window stays.
        EXPECT_TRUE (wizard->saveResults());
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        auto shown = prompts.shownOfKind ("saveChooser");
        ASSERT_EQ (shown.size(), 1u);
        EXPECT_EQ (shown[0].title, "Save Glove Health Check File");
        EXPECT_EQ (shown[0].text, "*.html");
        EXPECT_EQ (shown[0].folder.getParentDirectory(), folder.get());
        // The serial number SN/7 has lost its slash, which a file name cannot hold.
        EXPECT_TRUE (shown[0].folder.getFileName().startsWith ("Glove Health Check [SN7, Right] - "));
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 0);
        EXPECT_EQ (GloveHealthcheckComponent::getReportFolder(), folder.get());
    }

    // A folder that cannot be written is reported with its path; the second choice is written.
    const auto locked = folder / "gone";   // no such folder: nothing can be written there
    const auto good = folder / "reports";
    ASSERT_TRUE (good.createDirectory());
    {
        auto [window, wizard] = openWizard();
        prompts.clear();
        // The answers are used up in this order: the first file cannot be written, the question is
        // answered with OK, and a second chooser takes the file that can.
        prompts.answerChooser (locked.getChildFile ("r.html"));
        prompts.answerOkCancel (true);
        prompts.answerChooser (good.getChildFile ("first.html"));
        EXPECT_TRUE (wizard->saveResults());
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        auto questions = prompts.shownOfKind ("okCancel");
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_TRUE (questions[0].text.contains (locked.getChildFile ("r.html").getFullPathName()));
        EXPECT_EQ (prompts.shownOfKind ("saveChooser")[1].folder.getParentDirectory(), locked) << "the second choice starts there";
        EXPECT_TRUE (good.getChildFile ("first.html").existsAsFile());
        EXPECT_EQ (GloveHealthcheckComponent::getReportFolder(), good);
    }

    // Declining another choice keeps the window open with its results.
    {
        auto [window, wizard] = openWizard();
        prompts.clear();
        EXPECT_EQ (prompts.shownOfKind ("saveChooser").size(), 0u);
        prompts.answerChooser (locked.getChildFile ("r.html"));
        prompts.answerOkCancel (false);
        EXPECT_FALSE (wizard->saveResults());
        // Gives a close that was wrongly posted the time to happen before the window is checked.
        pump (200);
        EXPECT_NE (window, nullptr);
        EXPECT_EQ (prompts.shownOfKind ("saveChooser")[0].folder.getParentDirectory(), good) << "the next report opens in the first's folder";

        // The same wizard saves on a second attempt, so declining has lost none of what the report
        // needs.
        prompts.answerChooser (good.getChildFile ("second.html"));
        EXPECT_TRUE (wizard->saveResults());
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        EXPECT_TRUE (good.getChildFile ("second.html").existsAsFile());
    }

    // The slash and the colon are dropped from the serial number, and the time has a dot between
    // hours and minutes in place of a colon. Month 11 is December.
    EXPECT_EQ (GloveHealthcheckComponent::createReportFileName ("SN/42:x", "Left", juce::Time (2026, 11, 14, 20, 31, 0)),
               "Glove Health Check [SN42x, Left] - 2026 Dec 14 20.31.html");
}
