/*
 * Checks a three-page wizard and two live graphs by driving them directly and looking at child
 * bounds, recorded commands, ring slots and single pixels. The wizard tests use a subclass whose
 * pages note the commands they receive; since those arrive through the message loop, the loop has
 * to be pumped before the notes are read. The graph tests push values or fabricate mouse events,
 * then read the values back or render an image and compare exact colours at points worked out from
 * the value and the image height. One test writes to the process-wide signal monitor and has to
 * leave it reset for the others.
 */
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/InputEventGraph.h"
#include "model/SignalMonitor.h"
#include "ui/toolkit/InputSignalGraph.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/WizardComponent.h"

namespace
{
    using namespace vorlet::test;

    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    /** A page that records the commands it is sent. */
    struct RecordingPage : juce::Component
    {
        // Ids are kept in order of arrival. The wizard sends 1 to a page that comes into view and
        // 0 to one that leaves it, so the list is the page's history of being shown.
        void handleCommandMessage (int id) override   { commands.push_back (id); }
        std::vector<int> commands;
    };

    struct TestWizard : WizardComponent
    {
        TestWizard() : WizardComponent ("Set-up", "wifi_24px")
        {
            // Pages are numbered from 1; the tests count on 7 being no page.
            for (int i = 1; i <= 3; ++i)
                pages[i] = std::make_shared<RecordingPage>();
        }

        // Null is a valid answer and means that no overlay is shown. withOverlay picks between the
        // two outcomes at each call to showOverlay.
        std::shared_ptr<juce::Component> createOverlay() override   { return withOverlay ? std::make_shared<juce::Component>() : nullptr; }

        // The cast is unchecked and its result dereferenced, so n must be 1 to 3, the pages made
        // in the constructor.
        RecordingPage& page (int n)                  { return *static_cast<RecordingPage*> (pages[n].get()); }
        juce::Component* shownPage() const           { return currentPage.get(); }
        juce::Component* shownOverlay() const        { return overlay.get(); }

        bool withOverlay = true;
    };

    class WizardTest : public VorletTest
    {
    protected:
        // A fixture member is built before the test body runs and destroyed after it, so the look
        // outlasts each wizard made inside a test.
        ScopedVorletLook look;
    };

    //==============================================================================
    TEST_F (WizardTest, PagesAreToldWhenTheyAreShownAndHidden)
    {
        TestWizard wizard;
        wizard.setSize (400, 300);

        wizard.showPage (1);
        // Read before the loop has run, which shows that the first page is placed at once. A 400 x
        // 300 wizard keeps 24 free at the left, right and bottom and 47 at the top: 400 - 48 = 352
        // and 300 - 71 = 229.
        EXPECT_EQ (wizard.page (1).getBounds(), juce::Rectangle<int> (24, 47, 352, 229));   // no slide for the first
        wizard.showPage (2);
        wizard.showPage (1);
        wizard.showPage (1);   // the current page again: nothing
        pump (400);            // commands arrive from the loop; the slides end

        // Page 1 is shown, hidden for page 2 and shown again; the repeated showPage (1) adds no
        // fourth entry.
        EXPECT_EQ (wizard.page (1).commands, (std::vector<int> { 1, 0, 1 }));
        EXPECT_EQ (wizard.page (2).commands, (std::vector<int> { 1, 0 }));
        EXPECT_TRUE (wizard.page (3).commands.empty());
        EXPECT_EQ (wizard.shownPage(), &wizard.page (1));
        EXPECT_EQ (wizard.page (1).getBounds(), juce::Rectangle<int> (24, 47, 352, 229));
        EXPECT_EQ (wizard.page (2).getX(), 24 - 400);   // slid out to the left, still a child
        EXPECT_EQ (wizard.page (2).getParentComponent(), &wizard);
    }

    TEST_F (WizardTest, OverlaysCoverThePagesUntilThePageChanges)
    {
        TestWizard wizard;
        wizard.setSize (400, 300);
        wizard.showPage (1);

        wizard.showOverlay();
        // A raw pointer, good only until the next showPage or showOverlay, after which the wizard
        // no longer holds this overlay.
        auto* overlay = wizard.shownOverlay();
        ASSERT_NE (overlay, nullptr);
        EXPECT_EQ (overlay->getBounds(), wizard.getPageArea());
        // JUCE draws children in index order, so the last index is the front.
        EXPECT_EQ (wizard.getIndexOfChildComponent (overlay), wizard.getNumChildComponents() - 1);

        wizard.showPage (7);   // not a page: only the overlay goes
        EXPECT_EQ (wizard.shownOverlay(), nullptr);
        // Pages 2 and 3 were never shown and so are not children yet; with the overlay taken out,
        // page 1 is the single child left.
        EXPECT_EQ (wizard.getNumChildComponents(), 1);
        EXPECT_EQ (wizard.shownPage(), &wizard.page (1));

        wizard.showOverlay();
        wizard.withOverlay = false;
        wizard.showOverlay();   // nothing made: the former overlay is gone too
        EXPECT_EQ (wizard.shownOverlay(), nullptr);
        EXPECT_EQ (wizard.getNumChildComponents(), 1);
    }

