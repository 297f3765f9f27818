/*
 * Walks the health-check wizard through its begin, flex sensor and LED pages, and tests the graph,
 * the range indicator and the colour shuffle on their own. Clicks and glove values arrive
 * asynchronously, so the tests pump the message loop until a state is reached instead of checking
 * straight after the cause. The pages leave their answers in wizard.results, where the tests read
 * them, while the tester's name and test type pass from one wizard to the next through the
 * settings map. The last test works the real window with xdotool.
 */
#include "HealthCheckTestSupport.h"

#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "tools/analysis/healthcheck/BeginComponent.h"
#include "tools/analysis/healthcheck/GloveAnalysisComponent.h"
#include "tools/analysis/healthcheck/LEDTestComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace vorlet::test;
using Healthcheck::LEDTestComponent;

namespace
{
    // Fetches a page as its concrete type, so that tests can reach its controls. The reference may
    // be used only while the wizard lives.
    template <class Page>
    Page& pageOf (GloveHealthcheckComponent& wizard, int key)
    {
        auto* page = dynamic_cast<Page*> (wizard.getPage (key).get());
        EXPECT_NE (page, nullptr) << key;
        return *page;
    }

    // A page counts as shown as soon as it is the wizard's current one. The slide to it may still
    // be running, which is why some tests pump for another 400 ms.
    bool shows (GloveHealthcheckComponent& wizard, int key)
    {
        return wizard.getCurrentPage() == wizard.getPage (key).get();
    }
}

//==============================================================================
TEST (HealthCheckFlexStorage, TheRingKeepsTheLast1000ValuesOldestFirstAndRangesNeverGoBelowZero)
{
    SensorGraph graph ("Little");
    for (int i = 1; i <= 250; ++i)
        graph.addValue ((float) i);
    auto stored = graph.getSamplesOldestFirst();
    ASSERT_EQ (stored.size(), 1000u);
    // The ring starts out full of zeros and keeps its size, so 250 values leave 1000 - 250 = 750
    // zeros in front of them.
    EXPECT_TRUE (std::all_of (stored.begin(), stored.begin() + 750, [] (float v) { return v == 0.0f; }));
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ (stored[(size_t) (750 + i)], (float) (i + 1));

    SensorGraph full ("Thumb");
    for (int i = 1; i <= 1200; ++i)
        full.addValue ((float) i);
    stored = full.getSamplesOldestFirst();
    // 1200 values overwrite the oldest 200, so the first one left is 201 and the last is 1200.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (stored[(size_t) i], (float) (201 + i));

    SensorRangeIndicator indicator (juce::Colours::red);
    // A minimum above the maximum stands for "nothing received yet". The difference would be 0 - 1
    // = -1, which getRange() raises to 0.
    EXPECT_EQ (indicator.minimum, 1.0f);
    EXPECT_EQ (indicator.maximum, 0.0f);
    EXPECT_EQ (indicator.getRange(), 0.0f) << "nothing received: a negative range stores 0";
    indicator.addValue (0.5f);
    EXPECT_EQ (indicator.getRange(), 0.0f) << "the first value sets both ends";
    indicator.addValue (0.2f);
    indicator.addValue (1.3f);
    // The ends are now 0.2 and 1.3; limiting the upper one to 1 would give 0.8.
    EXPECT_FLOAT_EQ (indicator.getRange(), 1.1f) << "values outside 0..1 are kept";

    indicator.setBounds (0, 0, 40, 60);
    // A double click takes the indicator back to its starting state, so the next value, 0.7,
    // becomes both ends instead of falling between the old 0.2 and 1.3.
    indicator.mouseDoubleClick (mouseEventAt (indicator, { 20, 30 }));
    EXPECT_EQ (indicator.getRange(), 0.0f);
    indicator.addValue (0.7f);
    EXPECT_EQ (indicator.minimum, 0.7f);
    EXPECT_EQ (indicator.maximum, 0.7f);
}

