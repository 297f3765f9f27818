/*
 * Tests the inspector container, which shows one object's page at a time, and the layout of such a
 * page. The test types record what they are asked: a target counts the pages built for it and how
 * often they were shown, a page keeps its header area, a panel keeps its body. The container is a
 * singleton, made on first use in a test and deleted in TearDown(). Targets that are local to a
 * test die before that, so the container has to let go of a target whose page is still showing.
 */
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include "model/PropertyOwner.h"

#include <set>

namespace
{
    using namespace vorlet::test;

    // Compares colours as one packed number, so a match needs equal alpha as well as equal red,
    // green and blue. Blended edge pixels do not match.
    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    /** A panel that asks for a fixed width and fills its body in one colour. */
    struct FixedPanel : InspectorPanelComponent
    {
        FixedPanel (const char* t, int w) : InspectorPanelComponent (t), width (w) {}
        void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override
        {
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.fillRect (body.reduced (8));
        }
        // Keeps the body from the latest layout, in the panel's own coordinates, so a test can
        // compare it with the panel's bounds in the page.
        void layOutContent (juce::Rectangle<int> body) override   { laidOut = body; }
        int getPreferredWidth() override                          { return width; }

        int width;
        juce::Rectangle<int> laidOut;
    };

    // A page that notes what it is asked. shown refers to a counter owned by the caller, which
    // must live for as long as inspectorShown() can be called. hidden holds plain pointers that
    // are compared but not followed; a panel in it is left out at the next layout.
    struct CountingInspector : InspectorComponent
    {
        explicit CountingInspector (int& shownCount) : InspectorComponent ("midi"), shown (shownCount) {}
        void inspectorShown() override                          { ++shown; }
        void layOutHeader (juce::Rectangle<int> area) override  { headerArea = area; }
        bool shouldShowPanel (std::shared_ptr<InspectorPanelComponent> p) override
        {
            return hidden.count (p.get()) == 0;
        }

        int& shown;
        juce::Rectangle<int> headerArea;
        std::set<InspectorPanelComponent*> hidden;
    };

    // The counters sit in the target and not in the page, because the totals must run on when one
    // page is replaced by another. createInspector() allocates a page and keeps no pointer to it,
    // so ownership passes to the caller.
    struct Target : Inspectable
    {
        InspectorComponent* createInspector() override
        {
            ++built;
            auto* page = new CountingInspector (shown);
            page->titleBox.setText ("Target", juce::dontSendNotification);
            return page;
        }
        int built = 0, shown = 0;
    };

