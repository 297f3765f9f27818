/*
 * Checks the button, vibration motor, self-test and save-results pages of the health check wizard
 * without a person at the screen. A test builds a wizard over the fixture's glove, fetches a page
 * by its key, then clicks its buttons or calls its handlers directly. Clicks and glove events take
 * effect through the message loop, so a test pumps until the expected state appears before it
 * reads anything else. Outcomes are read in two places: the page's own fields, and wizard.results,
 * which the pages fill and the save page draws on. The remaining tests cover the result rows'
 * layout and theme colours, and save snapshots for viewing.
 */
#include "HealthCheckTestSupport.h"

#include "gloves/PexaGlove.h"
#include "gloves/SensorModuleSupport.h"

#include "tools/analysis/healthcheck/ButtonTestComponent.h"
#include "tools/analysis/healthcheck/GloveSelfTestComponent.h"
#include "tools/analysis/healthcheck/SaveResultsComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <thread>

using namespace vorlet::test;
using namespace Healthcheck;

namespace
{
    // The caller has to pair Page with the key of that same page. The check is an EXPECT because
    // gtest's ASSERT macros need a function returning void; the key in its message tells which
    // page had another type.
    template <class Page>
    Page& pageOf (GloveHealthcheckComponent& wizard, int key)
    {
        auto* page = dynamic_cast<Page*> (wizard.getPage (key).get());
        EXPECT_NE (page, nullptr) << key;
        return *page;
    }

    // Compares addresses, so a page of the same type in another wizard does not count as shown.
    bool shows (GloveHealthcheckComponent& wizard, int key)
    {
        return wizard.getCurrentPage() == wizard.getPage (key).get();
    }

    // Joins each entry as key=value in the container's own iteration order; a comparison with a
    // fixed list therefore checks the order too.
    juce::StringArray storedResults (const GloveHealthcheckComponent& wizard)
    {
        juce::StringArray s;
        for (auto& [key, value] : wizard.results.selfTestResults)
            s.add (key + "=" + value);
        return s;
    }
}