TEST_F (HealthCheckTest, ValuesQueuedBeforeTheStartShowAtOnceAndTheTimerMovesOnAfterExactly60Ticks)
{
    auto wizard = makeWizard();
    auto& analysis = pageOf<GloveAnalysisComponent> (*wizard, Healthcheck::flexSensorPage);

    // While the begin page shows, the glove reports; nothing is drawn yet.
    for (int i = 0; i < 5; ++i)
        sendFlex (0.1f * (float) i);
    ASSERT_TRUE (waitForDeviceJobs());
    // Leaves time for drawing to happen if the hidden page wrongly did any. The five values must
    // wait in a queue until the page starts.
    pump (150);
    EXPECT_EQ (analysis.graphs[0]->writeIndex, 0);

    auto& begin = pageOf<Healthcheck::BeginComponent> (*wizard, Healthcheck::beginPage);
    begin.beginWithTimerButton.triggerClick();
    pump (20);   // the click is delivered asynchronously
    ASSERT_TRUE (pumpUntil ([&] { return analysis.graphs[0]->writeIndex == 5; }, 3000)) << "the backlog at once";
    EXPECT_TRUE (shows (*wizard, Healthcheck::flexSensorPage));
    // The packets start at 0.0, 0.1, 0.2, 0.3 and 0.4, and sendFlex() adds 0.01 per sensor index.
    // The offset cancels out in a range, 0.4 - 0.0, but shows in a maximum: sensor 7 reaches 0.4 +
    // 0.07 = 0.47.
    EXPECT_FLOAT_EQ (analysis.indicators[0]->getRange(), 0.4f);
    EXPECT_FLOAT_EQ (analysis.indicators[7]->maximum, 0.47f);
    EXPECT_FALSE (analysis.nextButton.isVisible()) << "with the timer there is no Next";

    analysis.stopTimer();   // the test drives the ticks
    // On a loaded machine the page's own timer may have ticked before it was stopped.
    const int alreadyTicked = juce::roundToInt (analysis.progress * 60.0);
    // At least one tick must be left, because the last one is what stores the results and changes
    // the page.
    ASSERT_LT (alreadyTicked, 60);
    for (int k = alreadyTicked + 1; k < 60; ++k)
    {
        analysis.timerCallback();
        ASSERT_DOUBLE_EQ (analysis.progress, k / 60.0);
        ASSERT_TRUE (shows (*wizard, Healthcheck::flexSensorPage)) << k;
    }
    // After 59 ticks nothing has been stored; the results are filled in by the 60th.
    EXPECT_TRUE (wizard->results.flexSensorSamples[0].empty());

    analysis.timerCallback();
    EXPECT_DOUBLE_EQ (analysis.progress, 1.0);
    EXPECT_TRUE (shows (*wizard, Healthcheck::ledPage));
    ASSERT_EQ (wizard->results.flexSensorSamples[3].size(), 1000u);
    // Five values fill places 995 to 999, newest last, so 999 holds 0.4 + 0.03 = 0.43 and 994 is
    // still one of the ring's first zeros.
    EXPECT_FLOAT_EQ (wizard->results.flexSensorSamples[3][999], 0.43f);
    EXPECT_EQ (wizard->results.flexSensorSamples[3][994], 0.0f);
    EXPECT_FLOAT_EQ (wizard->results.flexSensorRanges[3], 0.4f);
}