    /** The first row between x0 and x1 (from row y0 down) holding a pixel of that colour; -1 when none. */
    int firstInkRow (const juce::Image& image, juce::Colour colour, int x0, int x1, int y0)
    {
        // Rows are scanned downwards and x1 itself is left out. In the 400 wide snapshots, 185 to
        // 215 covers the 30 columns around the middle, where the placeholder icon stands.
        for (int y = y0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                if (argb (image.getPixelAt (x, y)) == argb (colour))
                    return y;
        return -1;
    }

    class InspectorTest : public VorletTest
    {
    protected:
        void TearDown() override
        {
            // The container is deleted while look, a member of the fixture, is still alive, and
            // before the base class cleans up. If it stayed, the next test would start with this
            // one's container.
            InspectorContainerComponent::deleteInstance();
            VorletTest::TearDown();
        }

        ScopedVorletLook look;
    };

    //==============================================================================
    TEST_F (InspectorTest, ContainerIsOneInstanceAndForgetsItselfWhenDeleted)
    {
        auto* c = InspectorContainerComponent::getInstance();
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (InspectorContainerComponent::getInstance(), c);
        EXPECT_EQ (c->getTitle(), "Inspector");
        EXPECT_TRUE (c->isFocusContainer());

        InspectorContainerComponent::deleteInstance();
        EXPECT_EQ (InspectorContainerComponent::getInstanceWithoutCreating(), nullptr);
        // Only non-null is checked: a new instance may be allocated at the old address, so
        // comparing it with c would prove nothing.
        EXPECT_NE (InspectorContainerComponent::getInstance(), nullptr);
    }

    TEST_F (InspectorTest, TheShownTargetBuildsNothingAgainAndAClearedOneGetsAFreshPage)
    {
        auto& c = *InspectorContainerComponent::getInstance();
        c.setSize (600, 300);
        Target a, b;

        c.showInspector (a);
        auto first = c.getCurrentInspector();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (a.built, 1);
        EXPECT_EQ (a.shown, 1);
        EXPECT_EQ (first->getBounds(), c.getLocalBounds());
        EXPECT_EQ (first->getParentComponent(), &c);

        c.showInspector (a);
        EXPECT_EQ (a.built, 1);
        EXPECT_EQ (a.shown, 1);
        EXPECT_EQ (c.getCurrentInspector(), first);

        c.showInspector (b);
        EXPECT_EQ (first->getParentComponent(), nullptr);   // still held here, no longer shown
        EXPECT_EQ (c.getCurrentInspectable(), &b);

        // Pages are not kept for a return: a second one is built for a, although first still holds
        // the old one.
        c.showInspector (a);
        EXPECT_EQ (a.built, 2);

        c.clearInspector();
        EXPECT_EQ (c.getCurrentInspector(), nullptr);
        EXPECT_EQ (c.getNumChildComponents(), 0);
        // After clearing, even the target shown last gets a new page. That makes three builds,
        // each followed by one inspectorShown().
        c.showInspector (a);
        EXPECT_EQ (a.built, 3);
        EXPECT_EQ (a.shown, 3);
    }

    TEST_F (InspectorTest, DestroyingTheInspectedObjectTakesItsPageAway)
    {
        auto& c = *InspectorContainerComponent::getInstance();
        Target kept;
        {
            // Dies at the closing brace while its page is showing. The test makes no call to clear
            // it, so the destruction itself has to reach the container.
            Target gone;
            c.showInspector (gone);
            ASSERT_NE (c.getCurrentInspector(), nullptr);
        }
        EXPECT_EQ (c.getCurrentInspector(), nullptr);
        EXPECT_EQ (c.getCurrentInspectable(), nullptr);
        EXPECT_EQ (c.getNumChildComponents(), 0);

        // Another object's destruction leaves the shown page alone.
        c.showInspector (kept);
        { Target other; }
        EXPECT_NE (c.getCurrentInspector(), nullptr);
    }

    TEST_F (InspectorTest, HeaderAndPanelsAreLaidOutLeftToRightAndSqueezedToZero)
    {
        int shown = 0;
        CountingInspector page (shown);
        auto p1 = page.addPanel<FixedPanel> ("One", 200);
        auto p2 = page.addPanel<FixedPanel> ("Two", 150);
        auto p3 = page.addPanel<FixedPanel> ("Three", 120);
        // Adding a panel does not show it. Visibility is settled by the layout that setSize()
        // brings about, which asks shouldShowPanel().
        EXPECT_FALSE (p1->isVisible());

        page.setSize (600, 300);
        EXPECT_EQ (page.icon.getBounds(), juce::Rectangle<int> (8, 8, 22, 22));
        EXPECT_EQ (page.titleBox.getBounds(), juce::Rectangle<int> (38, 6, 150, 26));
        EXPECT_EQ (page.headerArea, juce::Rectangle<int> (191, 6, 401, 26));   // neither switch: all right of the title
        // Margins and gaps are 8: the first panel spans 8 to 208, the second 216 to 366, and the
        // third starts at 374. Vertically they run from 54 to 292, which is 8 short of the page's
        // 300.
        EXPECT_EQ (p1->getBounds(), juce::Rectangle<int> (8, 54, 200, 238));
        EXPECT_EQ (p2->getBounds(), juce::Rectangle<int> (216, 54, 150, 238));
        EXPECT_EQ (p3->getBounds(), juce::Rectangle<int> (374, 54, 120, 238));
        // The panel keeps 23 rows for its own header, which leaves 238 - 23 = 215 for the body.
        EXPECT_EQ (p1->laidOut, juce::Rectangle<int> (0, 23, 200, 215));

        page.showPowerButton = page.showSoloButton = true;
        page.addAndMakeVisible (page.powerButton);
        page.addAndMakeVisible (page.soloButton);
        // Called directly because the size has not changed, and setSize() with the same size would
        // not lay anything out again.
        page.resized();
        EXPECT_EQ (page.powerButton.getBounds(), juce::Rectangle<int> (566, 6, 26, 26));
        EXPECT_EQ (page.soloButton.getBounds(), juce::Rectangle<int> (536, 6, 26, 26));
        EXPECT_EQ (page.headerArea, juce::Rectangle<int> (191, 6, 341, 26));

        // Too narrow: the last panels get what is left, down to nothing.
        page.setSize (300, 300);
        EXPECT_EQ (p1->getWidth(), 200);
        // The usable width ends at 300 - 8 = 292, so the second panel gets 292 - 216 = 76 of the
        // 150 it asked for.
        EXPECT_EQ (p2->getBounds(), juce::Rectangle<int> (216, 54, 76, 238));
        EXPECT_EQ (p3->getWidth(), 0);
        EXPECT_TRUE (p3->isVisible());

        // A hidden panel leaves no gap.
        page.hidden.insert (p2.get());
        page.setSize (600, 300);
        EXPECT_FALSE (p2->isVisible());
        EXPECT_EQ (p3->getBounds(), juce::Rectangle<int> (216, 54, 120, 238));

        // A tiny page gives nothing negative.
        page.setSize (10, 10);
        for (auto* child : page.getChildren())
            EXPECT_GE (child->getWidth(), 0);
        EXPECT_EQ (p1->getHeight(), 0);
    }

    TEST_F (InspectorTest, ContainerPaintsItsPlatesAndThePlaceholderOnlyWhenEmpty)
    {
        auto& c = *InspectorContainerComponent::getInstance();

        for (int theme : { 0, 1 })
        {
            SCOPED_TRACE (theme);
            auto image = renderSnapshot (c, 400, 266, theme);
            saveSnapshot (image, theme == 1 ? "inspector-empty-light" : "inspector-empty-dark");
            EXPECT_EQ (argb (image.getPixelAt (200, 20)), argb (getThemeColour (29, 36)));   // header plate
            EXPECT_EQ (image.getPixelAt (200, 42).getAlpha(), 0);                             // the gap
            EXPECT_EQ (argb (image.getPixelAt (20, 100)), argb (getThemeColour (24, 32)));   // body plate

            // The placeholder icon: 30 x 30 centred, its block top at 46 + (220 - 58) / 2 = 127.
            // (The symbol's ink starts a few pixels into its box.)
            EXPECT_NEAR (firstInkRow (image, getThemeColour (23, 36), 185, 215, 46), 127 + 4, 4) << "icon top";
        }

        // Lower containers move the block up by the same rule (top 44 at height 100, 11 at 40).
        for (auto [h, top] : { std::pair { 100, 44 }, { 40, 11 } })
        {
            // At height 100 the body is 54 high: 46 + (54 - 58) / 2 = 44. At height 40 no body is
            // left and its top stops at 40, so the block starts at 40 - 58 / 2 = 11. The tolerance
            // accepts ink from the block's top to 8 rows below it.
            auto image = renderSnapshot (c, 400, h, 1);
            EXPECT_NEAR (firstInkRow (image, getThemeColour (23), 185, 215, 0), top + 4, 4) << h;
        }

        Target t;
        c.showInspector (t);
        // The pixel read below, (200, 140), lies inside the placeholder icon's box, which spans
        // rows 127 to 157.
        auto shown = renderSnapshot (c, 400, 266, 0);
        // The page paints nothing of its own: the plates show through, without placeholder.
        EXPECT_EQ (argb (shown.getPixelAt (200, 140)), argb (getThemeColour (32)));
    }

    TEST_F (InspectorTest, ThreePanelInspectorSnapshots)
    {
        auto& c = *InspectorContainerComponent::getInstance();
        struct ThreePanels : Target
        {
            InspectorComponent* createInspector() override
            {
                // The cast holds because Target::createInspector() returns a CountingInspector.
                // Going through it also keeps the build count.
                auto* page = static_cast<CountingInspector*> (Target::createInspector());
                page->addPanel<FixedPanel> ("Settings", 220);
                page->addPanel<FixedPanel> ("Inputs", 180);
                page->addPanel<FixedPanel> ("Postures", 240);
                page->showPowerButton = true;
                page->addAndMakeVisible (page->powerButton);
                return page;
            }
        } target;

        c.showInspector (target);
        // The panels start at 8, 8 + 220 + 8 = 236 and 236 + 180 + 8 = 424, so the columns 20, 240
        // and 430 fall into one panel each. Row 60 is inside the header band, which runs from 54
        // to 77.
        for (int theme : { 0, 1 })
        {
            auto image = renderSnapshot (c, 700, 266, theme);
            saveSnapshot (image, theme == 1 ? "inspector-three-panels-light" : "inspector-three-panels-dark");
            // Each panel's header band in the panel colours (drawPanelBackground's header: 29 / 36).
            for (int x : { 20, 240, 430 })
                EXPECT_EQ (argb (image.getPixelAt (x, 60)), argb (getThemeColour (29, 36))) << x;
        }
    }
}