//==============================================================================
TEST_F (HealthCheckTest, TheSelfTestAnswerIsReadIntoRowsOrAReason)
{
    // One answer and what the page makes of it. State 2 means rows were built and state 3 means a
    // reason is shown; failure is compared only for state 3, rows only for the others.
    struct Case
    {
        std::vector<std::string> lines;
        int state;
        const char* failure;
        std::vector<std::pair<bool, const char*>> rows;
    };

    // Brackets nested 100000 deep are balanced, but a parser that recurses once per bracket could
    // exhaust the stack. The page has to refuse this with the same text as for a plain "[]".
    const std::string deep = std::string (100000, '[') + std::string (100000, ']');
    // Only the exact text "Passed" passes: "passed" gives a failed row that still shows the word.
    // A number is shown as text, so 1 becomes "1"; a key that is absent gives "No Result", and an
    // unknown key such as "Other" gets no row. An "error" entry becomes the reason word for word,
    // trailing space included. The answer must be exactly one line: none, or two, gives "Could not
    // read test result", even when the first of the two is good.
    const Case cases[] = {
        { { R"({"test":{"Battery":"Passed","EEPROM":"Passed","Inertial":"Passed","Wireless":"Passed"}})" }, 2, "",
          { { true, "Passed" }, { true, "Passed" }, { true, "Passed" }, { true, "Passed" } } },
        { { R"({"test":{"Battery":"passed"}})" }, 2, "",
          { { false, "passed" }, { false, "No Result" }, { false, "No Result" }, { false, "No Result" } } },
        { { R"({"test":{"Battery":1,"Other":"x"}})" }, 2, "", { { false, "1" }, { false, "No Result" }, { false, "No Result" }, { false, "No Result" } } },
        { { R"({"test":{"error":"x"}})" }, 3, "x", {} },
        { { "{ \"test\": { \"error\": \"Glove was not connected \"}}" }, 3, "Glove was not connected ", {} },
        { {}, 3, "Could not read test result", {} },
        { { R"({"test":{"Battery":"Passed"}})", R"({"test":{}})" }, 3, "Could not read test result", {} },
        { { "[]" }, 3, "Test result was not formatted as expected", {} },
        { { "Passed" }, 3, "Test result was not formatted as expected", {} },
        { { deep }, 3, "Test result was not formatted as expected", {} },
        { { R"({"result":{}})" }, 3, "Could not find test result in response", {} },
        { { R"({"test":"Passed"})" }, 3, "Could not find test result in response", {} },
    };

    for (auto& c : cases)
    {
        // A fresh wizard per case, as the failure cases expect no stored results at all and would
        // otherwise see those of the case before.
        auto wizard = makeWizard();
        auto& page = pageOf<GloveSelfTestComponent> (*wizard, selfTestPage);
        page.setSize (852, 521);
        page.processSelfTestResponse (c.lines);
        const auto what = c.lines.empty() ? std::string ("no line") : c.lines[0].substr (0, 60);
        EXPECT_EQ (page.testState, c.state) << what;
        EXPECT_EQ (page.continueButton.isVisible(), true) << what;
        if (c.state == 3)
        {
            EXPECT_EQ (page.failureText.getText(), c.failure) << what;
            EXPECT_TRUE (page.failureHeading.isVisible());
            // A failed read must leave the report empty, not filled with "No Result" entries.
            EXPECT_TRUE (wizard->results.selfTestResults.empty()) << what;
            continue;
        }
        // ASSERT rather than EXPECT, because the loop below indexes four rows.
        ASSERT_EQ (page.resultRows.size(), 4) << what;
        for (int i = 0; i < 4; ++i)
        {
            // Rows follow the order of selfTestKeys, not the order of the keys in the answer.
            EXPECT_EQ (page.resultRows[i]->testName, selfTestKeys()[i]);
            EXPECT_EQ (page.resultRows[i]->passed, c.rows[(size_t) i].first) << what << " " << i;
            EXPECT_EQ (page.resultRows[i]->resultText, c.rows[(size_t) i].second) << what << " " << i;
            // The report stores the text, not the verdict, so a missing key is stored as "No
            // Result" too.
            EXPECT_EQ (wizard->results.selfTestResults[selfTestKeys()[i]], c.rows[(size_t) i].second);
            EXPECT_EQ (page.resultRows[i]->getWidth(), 280);
        }
    }
}

// The glove double keeps the page's callback in pendingSelfTest, which lets the test choose when,
// and on which thread, the answer comes. The second half destroys the wizard between question and
// answer.
TEST_F (HealthCheckTest, TheSelfTestAnswersOnAnotherThreadAndALateAnswerChangesNothing)
{
    auto wizard = makeWizard();
    auto& page = pageOf<GloveSelfTestComponent> (*wizard, selfTestPage);
    page.setSize (852, 521);
    page.performButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return glove->selfTestsRun == 1; }));
    // State 1 is the wait between the click and the answer: the notice is up and the perform
    // button is hidden, so the user cannot click it again.
    EXPECT_EQ (page.testState, 1);
    EXPECT_TRUE (page.runningNotice.isVisible());
    EXPECT_FALSE (page.performButton.isVisible());

    // The callback is copied into the thread and joined at once, so it has returned before the
    // loop is pumped. The page then reaches state 2 while this thread pumps.
    std::thread ([answer = glove->pendingSelfTest]
    {
        answer ({ R"({"test":{"Battery":"Passed","EEPROM":"Passed","Inertial":"Passed","Wireless":"Passed"}})" });
    }).join();
    ASSERT_TRUE (pumpUntil ([&] { return page.testState == 2; }));
    EXPECT_EQ (storedResults (*wizard), juce::StringArray ({ "Battery=Passed", "EEPROM=Passed", "Inertial=Passed", "Wireless=Passed" }));
    page.continueButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return shows (*wizard, saveResultsPage); }));

    // A second wizard closes before the glove answers.
    auto second = makeWizard();
    pageOf<GloveSelfTestComponent> (*second, selfTestPage).performSelfTest();
    // Copied before the wizard goes, so the callback outlives the page that made it.
    auto late = glove->pendingSelfTest;
    second.reset();
    std::thread ([late] { late ({ R"({"test":{"Battery":"Passed"}})" }); }).join();
    pump (200);   // the posted answer finds no page (ASan would see a use after free)
    // There is no value to compare; the test passes by getting here without a crash.
    SUCCEED();
}