TEST_F (HealthCheckTest, WithoutTheTimerNextStoresAndMovesOnAndADoubleClickOutsideTheGraphsMovesOnWithoutStoring)
{
    {
        auto wizard = makeWizard();
        auto& analysis = pageOf<GloveAnalysisComponent> (*wizard, Healthcheck::flexSensorPage);
        // Calling begin() directly avoids the asynchronous click of the button. False means
        // without the timer, which leaves Next as the way on.
        pageOf<Healthcheck::BeginComponent> (*wizard, 0).begin (false);
        EXPECT_TRUE (analysis.nextButton.isVisible());
        EXPECT_EQ (analysis.nextButton.getWidth(), 60);
        EXPECT_EQ (analysis.nextButton.getRight(), analysis.getWidth() - 10);

        sendFlex (0.25f);
        sendFlex (0.75f);
        ASSERT_TRUE (pumpUntil ([&] { return analysis.graphs[1]->writeIndex == 2; }));
        analysis.nextButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return shows (*wizard, Healthcheck::ledPage); }));
        EXPECT_EQ (wizard->results.flexSensorSamples[1].size(), 1000u);
        // Two values take places 998 and 999. For sensor 1 they are 0.26 and 0.76, hence the last
        // value and the range of 0.5.
        EXPECT_EQ (wizard->results.flexSensorSamples[1][997], 0.0f);
        EXPECT_FLOAT_EQ (wizard->results.flexSensorSamples[1][999], 0.76f);
        EXPECT_FLOAT_EQ (wizard->results.flexSensorRanges[1], 0.5f);
    }

    auto wizard = makeWizard();
    auto& analysis = pageOf<GloveAnalysisComponent> (*wizard, Healthcheck::flexSensorPage);
    pageOf<Healthcheck::BeginComponent> (*wizard, 0).begin (false);
    pump (400);   // the slide ends
    sendFlex (0.5f);
    ASSERT_TRUE (pumpUntil ([&] { return analysis.graphs[0]->writeIndex == 1; }));

    // A graph enlarges; a double click anywhere in the graph area restores all eight.
    auto& third = *analysis.graphs[2];
    // The event goes to the page, not to the graph, and carries the page's coordinates, in which
    // getBounds() gives the graph's place.
    analysis.mouseDoubleClick (mouseEventAt (analysis, third.getBounds().getCentre()));
    EXPECT_EQ (analysis.enlargedGraph.get(), &third);
    EXPECT_FALSE (analysis.graphs[0]->isVisible());
    EXPECT_EQ (third.getY(), analysis.graphs[0]->getY());
    // The enlarged graph is at least as tall as the whole column of indicators, from the top of
    // the first to the bottom of the last.
    EXPECT_GE (third.getHeight(), analysis.indicators[7]->getBottom() - analysis.indicators[0]->getY());
    analysis.mouseDoubleClick (mouseEventAt (analysis, third.getBounds().getCentre()));
    EXPECT_EQ (analysis.enlargedGraph, nullptr);
    EXPECT_TRUE (analysis.graphs[0]->isVisible());
    EXPECT_TRUE (shows (*wizard, Healthcheck::flexSensorPage));

    // Outside every graph: page 2 at once, nothing stored.
    analysis.mouseDoubleClick (mouseEventAt (analysis, { analysis.getWidth() - 20, analysis.graphs[0]->getY() + 5 }));
    EXPECT_TRUE (shows (*wizard, Healthcheck::ledPage));
    for (int i = 0; i < GloveIds::numFlexSensors; ++i)
    {
        // The samples are the telling check: storing would have left 1000 of them, while the range
        // of a single value is 0 whether it is stored or not.
        EXPECT_TRUE (wizard->results.flexSensorSamples[(size_t) i].empty());
        EXPECT_EQ (wizard->results.flexSensorRanges[(size_t) i], 0.0f);
    }
}

//==============================================================================
TEST (HealthCheckLedOrder, EverySequenceIsAPermutationAndEachColourTakesEachPlaceAboutEquallyOften)
{
    const auto colours = LEDTestComponent::makeTestColours();
    ASSERT_EQ (colours.size(), 6u);
    constexpr int runs = 60000;
    int counts[6][6] = {};
    std::set<std::vector<juce::uint32>> orders;

    // The fixed seed makes the counts the same on each run with the same library, so the limit
    // below does not fail by chance.
    std::mt19937 random (1234);
    for (int run = 0; run < runs; ++run)
    {
        auto sequence = LEDTestComponent::shuffle (colours, random);
        ASSERT_TRUE (std::is_permutation (sequence.begin(), sequence.end(), colours.begin()));
        std::vector<juce::uint32> order;
        for (size_t place = 0; place < 6; ++place)
        {
            // The colour's index in the unshuffled list picks the row and its place in the
            // sequence the column, so a fair shuffle fills the cells evenly.
            const auto colour = (size_t) (std::find (colours.begin(), colours.end(), sequence[place]) - colours.begin());
            ++counts[colour][place];
            order.push_back (sequence[place].getARGB());
        }
        orders.insert (order);
    }

    // 36 cells, 25 degrees of freedom; 70 lies far above the 0.1 % quantile (52.6).
    const double expected = runs / 6.0;
    // Each cell expects 60000 / 6 = 10000, so a count of 10100 adds 100 * 100 / 10000 = 1. The
    // rows and columns have fixed sums of 60000, which leaves (6 - 1) * (6 - 1) = 25 cells free to
    // vary.
    double chiSquare = 0.0;
    for (auto& row : counts)
        for (int count : row)
            chiSquare += (count - expected) * (count - expected) / expected;
    EXPECT_LT (chiSquare, 70.0);
    // There are 6! = 720 orders, and each is expected about 83 times in 60000 runs, so a missing
    // one points to the shuffle and not to chance.
    EXPECT_EQ (orders.size(), 720u) << "every order occurs";
}