    TEST_F (WizardTest, SmallWizardsGiveTheirPagesNoRoomAndPaintTheirCard)
    {
        TestWizard wizard;
        // The margins alone use 24 + 24 = 48 of the width and 47 + 24 = 71 of the height, so each
        // size here is the largest that leaves nothing in one direction while the other still has
        // room.
        wizard.setSize (48, 200);
        EXPECT_TRUE (wizard.getPageArea().isEmpty());
        wizard.setSize (200, 71);
        EXPECT_TRUE (wizard.getPageArea().isEmpty());

        for (int theme : { 0, 1 })
        {
            auto image = renderSnapshot (wizard, 400, 300, theme);
            EXPECT_EQ (argb (image.getPixelAt (3, 150)), argb (getThemeColour (25, 32)));    // outside the card
            EXPECT_EQ (argb (image.getPixelAt (200, 9)), argb (getThemeColour (29, 36)));    // the card's header
        }
    }

    //==============================================================================
    class GraphTest : public VorletTest
    {
    protected:
        ScopedVorletLook look;
    };

    // Builds the event by hand and calls the handler directly, so no real mouse is involved. The x
    // is fixed at 10 because the tests vary only the height, and the press position equals the
    // current one, even for a drag.
    void mouseAt (juce::Component& c, float y, bool drag)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at (10.0f, y);
        juce::MouseEvent e (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, at, now, 1, drag);
        if (drag)
            c.mouseDrag (e);
        else
            c.mouseDown (e);
    }

    TEST_F (GraphTest, EventGraphRingOverwritesTheOldestValue)
    {
        juce::Value threshold (0.5);
        InputEventGraph graph (threshold, true);
        // Fifty values, 0.01 to 0.50, fill the ring exactly: the write index is back at 0 while
        // slot 0 still holds the first value. The next push lands there and leaves slot 1 alone.
        for (int i = 1; i <= 50; ++i)
            graph.pushValue ((float) i / 100.0f);
        EXPECT_FLOAT_EQ (graph.values[0], 0.01f);
        EXPECT_EQ (graph.writeIndex, 0);

        graph.pushValue (0.99f);
        EXPECT_FLOAT_EQ (graph.values[0], 0.99f);
        EXPECT_FLOAT_EQ (graph.values[1], 0.02f);
        EXPECT_EQ (graph.writeIndex, 1);
    }

    TEST_F (GraphTest, ThresholdFollowsTheMouseAndGoesPastTheEdges)
    {
        juce::Value threshold (0.5);
        InputEventGraph graph (threshold, false);   // also when the line is not shown
        graph.setSize (200, 100);

        // The value is 1 - y / height and is not clamped: with a height of 100, y = -50 gives 1.5
        // and y = 125 gives -0.25. The graph writes through the caller's juce::Value, which is why
        // the test can read its own variable.
        mouseAt (graph, 0.0f, false);
        EXPECT_DOUBLE_EQ ((double) threshold.getValue(), 1.0);
        mouseAt (graph, 100.0f, true);
        EXPECT_DOUBLE_EQ ((double) threshold.getValue(), 0.0);
        mouseAt (graph, -50.0f, true);
        EXPECT_DOUBLE_EQ ((double) threshold.getValue(), 1.5);
        mouseAt (graph, 125.0f, true);
        EXPECT_DOUBLE_EQ ((double) threshold.getValue(), -0.25);
    }

    TEST_F (GraphTest, EventGraphDrawsCurveOrLevelAndTheThresholdLine)
    {
        juce::Value threshold (0.25);
        InputEventGraph graph (threshold, true);
        const auto background = juce::Colours::black;

        // Wide: the curve; a flat line at the bottom when new.
        auto wide = renderSnapshot (graph, 200, 100, 0, 1.0f, background);
        EXPECT_EQ (argb (wide.getPixelAt (100, 75)), argb (getThemeColour (42)));   // threshold at H x 0.75
        // Row 40 is clear of both the line at 75 and the flat curve at the bottom, so only the
        // translucent background over the backdrop is left there.
        EXPECT_EQ (argb (wide.getPixelAt (100, 40)), argb (background.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x1c))));

        // Narrow: a bar for the largest of the last ten values; nothing when they are 0 or negative.
        for (int i = 0; i < 10; ++i)
            graph.pushValue (-0.5f);
        // Ten pushes fill the whole window of ten, so earlier values cannot count. Row 95 would be
        // white for a bar taller than 5 % of the height.
        auto empty = renderSnapshot (graph, 80, 100, 0, 1.0f, background);
        EXPECT_NE (argb (empty.getPixelAt (40, 95)), argb (juce::Colours::white));

        graph.pushValue (0.6f);
        // The last ten are now nine of -0.5 and one of 0.6. The largest sets the bar, whose top is
        // at 100 x (1 - 0.6) = 40, so row 50 is inside it and row 30 above it.
        auto bar = renderSnapshot (graph, 80, 100, 1, 1.0f, background);
        saveSnapshot (bar, "event-graph-level");
        EXPECT_EQ (argb (bar.getPixelAt (40, 50)), argb (juce::Colours::white));   // bar from y 40
        EXPECT_NE (argb (bar.getPixelAt (40, 30)), argb (juce::Colours::white));
        EXPECT_EQ (argb (bar.getPixelAt (40, 75)), argb (getThemeColour (42)));    // the line, over the bar
    }

    TEST_F (GraphTest, SignalGraphDrawsTheHistoryOverItsRange)
    {
        // The history is a step from 0.2 to 0.8, so one column on each side of the step shows both
        // levels. With a height of 100 they lie at rows 80 and 20.
        SignalHistory history;
        for (int i = 0; i < SignalHistory::size; ++i)
            history.append (i < 150 ? 0.2f : 0.8f);

        const auto backdrop = juce::Colours::black;
        const auto background = argb (backdrop.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x1c)));

        InputSignalGraph graph (&history);
        auto image = renderSnapshot (graph, 300, 100, 0, 1.0f, backdrop);
        saveSnapshot (image, "signal-graph");
        EXPECT_EQ (argb (image.getPixelAt (50, 80)), argb (juce::Colours::white));    // 0.2 of 100 from the bottom
        EXPECT_EQ (argb (image.getPixelAt (250, 20)), argb (juce::Colours::white));   // 0.8
        EXPECT_EQ (argb (image.getPixelAt (50, 20)), background);

        // A 1-pixel graph draws only its background.
        auto thin = renderSnapshot (graph, 1, 100, 0, 1.0f, backdrop);
        for (int y = 0; y < 100; ++y)
            EXPECT_EQ (argb (thin.getPixelAt (0, y)), background) << y;

        // Equal bounds map as if the range were 1 wide; reversed bounds keep the low one at the bottom.
        struct Ranged : InputSignalGraph
        {
            using InputSignalGraph::InputSignalGraph;
            // Takes its bounds from members, so the test can change the range between two renders
            // of the same graph.
            void paintGraph (juce::Graphics& g) override   { paintSignal (g, a, b); }
            float a = 0.0f, b = 0.0f;
        } ranged (&history);
        // Both bounds are still 0, so the range becomes 0 to 1 and 0.2 is at row 80 as before.
        auto flat = renderSnapshot (ranged, 300, 100, 0, 1.0f, backdrop);
        EXPECT_EQ (argb (flat.getPixelAt (50, 80)), argb (juce::Colours::white));
        // Bounds of 1 and 0 are put in order first: 0.8 stays at row 20 instead of row 80, where
        // an inverted scale would draw it.
        ranged.a = 1.0f;
        auto reversed = renderSnapshot (ranged, 300, 100, 0, 1.0f, backdrop);
        EXPECT_EQ (argb (reversed.getPixelAt (250, 20)), argb (juce::Colours::white));
    }

    TEST_F (GraphTest, SignalGraphWithoutHistoryShowsTheProcessWideRing)
    {
        auto& monitor = SignalMonitor::getInstance();
        monitor.reset();
        // The monitor is shared by the whole process, so it is emptied before the test and again
        // on the way out.
        ScopeExit clean ([&] { monitor.reset(); });
        // The last 20 writes replace the first 20, all of them 0.2, so 170 - 20 = 150 low values
        // remain ahead of the high ones: the same step as in the previous test.
        for (int i = 0; i < SignalMonitor::historySize + 20; ++i)   // wrapped: the oldest value is 20 in
            monitor.appendOutputValue (i < 170 ? 0.2f : 0.8f);

        InputSignalGraph graph;
        EXPECT_EQ (graph.history, nullptr);
        auto image = renderSnapshot (graph, 300, 100, 0, 1.0f, juce::Colours::black);
        EXPECT_EQ (argb (image.getPixelAt (50, 80)), argb (juce::Colours::white));
        EXPECT_EQ (argb (image.getPixelAt (250, 20)), argb (juce::Colours::white));
    }
}