//==============================================================================
TEST_F (HealthCheckTest, TheButtonCountsOnlyWhileItsPageShowsAndGivingUpWinsOverALatePress)
{
    // The button page exists and listens from the moment the wizard is built, but counts a press
    // only once it is armed, which happens when it is shown. Another page is put in front first to
    // tell the two apart.
    auto wizard = makeWizard();
    auto& page = pageOf<ButtonTestComponent> (*wizard, buttonPage);
    wizard->showPage (ledPage);
    pump (50);

    glove->buttonStateReceived (1);
    ASSERT_TRUE (pumpUntil ([&] { return page.indicator.getToggleState(); })) << "the indicator follows from the start";
    glove->buttonStateReceived (0);
    ASSERT_TRUE (pumpUntil ([&] { return ! page.indicator.getToggleState(); }));
    EXPECT_FALSE (page.pressSeen);
    EXPECT_FALSE (wizard->results.buttonPressDetected);

    wizard->showPage (buttonPage);
    // Arming follows showPage through the message loop, so a press sent before this wait could go
    // uncounted.
    ASSERT_TRUE (pumpUntil ([&] { return page.armed; }));
    // Called directly, without the glove, so that the test picks the qualifier name and value
    // itself.
    page.qualifierUpdate ("ButtonUp", 1);
    EXPECT_FALSE (page.pressSeen) << "only ButtonDown counts";
    page.qualifierUpdate ("ButtonDown", 0);   // a release counts as well
    EXPECT_TRUE (page.pressSeen);
    EXPECT_TRUE (wizard->results.buttonPressDetected);

    // Giving up after a counted press takes the detection back: buttonPressDetected goes from true
    // to false.
    page.noResponseButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return shows (*wizard, vibrationMotorPage); }));
    EXPECT_FALSE (wizard->results.buttonPressDetected);
    // 600 ms outlasts the half-second delay started by the press above. When that delayed change
    // fires, it must neither skip past the vibration page nor restore the detection.
    pump (600);   // the delayed change only lays the wizard out again
    EXPECT_TRUE (shows (*wizard, vibrationMotorPage));
    EXPECT_FALSE (wizard->results.buttonPressDetected);
    EXPECT_FALSE (page.armed);

    // A press on a shown page moves on half a second later.
    auto another = makeWizard();
    auto& second = pageOf<ButtonTestComponent> (*another, buttonPage);
    another->showPage (buttonPage);
    ASSERT_TRUE (pumpUntil ([&] { return second.armed; }));
    glove->buttonStateReceived (1);
    ASSERT_TRUE (pumpUntil ([&] { return second.pressSeen; }));
    // The press is already seen here, yet the page stays up for the rest of the delay.
    EXPECT_TRUE (shows (*another, buttonPage));
    ASSERT_TRUE (pumpUntil ([&] { return shows (*another, vibrationMotorPage); }, 3000));
    EXPECT_TRUE (another->results.buttonPressDetected);
}