TEST_F (HealthCheckTest, TheLedShowsEachColourInTurnRecordsTheAnswersGoesBlackAndMovesOnASecondLater)
{
    // The seed is used while the wizard is being built. It can therefore be cleared right after,
    // which keeps it out of wizards built later.
    LEDTestComponent::setSeedForTesting (42u);
    auto wizard = makeWizard();
    LEDTestComponent::setSeedForTesting (std::nullopt);
    auto& led = pageOf<LEDTestComponent> (*wizard, Healthcheck::ledPage);
    const auto sequence = led.colourSequence;
    EXPECT_TRUE (ledCalls().isEmpty()) << "nothing is sent before the page shows";

    wizard->showPage (Healthcheck::ledPage);
    ASSERT_TRUE (pumpUntil ([&] { return ledCalls().size() == 1; }));
    EXPECT_EQ (ledCalls()[0], sequence[0].toDisplayString (true));

    // Right, "No Colour", right, "Other Colour", a wrong test colour, right.
    const juce::Colour answers[] = { sequence[0], juce::Colour (0xFF000000), sequence[2],
                                     juce::Colour (0xFF808080), sequence[0], sequence[5] };
    for (int step = 0; step < 6; ++step)
    {
        // Calling the handler directly keeps the steps in order without pumping. An answer is
        // compared with the colour lit at that step, so sequence[0] is right in step 0 and wrong
        // in step 4, although it is one of the test colours.
        led.processColourButtonClick (answers[step]);
        EXPECT_DOUBLE_EQ (led.progress, (step + 1) / 6.0);
    }
    // Taken before the loop is pumped again, so the wait measured below starts at the last answer.
    const auto answered = juce::Time::getMillisecondCounter();
    const int expectedStates[] = { 1, 0, 1, 0, 0, 1 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (led.resultDots[i]->answerState, expectedStates[i]) << i;

    juce::StringArray expectedLeds;
    // Showing the page sends the first colour, the first five answers each send the next one, and
    // the sixth sends black: seven calls in all.
    for (auto& c : sequence)
        expectedLeds.add (c.toDisplayString (true));
    expectedLeds.add ("FF000000");
    EXPECT_EQ (ledCalls(), expectedLeds) << "each colour in turn, then black";
    EXPECT_EQ (glove->getLedColour(), 0xFF000000u) << "recorded as the device's colour too";

    EXPECT_EQ (wizard->results.expectedLedColours, sequence);
    EXPECT_EQ (wizard->results.observedLedColours, std::vector<juce::Colour> (std::begin (answers), std::end (answers)));

    // A seventh click is ignored.
    led.otherColourButton.triggerClick();
    pump (50);
    EXPECT_EQ (wizard->results.observedLedColours.size(), 6u);
    EXPECT_EQ (led.pickedColours.size(), 6u);

    // The page moves on a second after the last answer. The framework's timer thread may
    // fire a newly started timer a few hundred milliseconds early (it counts from its own
    // last wake-up, which a busy message thread delays): the delay is seen, not its end.
    juce::uint32 movedAfter = 0;
    ASSERT_TRUE (pumpUntil ([&]
    {
        // Updated on each poll, so it ends up as the time of the poll that first saw the new page.
        // Unsigned subtraction stays right even if the 32-bit millisecond count wraps round in
        // between.
        movedAfter = juce::Time::getMillisecondCounter() - answered;
        return shows (*wizard, Healthcheck::buttonPage);
    }, 5000));
    EXPECT_GE (movedAfter, 500u) << "not at once";
}

TEST_F (HealthCheckTest, AWizardClosedInTheSecondAfterTheLastAnswerChangesNoPage)
{
    auto wizard = makeWizard();
    auto& led = pageOf<LEDTestComponent> (*wizard, Healthcheck::ledPage);
    wizard->showPage (Healthcheck::ledPage);
    pump (50);
    for (int i = 0; i < 6; ++i)
        led.noColourButton.triggerClick();
    // The six clicks were posted and are handled one after another in the pump, so the test has to
    // wait for the last of them.
    ASSERT_TRUE (pumpUntil ([&] { return led.currentStep == 6; }));
    // "No Colour" is recorded as black. That is not one of the colours shown, so none of the six
    // dots counts as right.
    EXPECT_EQ (wizard->results.observedLedColours, std::vector<juce::Colour> (6, juce::Colour (0xFF000000)));
    for (auto* dot : led.resultDots)
        EXPECT_EQ (dot->answerState, 0);

    // The page change is still pending here, as it comes about a second after the last answer.
    wizard.reset();
    // 1300 ms outlasts that second, so a timer that had survived the wizard would fire within the
    // pump.
    pump (1300);   // the pending change finds no page (ASan would see a use after free)
    SUCCEED();
}

//==============================================================================
TEST_F (HealthCheckTest, TheBeginPageStoresTheNameOnEveryKeystrokeAndTheTypeAtOnce)
{
    // Must be set before the wizard is built, because the begin page takes its first values from
    // the settings.
    settings.values["GloveHealthCheckTestType"] = 3;
    {
        auto wizard = makeWizard();
        auto& begin = pageOf<Healthcheck::BeginComponent> (*wizard, 0);
        EXPECT_EQ (begin.testerNameBox.getText(), "");
        EXPECT_EQ (begin.testTypeBox.getSelectedId(), 0) << "a stored 3 selects nothing";
        EXPECT_EQ (begin.introduction.getText(), Healthcheck::BeginComponent::introductionText());

        // Offscreen the editor may close between keys (no focus): it is opened again for each.
        juce::String typed;
        for (auto letter : { "A", "d", "a" })
        {
            begin.testerNameBox.showEditor();
            auto* editor = begin.testerNameBox.getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            // A freshly opened editor can have its text selected. Moving the caret to the end
            // makes the letter follow the earlier ones instead of replacing them.
            editor->moveCaretToEnd();
            editor->insertTextAtCaret (letter);
            typed << letter;
            // The editor posts its change notice, so the setting is written only once the loop has
            // run.
            pump (30);
            EXPECT_EQ (settings.values["HalvoGloveHealthCheckTesterName"].toString(), typed) << "written on every keystroke";
        }

        begin.testTypeBox.setSelectedId (2);
        pump (30);
        EXPECT_EQ ((int) settings.values["GloveHealthCheckTestType"], 2);

        begin.beginWithoutTimerButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return shows (*wizard, Healthcheck::flexSensorPage); }));
        // The settings follow the keys as they are typed; the results are checked once the test
        // has begun.
        EXPECT_EQ (wizard->results.testerName, "Ada");
        EXPECT_FALSE (pageOf<GloveAnalysisComponent> (*wizard, 1).withTimer);
    }

    // The first wizard is gone by now, so the name and the type can reach this one only through
    // the settings map.
    auto second = makeWizard();
    auto& begin = pageOf<Healthcheck::BeginComponent> (*second, 0);
    EXPECT_EQ (begin.testerNameBox.getText(), "Ada");
    EXPECT_EQ (begin.testTypeBox.getSelectedId(), 2);

    // Clearing the name stores "" and begins with an empty name.
    begin.testerNameBox.showEditor();
    ASSERT_NE (begin.testerNameBox.getCurrentTextEditor(), nullptr);
    // The second argument asks for a change notice. Without it the text would change silently and
    // the old name would stay in the settings.
    begin.testerNameBox.getCurrentTextEditor()->setText ({}, true);
    pump (30);
    EXPECT_EQ (settings.values["HalvoGloveHealthCheckTesterName"].toString(), "");
    begin.begin (true);
    EXPECT_EQ (second->results.testerName, "");
    EXPECT_TRUE (pageOf<GloveAnalysisComponent> (*second, 1).withTimer);
}