// The next page depends on the test type and on whether the glove has a self test, not on yes or
// no; the answer itself only goes into the results.
TEST_F (HealthCheckTest, TheVibrationPagePulsesEverySecondAndTheAnswerChoosesTheNextPage)
{
    struct Case { int testType; bool selfTest; bool yes; int next; };
    // Type 1 with a self test leads to the self-test page for yes and for no alike. Type 1 without
    // one, and types 2 and 3 even with one, go straight to saving.
    const Case cases[] = { { 1, true, true, selfTestPage }, { 1, true, false, selfTestPage }, { 2, true, true, saveResultsPage },
                           { 1, false, true, saveResultsPage }, { 3, true, true, saveResultsPage } };

    for (auto& c : cases)
    {
        // Each wizard starts with type 1 and gets the case's type just before the answer. A page
        // that read the setting on construction would send the type 2 and 3 cases to the self test
        // and fail here.
        settings.values["GloveHealthCheckTestType"] = 1;
        glove->selfTest = c.selfTest;
        auto wizard = makeWizard();
        auto& page = pageOf<VibrationMotorTestComponent> (*wizard, vibrationMotorPage);
        page.setSize (852, 521);
        EXPECT_FALSE (page.question.isVisible());
        EXPECT_FALSE (page.yesButton.isVisible());
        EXPECT_TRUE (page.beginTestButton.isVisible());

        // Drops calls logged before the click, so the list below holds the test's own pulses.
        glove->clearCalls();
        page.beginTestButton.triggerClick();
        // 20 ms is far below the 1000 ms interval, so the single call seen is the immediate pulse
        // and not a timer tick.
        pump (20);
        EXPECT_EQ (glove->getCalls(), juce::StringArray ({ "vibrate 14" })) << "one pulse at once";
        EXPECT_TRUE (page.isTimerRunning());
        EXPECT_EQ (page.getTimerInterval(), 1000);
        // The timer is stopped and its callback run by hand, which makes the count exact without
        // waiting: one pulse from the click and two from the ticks give 3.
        page.stopTimer();
        page.timerCallback();
        page.timerCallback();
        EXPECT_EQ (glove->getCalls().size(), 3);
        EXPECT_TRUE (page.question.isVisible());
        EXPECT_FALSE (page.beginTestButton.isVisible());
        // The two buttons sit in a 400 wide block centred on the page: (852 - 400) / 2 = 226, so
        // No starts at 276 and Yes at 476.
        EXPECT_EQ (page.noButton.getX(), (852 - 400) / 2 + 50);
        EXPECT_EQ (page.yesButton.getX(), (852 - 400) / 2 + 250);

        settings.values["GloveHealthCheckTestType"] = c.testType;   // read at the answer
        (c.yes ? page.yesButton : page.noButton).triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return shows (*wizard, c.next); })) << c.testType << c.selfTest;
        EXPECT_EQ (wizard->results.vibrationMotorDetected, c.yes);
        EXPECT_FALSE (page.isTimerRunning());
    }
}