TEST_F (HealthCheckTest, TheBeginPageLaysItsRowsOutAsSpecified)
{
    auto wizard = makeWizard();
    auto& begin = pageOf<Healthcheck::BeginComponent> (*wizard, 0);
    begin.setSize (852, 521);
    // The rows run down from a margin of 20: the title ends at 48, the emblem covers 78 to 178 and
    // the introduction 208 to 358. The caption follows at 373, the name box at 398, the type box
    // at 438 and the buttons at 478. The title's width is 852 - 2 * 20 = 812.
    EXPECT_EQ (begin.title.getBounds(), juce::Rectangle<int> (20, 20, 812, 28));
    EXPECT_EQ (begin.emblem.getBounds(), juce::Rectangle<int> ((852 - 140) / 2 + 20, 78, 100, 100));
    EXPECT_EQ (begin.introduction.getBounds(), juce::Rectangle<int> (120, 208, 612, 150));
    const int x = (852 - 220) / 2 + 20;
    EXPECT_EQ (begin.nameCaption.getBounds(), juce::Rectangle<int> (x, 373, 180, 20));
    EXPECT_EQ (begin.testerNameBox.getBounds(), juce::Rectangle<int> (x, 398, 180, 20));
    EXPECT_EQ (begin.testTypeBox.getBounds(), juce::Rectangle<int> (x, 438, 180, 20));
    // The buttons lie symmetrically: the first starts 220 from the left, and the second ends at
    // 502 + 130 = 632, which is 220 from the right.
    EXPECT_EQ (begin.beginWithTimerButton.getBounds(), juce::Rectangle<int> (220, 478, 130, 30));
    EXPECT_EQ (begin.beginWithoutTimerButton.getBounds(), juce::Rectangle<int> (852 - 350, 478, 130, 30));

    begin.setSize (500, 300);   // 60 wide for the buttons; the introduction shrinks
    // The two margins of 220 leave 500 - 440 = 60 pixels. The first button takes them all and the
    // second gets none, but no width turns negative.
    EXPECT_EQ (begin.beginWithTimerButton.getWidth(), 60);
    EXPECT_EQ (begin.beginWithoutTimerButton.getWidth(), 0);
    EXPECT_LT (begin.introduction.getHeight(), 150);
}

//==============================================================================
TEST_F (HealthCheckTest, PagesLookAsSpecifiedAtKnownPixels)
{
    auto wizard = makeWizard();
    auto& analysis = pageOf<GloveAnalysisComponent> (*wizard, Healthcheck::flexSensorPage);

    for (int theme : { 1, 0 })
    {
        // A graph: its fill, and the white line of a constant 0.5 across the right half.
        SensorGraph graph ("Little");
        for (int i = 0; i < 100; ++i)
            graph.addValue (0.5f);
        auto image = renderSnapshot (graph, 200, 100, theme);
        // Alpha is set to 1 so that just the colour is compared. The point (150, 50) is at half
        // height, where 0.5 is drawn, while (20, 80) and this test's third point lie over old
        // zeros, clear of the line.
        EXPECT_EQ (image.getPixelAt (20, 80).withAlpha (1.0f), getThemeColour (26, 34));
        EXPECT_EQ (image.getPixelAt (150, 50).withAlpha (1.0f), juce::Colour (0xFFFFFFFF));
        EXPECT_EQ (image.getPixelAt (50, 90).withAlpha (1.0f), getThemeColour (26, 34)) << "nothing but zeros on the left";

        // An indicator of range 0.73: the bar's top at (int) (0.27 * 100).
        SensorRangeIndicator indicator (juce::Colour (0xFF008000));
        indicator.addValue (0.1f);
        indicator.addValue (0.83f);
        image = renderSnapshot (indicator, 40, 100, theme);
        // The bar starts at row 27, so row 25 still shows the background and row 28 the bar.
        EXPECT_EQ (image.getPixelAt (20, 25), getThemeColour (26, 34));
        EXPECT_EQ (image.getPixelAt (20, 28), juce::Colour (0xFF008000));
        EXPECT_EQ (image.getPixelAt (20, 99), juce::Colour (0xFF008000));

        // Result dots: green and red fills inside the outline of theme colour 23/39.
        Healthcheck::LEDTestResult right, wrong;
        right.answerState = 1;
        wrong.answerState = 0;
        image = renderSnapshot (right, 40, 40, theme);
        // Points near the rim tell the fill from the outline: 8 pixels in is fill, 1 pixel in is
        // outline.
        EXPECT_EQ (image.getPixelAt (8, 20), juce::Colour (0xFF008000));
        EXPECT_EQ (image.getPixelAt (1, 20), getThemeColour (23, 39));
        image = renderSnapshot (wrong, 40, 40, theme);
        EXPECT_EQ (image.getPixelAt (8, 20), juce::Colour (0xFFFF0000));
        EXPECT_EQ (image.getPixelAt (20, 1), getThemeColour (23, 39));

        // A hovered colour button is darkened by 1/1.4.
        Healthcheck::LEDColourButton button;
        button.colour = juce::Colour (0xFFFF00FF);
        image = renderSnapshot (button, 80, 80, theme);
        EXPECT_EQ (image.getPixelAt (40, 40), juce::Colour (0xFFFF00FF));
        button.setState (juce::Button::buttonOver);
        image = renderSnapshot (button, 80, 80, theme);
        EXPECT_EQ (image.getPixelAt (40, 40), juce::Colour (0xFFB600B6));   // 255 / 1.4 = 182.1
    }

    // The first three pages as a user sees them, in both themes.
    sendFlex (0.2f);
    sendFlex (0.6f);
    ASSERT_TRUE (waitForDeviceJobs());
    for (int theme : { 0, 1 })
    {
        const juce::String suffix = theme == 1 ? "-light" : "-dark";
        auto w = makeWizard();
        saveSnapshot (renderSnapshot (*w, 900, 600, theme), "healthcheck-begin" + suffix);
        pageOf<Healthcheck::BeginComponent> (*w, 0).begin (false);
        for (int i = 0; i < 300; ++i)
            sendFlex (0.5f + 0.4f * std::sin ((float) i * 0.2f) * (i % 3 == 0 ? 1.0f : 0.8f));
        // The count is exactly 300 in both rounds, so values sent before this wizard was built are
        // not in its graphs.
        ASSERT_TRUE (pumpUntil ([&] { return pageOf<GloveAnalysisComponent> (*w, 1).graphs[7]->writeIndex == 300; }));
        // Waits for the slide to end; a picture taken earlier could catch two pages on the move.
        pump (400);
        saveSnapshot (renderSnapshot (*w, 900, 600, theme), "healthcheck-flex" + suffix);
        w->showPage (Healthcheck::ledPage);
        pump (400);
        auto& led = pageOf<LEDTestComponent> (*w, Healthcheck::ledPage);
        // One right answer and one "No Colour", so the picture has a dot of each kind.
        led.processColourButtonClick (led.colourSequence[0]);
        led.processColourButtonClick (juce::Colour (0xFF000000));
        saveSnapshot (renderSnapshot (*w, 900, 600, theme), "healthcheck-led" + suffix);
    }

    // The indicator's text.
    juce::ignoreUnused (analysis);
    SensorRangeIndicator indicator (juce::Colours::red);
    indicator.addValue (0.1f);
    indicator.addValue (0.83f);
    EXPECT_EQ (juce::String (indicator.getRange(), 2), "0.73");
}