//==============================================================================
TEST_F (HealthCheckTest, TheSavePageReadsTheVersionsWhenShownAndConfirmsThemAgainstTheModel)
{
    glove->expected = { "v1.5.1", "v1.3.2", "v1.0.3", "1610.2.8.1.0.20" };
    // The two lists differ in order: here the firmware version comes before the hardware version,
    // while the expected list starts with the hardware, as the rows do. Swapping them would make
    // rows 0 and 1 fail.
    glove->info = { "Glove", "SN", "v1.3.2", "v1.5.1", "v1.0.3", "1610.2.8.1.0.20", "g", "Left" };

    auto wizard = makeWizard();
    auto& page = pageOf<SaveResultsComponent> (*wizard, saveResultsPage);
    EXPECT_EQ (page.propertyRows[0]->valueLabel.getText(), "") << "empty until shown";
    wizard->showPage (saveResultsPage);
    ASSERT_TRUE (pumpUntil ([&] { return page.propertyRows[0]->valueLabel.getText() == "v1.5.1"; }));
    EXPECT_EQ (page.propertyRows[3]->valueLabel.getText(), "1610.2.8.1.0.20");
    EXPECT_EQ (wizard->results.gloveInfo.name, "Glove");
    EXPECT_EQ (page.propertyRows[2]->nameLabel.getText(), "Bootloader Version:");

    page.confirmLatestHardware();
    for (auto& [key, row] : page.propertyRows)
    {
        EXPECT_TRUE (row->okIcon.isVisible()) << key;
        EXPECT_FALSE (row->errorIcon.isVisible()) << key;
        EXPECT_FALSE (row->errorLabel.isVisible()) << key;
    }

    // A case difference fails; pressing twice looks the same; a row that passes again hides its cross.
    wizard->results.gloveInfo.firmwareVersion = "V1.3.2";
    // The click is handled through the message loop, hence the short pump on each pass.
    for (int press = 0; press < 2; ++press)
    {
        page.confirmHardwareButton.triggerClick();
        pump (20);
        EXPECT_TRUE (page.propertyRows[1]->errorIcon.isVisible());
        EXPECT_FALSE (page.propertyRows[1]->okIcon.isVisible());
        EXPECT_EQ (page.propertyRows[1]->errorLabel.getText(), "Expected version v1.3.2");
        EXPECT_TRUE (page.propertyRows[0]->okIcon.isVisible());
    }
    wizard->results.gloveInfo.firmwareVersion = "v1.3.2";
    page.confirmLatestHardware();
    EXPECT_FALSE (page.propertyRows[1]->errorIcon.isVisible());
    EXPECT_FALSE (page.propertyRows[1]->errorLabel.isVisible());
    EXPECT_TRUE (page.propertyRows[1]->okIcon.isVisible());

    // The page's column: both buttons at x 385 on a page 900 wide.
    page.setSize (900, 600);
    // Centred across the page: (900 - 130) / 2 = 385. The rows below keep a margin of 20 on both
    // sides, which leaves 860.
    EXPECT_EQ (page.confirmHardwareButton.getBounds(), juce::Rectangle<int> (385, 348, 130, 30));
    EXPECT_EQ (page.saveResultsButton.getBounds(), juce::Rectangle<int> (385, 468, 130, 30));
    EXPECT_EQ (page.propertyRows[0]->getBounds(), juce::Rectangle<int> (20, 178, 860, 30));
    page.setSize (900, 400);
    // On a page 400 high the button's centre lies at 385 + 15 = 400, the bottom edge, so its lower
    // half falls outside. It keeps its full height of 30 rather than shrinking.
    EXPECT_EQ (page.saveResultsButton.getBounds(), juce::Rectangle<int> (385, 385, 130, 30)) << "centred on a slice cut short";

    // A glove without versions keeps empty rows while the results are refreshed.
    glove->reportsVersions = false;
    auto other = makeWizard();
    auto& empty = pageOf<SaveResultsComponent> (*other, saveResultsPage);
    other->showPage (saveResultsPage);
    // The rows stay empty here and cannot signal that the page has been read, so the wait is on
    // the name in the results.
    ASSERT_TRUE (pumpUntil ([&] { return other->results.gloveInfo.name == "Glove"; }));
    for (auto& [key, row] : empty.propertyRows)
        EXPECT_EQ (row->valueLabel.getText(), "");
    // Now both the reported and the expected versions are empty. The two do not count as a match:
    // the row still gets an error text, with "undefined" in place of the version.
    glove->expected = {};
    empty.confirmLatestHardware();
    EXPECT_EQ (empty.propertyRows[0]->errorLabel.getText(), "Expected version undefined");
}

// Uses a real PexaGlove, whose versions arrive as replies from a fake module, at three stages: not
// connected, connected with one reply held back, and after the page has asked again.
TEST_F (HealthCheckTest, TheSavePageSaysUnknownForVersionsNotArrivedAndShowsTheRepliesWhenTheyCome)
{
    AnnouncementPortForTest announcements;
    juce::ValueTree node ("DEVICE");
    node.setProperty ("DeviceType", "PexaGloveV2Device", nullptr);
    node.setProperty ("Hand", 0, nullptr);
    node.setProperty ("SerialNumber", "PG-0077", nullptr);
    node.setProperty ("VantorConnectionType", 1, nullptr);
    auto pexa = std::make_shared<PexaGlove> (node);
    manager->addCreatedDevice (pexa);
    ASSERT_TRUE (waitForDeviceJobs());

    // Joins the four values into one text, so a single comparison covers all rows and a failure
    // prints them together.
    auto rows = [] (SaveResultsComponent& page)
    {
        juce::StringArray texts;
        for (auto& [key, row] : page.propertyRows)
            texts.add (row->valueLabel.getText());
        return texts.joinIntoString (" | ");
    };

    // Not connected: nothing can arrive.
    {
        GloveHealthcheckComponent wizard (*pexa);
        auto& page = pageOf<SaveResultsComponent> (wizard, saveResultsPage);
        wizard.showPage (saveResultsPage);
        ASSERT_TRUE (pumpUntil ([&] { return page.propertyRows[0]->valueLabel.getText().isNotEmpty(); }));
        EXPECT_EQ (rows (page), "Unknown | Unknown | Unknown | Unknown");
    }

    // The module answers two versions, the firmware's only once the page asks.
    AnnouncedUdpModule module ("Pexa Glove Left", "PG-0077", announcements.port);
    module.module.setResponse ("hardware_version", R"({"hardware_version":"v1.5.1"})");
    module.module.setResponse ("firmware_version", R"({"firmware_version":"v1.3.2"})");
    // The module drops the next 1000 firmware questions, which covers those sent on connecting.
    // Once this is set back to 0 below, a new question gets its reply.
    module.module.ignoreFirst ("firmware_version", 1000);
    pexa->connect (true);
    ASSERT_TRUE (pumpUntil ([&] { return pexa->getDeviceVersions (false).hardwareVersion == "v1.5.1"; }, 20000))
        << "the versions asked for on connecting";
    EXPECT_EQ (pexa->getDeviceVersions (false).firmwareVersion, "Unknown") << "never answered";
    module.module.ignoreFirst ("firmware_version", 0);

    GloveHealthcheckComponent wizard (*pexa);
    auto& page = pageOf<SaveResultsComponent> (wizard, saveResultsPage);
    wizard.showPage (saveResultsPage);
    ASSERT_TRUE (pumpUntil ([&] { return page.propertyRows[1]->valueLabel.getText() == "v1.3.2"; }, 20000))
        << "the reply to the page's question: " << rows (page);
    // The module has no response set for the last two versions, so they stay "Unknown" beside the
    // two that arrived.
    EXPECT_EQ (rows (page), "v1.5.1 | v1.3.2 | Unknown | Unknown");
    EXPECT_EQ (wizard.results.gloveInfo.firmwareVersion, "v1.3.2") << "the report gets what arrived";

    // Taken out of the manager while the module and the announcement port still exist; both are
    // locals that go when the test returns.
    manager->destroyDevice (pexa->getUniqueId());
}

TEST (HealthCheckPropertyRow, TheNameTakesTheLeftHalfAndANarrowRowLosesTheMessageFirst)
{
    // The expected bounds of the row's four parts, from left to right, for one row size.
    struct Case { int width, height; juce::Rectangle<int> name, value, icon, message; };
    // At 600 wide the half is 300: the name ends 10 before it and the value starts 10 after it.
    // The value takes 110, then come a gap of 10, the icon with 30, another gap of 10 and the
    // message with the last 130. At 300 the value ends at 270, so the icon gets 20 of its 30 and
    // the message nothing. At 16 the half is 8, less than the gap of 10, so all widths are 0 and
    // the parts after the name sit at the right edge.
    const Case cases[] = {
        { 600, 30, { 0, 0, 290, 30 }, { 310, 0, 110, 30 }, { 430, 0, 30, 30 }, { 470, 0, 130, 30 } },
        { 300, 30, { 0, 0, 140, 30 }, { 160, 0, 110, 30 }, { 280, 0, 20, 30 }, { 300, 0, 0, 30 } },
        { 16, 30, { 0, 0, 0, 30 }, { 16, 0, 0, 30 }, { 16, 0, 0, 30 }, { 16, 0, 0, 30 } },
    };

    for (auto& c : cases)
    {
        GlovePropertyComponent row ("Wi-Fi Firmware:");
        row.setError ("Expected version 1610.2.8.1.0.20");
        row.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (row.nameLabel.getBounds(), c.name) << c.width;
        EXPECT_EQ (row.valueLabel.getBounds().withX (row.valueLabel.getX()), c.value) << c.width;
        EXPECT_EQ (row.errorIcon.getBounds(), c.icon) << c.width;
        EXPECT_EQ (row.errorLabel.getBounds(), c.message) << c.width;
    }
}