TEST_F (HealthCheckTest, RemovingTheGloveWhileTheWizardIsOpenKeepsItUntilTheWizardCloses)
{
    auto wizard = makeWizard();
    pageOf<Healthcheck::BeginComponent> (*wizard, 0).begin (true);
    sendFlex (0.3f);
    std::weak_ptr<Device> weak = glove;
    // The id is read now because the fixture gives up its pointer in the next step.
    const int id = glove->getUniqueId();
    // The fixture's own reference would keep the glove alive and hide what is tested. Once the
    // manager has let go as well, the wizard's is the one that counts.
    glove.reset();
    manager->destroyDevice (id);
    ASSERT_TRUE (waitForDeviceJobs());
    pump (200);
    EXPECT_FALSE (weak.expired()) << "the wizard keeps its glove";

    wizard.reset();
    ASSERT_TRUE (waitForDeviceJobs());
    pump (100);
    // The glove goes once the wizard has closed, so no other owner was left holding it.
    EXPECT_TRUE (weak.expired());
}

//==============================================================================
namespace
{
    /** The display of this process's own starts before the fixture opens anything on X. */
    class HealthCheckOnScreenTest : public HealthCheckTest
    {
    protected:
        void SetUp() override
        {
            display = ProcessDisplay::forThisProcess();
            HealthCheckTest::SetUp();
        }

        std::string display;
    };
}