// Samples one pixel on the ring of the icon, at half height, instead of comparing whole images. In
// a 600 wide row the icon starts at x 430, so x 433 is just inside its left edge.
TEST_F (HealthCheckTest, TicksAndCrossesShowInTheirThemeColoursOnBothRowKinds)
{
    for (int theme : { 0, 1 })
    {
        GlovePropertyComponent row ("Wrist PCB Version:");
        row.setValue ("v1.5.1");
        // An empty message turns the row to its tick; a text turns the same row to the cross.
        row.setError ({});
        auto image = renderSnapshot (row, 600, 30, theme);
        EXPECT_EQ (image.getPixelAt (433, 15), getThemeColour (44)) << "tick ring";
        row.setError ("Expected version v1.5.2");
        image = renderSnapshot (row, 600, 30, theme);
        EXPECT_EQ (image.getPixelAt (433, 15), getThemeColour (43)) << "cross ring";

        SelfTestResultComponent passed (true, "Battery", "Passed"), failed (false, "EEPROM", "Fault");
        image = renderSnapshot (passed, 280, 40, theme);
        EXPECT_EQ (image.getPixelAt (4, 20), getThemeColour (44));
        image = renderSnapshot (failed, 280, 40, theme);
        EXPECT_EQ (image.getPixelAt (4, 20), getThemeColour (43));
    }
}

// The same row lives through all the switches. Going to each theme twice catches a colour that is
// set once, on construction or on the first change, and then kept.
TEST_F (HealthCheckTest, TheErrorTextFollowsEveryThemeSwitch)
{
    ScopedVorletLook look (0);
    GlovePropertyComponent row ("Wrist PCB Version:");
    row.setError ("Expected version v1.5.2");

    // The look starts in theme 0, so beginning with 1 makes each step a real change.
    for (int theme : { 1, 0, 1, 0 })
    {
        look.setTheme (theme);
        repaintComponentTree (&row);
        EXPECT_EQ (row.errorLabel.findColour (juce::Label::textColourId), theme == 1 ? getThemeColour (41) : getThemeColour (42))
            << theme;
    }
}

// Makes no checks of its own; it saves one picture per page and theme, for a person to look at.
TEST_F (HealthCheckTest, PagesThreeToSixAsAUserSeesThem)
{
    // The bootloader version is v1.0.2 against an expected v1.0.3, so the save page's picture
    // shows one cross among ticks.
    glove->info = { "Glove", "SN", "v1.3.2", "v1.5.1", "v1.0.2", "1610.2.8.1.0.20", "g", "Left" };
    glove->expected = { "v1.5.1", "v1.3.2", "v1.0.3", "1610.2.8.1.0.20" };
    for (int theme : { 0, 1 })
    {
        const juce::String suffix = theme == 1 ? "-light" : "-dark";
        auto wizard = makeWizard();
        wizard->showPage (buttonPage);
        pump (400);
        saveSnapshot (renderSnapshot (*wizard, 900, 600, theme), "healthcheck-button" + suffix);
        wizard->showPage (vibrationMotorPage);
        // Started directly so that the picture shows the question and its two answers, which are
        // hidden before the test begins.
        pageOf<VibrationMotorTestComponent> (*wizard, vibrationMotorPage).beginTest();
        pump (400);
        saveSnapshot (renderSnapshot (*wizard, 900, 600, theme), "healthcheck-vibration" + suffix);
        wizard->showPage (selfTestPage);
        // "Low signal" is not "Passed", so this picture has one failed row among three passed
        // ones.
        pageOf<GloveSelfTestComponent> (*wizard, selfTestPage)
            .processSelfTestResponse ({ R"({"test":{"Battery":"Passed","EEPROM":"Passed","Inertial":"Low signal","Wireless":"Passed"}})" });
        pump (400);
        saveSnapshot (renderSnapshot (*wizard, 900, 600, theme), "healthcheck-selftest" + suffix);
        wizard->showPage (saveResultsPage);
        // The page reads the versions after it is shown, so this pump has to come before the
        // confirmation that compares them.
        pump (400);
        pageOf<SaveResultsComponent> (*wizard, saveResultsPage).confirmLatestHardware();
        saveSnapshot (renderSnapshot (*wizard, 900, 600, theme), "healthcheck-save" + suffix);
    }
}