TEST_F (HealthCheckOnScreenTest, ATesterTypesANameBeginsWithoutTimerEnlargesAGraphAndAnswersSixColours)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    auto xdo = [] (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        ChildProcess::run (args, 10000);
    };
    auto clickAt = [&] (juce::Component& c, juce::Point<int> local, int clicks = 1)
    {
        // xdotool works in screen coordinates, so the point is converted from the component's own.
        const auto p = c.localPointToGlobal (local);
        // The 80 ms between repeats is short enough for two clicks to count as a double click.
        xdo ({ "mousemove", std::to_string (p.x), std::to_string (p.y), "click", "--repeat", std::to_string (clicks), "--delay", "80", "1" });
        // The child process has finished by now, but its X events are handled only when this
        // thread pumps.
        pump (100);
    };

    auto* window = openGloveHealthCheck (*glove);
    ASSERT_NE (window, nullptr);
    // The window is deleted when it closes, and this pointer turns null then, which the end of the
    // test waits for.
    juce::Component::SafePointer<juce::Component> safeWindow (window);
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }));
    EXPECT_EQ (window->getName(), "Glove Health Check");
    EXPECT_FALSE (window->isResizable());
    auto* wizard = dynamic_cast<GloveHealthcheckComponent*> (window->getContentComponent());
    ASSERT_NE (wizard, nullptr);
    EXPECT_GE (wizard->getWidth(), 900);
    pump (300);

    auto& begin = pageOf<Healthcheck::BeginComponent> (*wizard, 0);
    clickAt (begin.testerNameBox, begin.testerNameBox.getLocalBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return begin.testerNameBox.getCurrentTextEditor() != nullptr; })) << "the click opens the editor";
    // xdotool types into whatever has the focus, so keys sent before the editor has it would be
    // lost.
    ASSERT_TRUE (pumpUntil ([&] { return begin.testerNameBox.getCurrentTextEditor()->hasKeyboardFocus (true); })) << "and focuses it";
    xdo ({ "type", "--delay", "50", "Grace" });
    // The keys arrive one by one, so the setting passes through shorter texts before it holds the
    // full name.
    ASSERT_TRUE (pumpUntil ([&] { return settings.values["HalvoGloveHealthCheckTesterName"].toString() == "Grace"; }))
        << settings.values["HalvoGloveHealthCheckTesterName"].toString();

    clickAt (begin.beginWithoutTimerButton, begin.beginWithoutTimerButton.getLocalBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return shows (*wizard, Healthcheck::flexSensorPage); }));
    EXPECT_EQ (wizard->results.testerName, "Grace");
    auto& analysis = pageOf<GloveAnalysisComponent> (*wizard, 1);
    for (int i = 0; i < 40; ++i)
        sendFlex (0.5f + 0.4f * std::sin ((float) i * 0.3f));
    ASSERT_TRUE (pumpUntil ([&] { return analysis.graphs[0]->writeIndex == 40; }));
    pump (400);

    auto& graph = *analysis.graphs[4];
    clickAt (graph, graph.getLocalBounds().getCentre(), 2);
    ASSERT_TRUE (pumpUntil ([&] { return analysis.enlargedGraph.get() == &graph; }));
    // The bounds are read again because the graph is now enlarged. The click is aimed through the
    // page and has to bring all the graphs back.
    clickAt (analysis, graph.getBounds().getCentre(), 2);
    ASSERT_TRUE (pumpUntil ([&] { return analysis.enlargedGraph == nullptr; }));

    clickAt (analysis.nextButton, analysis.nextButton.getLocalBounds().getCentre());
    ASSERT_TRUE (pumpUntil ([&] { return shows (*wizard, Healthcheck::ledPage); }));
    EXPECT_EQ (wizard->results.flexSensorSamples[4].size(), 1000u);
    pump (400);

    auto& led = pageOf<LEDTestComponent> (*wizard, Healthcheck::ledPage);
    for (int step = 0; step < 6; ++step)
    {
        const auto shown = led.colourSequence[(size_t) step];
        // The colour buttons stand in the order of testColours, not in the shuffled order, so the
        // index of the colour shown finds its button.
        auto* button = led.colourButtons[(int) (std::find (led.testColours.begin(), led.testColours.end(), shown) - led.testColours.begin())];
        // Step 3 answers "No Colour" on purpose, so that one dot must come out wrong among right
        // ones.
        juce::Component& target = step == 3 ? static_cast<juce::Component&> (led.noColourButton) : *button;
        clickAt (target, target.getLocalBounds().getCentre());
        // Waits until the answer has counted; the next click would otherwise be judged against the
        // colour of this step.
        ASSERT_TRUE (pumpUntil ([&] { return led.currentStep == step + 1; })) << step;
    }
    EXPECT_EQ (led.resultDots[3]->answerState, 0);
    EXPECT_EQ (led.resultDots[5]->answerState, 1);
    // The page changes about a second after the last answer, and 5000 ms leaves room for a slow
    // machine.
    ASSERT_TRUE (pumpUntil ([&] { return shows (*wizard, Healthcheck::buttonPage); }, 5000));

    // Ending the modal state closes the window, but its deletion follows later in the message
    // loop.
    window->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&] { return safeWindow == nullptr; }));
}
