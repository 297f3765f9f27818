/*
 * Builds the sidebar without a window and checks its panel order, sizes, stored state, scroll
 * shadows and scene list. The fixture prepares a three-scene arrangement but leaves the sidebar
 * unbuilt, so a test can first plant stored text in the in-memory settings. Building the sidebar
 * reads that text, and tests which check saving destroy the sidebar before parsing what the
 * settings then hold. Panel checks go through small helpers that flatten the list into names or
 * heights, while the arrow icon test needs no sidebar.
 */
#include "SidebarTestSupport.h"

#include "support/Snapshots.h"
#include "ui/main/DynamicSidebarComponent.h"
#include "ui/main/SceneListComponent.h"
#include "ui/main/TooltipDisplayComponent.h"
#include "ui/toolkit/ArrowIcons.h"
#include "ui/toolkit/ThemeColours.h"

#include <optional>

namespace
{
    using namespace vorlet::test;

    // Names come from the panels' state trees, in the list's current order, so a comparison checks
    // both which panels exist and how they are arranged.
    juce::StringArray panelNames (const SidebarPanelListComponent& list)
    {
        juce::StringArray names;
        for (auto* panel : list.panels)
            names.add (panel->getValueTree()[SidebarIds::name].toString());
        return names;
    }

    // Heights are taken from the components themselves, not their trees, so they show the layout
    // result. Tests that care about the stored height read the tree separately.
    juce::Array<int> panelHeights (const SidebarPanelListComponent& list)
    {
        juce::Array<int> heights;
        for (auto* panel : list.panels)
            heights.add (panel->getHeight());
        return heights;
    }

    // Parses what the settings hold now. A missing key or text that does not parse gives an
    // invalid tree, so callers check its type or child count before relying on its contents. The
    // settings are not const because looking up a map key may insert it.
    juce::ValueTree storedState (InMemorySettings& settings)
    {
        auto xml = juce::parseXML (settings.values[SidebarIds::sidebarState.toString()].toString());
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    class SidebarTest : public SceneProjectTest
    {
    protected:
        // The look is installed before any component exists, and TearDown removes it last, so it
        // outlives the sidebar.
        void SetUp() override
        {
            look.emplace();
            SceneProjectTest::SetUp();
            makeArrangement ({ "Intro", "Verse", "Chorus" }, 0);
        }

        void TearDown() override
        {
            // The sidebar must go before the base class deletes the arrangement, solo and undo
            // managers. This also covers a test that stopped early at a failed ASSERT; resetting
            // an empty optional does nothing.
            sidebar.reset();
            SceneProjectTest::TearDown();
            look.reset();
        }

        std::optional<ScopedVorletLook> look;
        std::optional<DynamicSidebarComponent> sidebar;
    };

    //==============================================================================
    TEST_F (SidebarTest, FirstStartGivesTheDefaultOrderHeightsAndListSize)
    {
        sidebar.emplace();
        auto& list = sidebar->panelList;

        // The names are spelled out instead of using SidebarIds, so changing an identifier that
        // saved settings depend on fails here.
        EXPECT_EQ (panelNames (list), juce::StringArray ({ "DeviceManagerComponent", "ArrangementListBoxComponent",
                                                           "DeviceInputSelectorComponent", "TooltipDisplayComponent" }));
        EXPECT_EQ (panelHeights (list), juce::Array<int> ({ 240, 140, 160, 130 }));
        // The height is 240 + 140 + 160 + 130 = 670 for the panels plus 7 px after each of the
        // four, 28, giving 698.
        EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (0, 0, 334, 698));

        // Titles, add buttons and accessibility as the panels were built.
        juce::StringArray titles;
        for (auto* panel : list.panels)
            titles.add (panel->getContent()->getPanelTitle());
        EXPECT_EQ (titles, juce::StringArray ({ "Devices", "Scenes", "Device Inputs", "Info" }));
        EXPECT_TRUE (list.panels[0]->addButton.isVisible());
        EXPECT_EQ (list.panels[0]->addButton.getTitle(), "Add a new device");
        EXPECT_EQ (list.panels[1]->addButton.getTitle(), "Create a new scene");
        EXPECT_FALSE (list.panels[2]->addButton.isVisible());
        EXPECT_FALSE (list.panels[3]->addButton.isVisible());
        EXPECT_EQ (list.panels[1]->getTitle(), "Scenes");
        EXPECT_FALSE (list.panels[3]->isAccessible());
        EXPECT_EQ (list.getTitle(), "Sidebar");

        // Panel layout: header 23, add button square 8 px from the right, edge 5 px, content between.
        auto* devices = list.panels[0];
        EXPECT_EQ (devices->getBounds(), juce::Rectangle<int> (0, 0, 334, 240));
        // The button's left is 334 - 8 - 23 = 303. The content's height below is 240 - 23 - 5 =
        // 212, and the next panel starts after the 7 px gap, at 247.
        EXPECT_EQ (devices->addButton.getBounds(), juce::Rectangle<int> (303, 0, 23, 23));
        EXPECT_EQ (devices->resizeEdge.getBounds(), juce::Rectangle<int> (0, 235, 334, 5));
        EXPECT_EQ (devices->getContent()->getBounds(), juce::Rectangle<int> (0, 23, 334, 212));
        EXPECT_EQ (list.panels[1]->getY(), 247);

        // The Scenes panel's add button adds a scene.
        list.panels[1]->addButton.triggerClick();
        // triggerClick posts its click as a message, so the fourth scene appears only once the
        // message loop has run.
        EXPECT_TRUE (pumpUntil ([&] { return arrangement().getNumChildren() == 4; }));

        sidebar.reset();
        auto state = storedState (settings);
        ASSERT_TRUE (state.hasType (SidebarIds::SIDEBARPANELLIST));
        EXPECT_EQ (state.getNumChildren(), 4);
        EXPECT_EQ ((int) state.getChild (2)[SidebarIds::height], 160);
    }

    TEST_F (SidebarTest, StoredStateKeepsItsOrderDropsStrangersAndDuplicatesAndLiftsLowHeights)
    {
        // Planted before the sidebar is built. The first entry for a name wins, so the 400 of the
        // second TooltipDisplayComponent is ignored, and the first one's 50 is lifted to the
        // minimum of 100. The unknown OldPanel is dropped.
        settings.values[SidebarIds::sidebarState.toString()] =
            "<SIDEBARPANELLIST>"
            "<SIDEBARPANEL Name=\"TooltipDisplayComponent\" Height=\"50\" Colour=\"red\"/>"
            "<SIDEBARPANEL Name=\"OldPanel\" Height=\"300\"/>"
            "<SIDEBARPANEL Name=\"ArrangementListBoxComponent\" Height=\"210\"/>"
            "<SIDEBARPANEL Name=\"TooltipDisplayComponent\" Height=\"400\"/>"
            "</SIDEBARPANELLIST>";

        sidebar.emplace();
        auto& list = sidebar->panelList;
        // The two panels absent from the stored text follow the stored ones, in their default
        // order and with their default heights of 240 and 160.
        EXPECT_EQ (panelNames (list), juce::StringArray ({ "TooltipDisplayComponent", "ArrangementListBoxComponent",
                                                           "DeviceManagerComponent", "DeviceInputSelectorComponent" }));
        EXPECT_EQ (panelHeights (list), juce::Array<int> ({ 100, 210, 240, 160 }));
        EXPECT_EQ (list.getHeight(), 100 + 210 + 240 + 160 + 4 * 7);

        // A resized panel stores its height at once and the list follows.
        list.panels[1]->setSize (334, 150);
        EXPECT_EQ ((int) list.panels[1]->getValueTree()[SidebarIds::height], 150);
        EXPECT_EQ (list.getHeight(), 100 + 150 + 240 + 160 + 4 * 7);
        // The panel below moves up with the shrink: 100 + 7 + 150 + 7 = 264, where it was at 324
        // before.
        EXPECT_EQ (list.panels[2]->getY(), 100 + 7 + 150 + 7);

        sidebar.reset();
        auto state = storedState (settings);
        ASSERT_EQ (state.getNumChildren(), 4);
        EXPECT_EQ (state.getChild (0)[SidebarIds::name].toString(), "TooltipDisplayComponent");
        // The lifted height is what gets saved, not the 50 that was read, and the unknown Colour
        // property is not carried over.
        EXPECT_EQ ((int) state.getChild (0)[SidebarIds::height], 100);
        EXPECT_FALSE (state.getChild (0).hasProperty ("Colour"));
        EXPECT_EQ ((int) state.getChild (1)[SidebarIds::height], 150);
    }

    // A stored state the sidebar cannot use gives the defaults, and is refused with its
    // reason first, so the settings store keeps it aside and the user is told.
    TEST_F (SidebarTest, UnreadableStateGivesTheDefaults)
    {
        struct Case { const char* text; const char* reason; };
        // The reason is matched as a substring. Four of the malformed texts end inside a character
        // or entity reference. The last case is well-formed and has the right root element, so its
        // refusal must name the attribute at fault.
        const Case cases[] = {
            { "<SIDEBARPANELLIST><broken", "The text is not well-formed XML" },
            { "<SIDEBARPANELLIST a=\"&#x", "The text is not well-formed XML" },
            { "<SIDEBARPANELLIST>&#x",      "The text is not well-formed XML" },
            { "<SIDEBARPANELLIST>&amp",     "The text is not well-formed XML" },
            { "<SIDEBARPANELLIST>&#12",     "The text is not well-formed XML" },
            { "<OSCDESTINATIONLIST/>",      "Its XML is a \"OSCDESTINATIONLIST\" element, not the sidebar's \"SIDEBARPANELLIST\"." },
            { "<SIDEBARPANELLIST base64:b=\"-4.AAAA\"/>", "base64:b" },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            settings.values[SidebarIds::sidebarState.toString()] = c.text;
            // Refusals accumulate in the fixture, so they are cleared for each case to make the
            // count of exactly one meaningful.
            settings.refusals.clear();
            sidebar.emplace();
            EXPECT_EQ (panelHeights (sidebar->panelList), juce::Array<int> ({ 240, 140, 160, 130 }));
            ASSERT_EQ (settings.refusals.size(), 1u);
            EXPECT_EQ (settings.refusals[0].first, "SidebarState");
            EXPECT_TRUE (settings.refusals[0].second.contains (c.reason)) << settings.refusals[0].second;
            sidebar.reset();
        }

        // A state it can use, and none at all, are not refused.
        for (auto* text : { "<SIDEBARPANELLIST/>", "" })
        {
            settings.values[SidebarIds::sidebarState.toString()] = text;
            settings.refusals.clear();
            sidebar.emplace();
            EXPECT_TRUE (settings.refusals.empty()) << text;
            sidebar.reset();
        }
    }

    TEST_F (SidebarTest, ShadowsFollowTheScrollPosition)
    {
        sidebar.emplace();
        // The list is 698 px high, so at 400 px there is hidden content below and none above.
        sidebar->setSize (334, 400);
        auto& viewport = sidebar->viewport;
        EXPECT_FALSE (viewport.isVerticalScrollBarShown());
        EXPECT_FALSE (viewport.topShadowShown);
        EXPECT_TRUE (viewport.bottomShadowShown);

        // Alpha is distance / 80 x 0.4 x 255, so 40 px gives 51 and 80 px gives 102.
        EXPECT_EQ (SidebarViewport::shadowAlpha (40), 51);
        EXPECT_EQ (SidebarViewport::shadowAlpha (80), 102);
        EXPECT_EQ (SidebarViewport::shadowAlpha (0), 0);

        // At 40 px down the top edge darkens by 40/80 x 0.4 of black.
        viewport.setViewPosition (0, 40);
        EXPECT_TRUE (viewport.topShadowShown);
        auto shaded = renderSnapshot (*sidebar, 334, 400, 0, 1.0f, juce::Colours::grey);
        // Clearing the flags by hand gives a reference picture at the same scroll position, so the
        // two renderings differ only by the shadows. The next change of view position sets the
        // flags again.
        viewport.topShadowShown = false;
        viewport.bottomShadowShown = false;
        auto plain = renderSnapshot (*sidebar, 334, 400, 0, 1.0f, juce::Colours::grey);
        // The expected colour is the unshaded pixel under black at alpha 51; the tolerance of 3
        // allows for rounding in blending.
        const auto expected = plain.getPixelAt (200, 0).overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 51));
        const auto got = shaded.getPixelAt (200, 0);
        EXPECT_NEAR (got.getRed(), expected.getRed(), 3);
        EXPECT_NEAR (got.getGreen(), expected.getGreen(), 3);
        // Halfway down the view, neither shadow may reach.
        EXPECT_EQ (shaded.getPixelAt (200, 200), plain.getPixelAt (200, 200));

        // At the end: no bottom shadow, the top one at full depth.
        viewport.setViewPosition (0, 1000);
        // The requested 1000 is clamped to the furthest scroll position, 698 - 400 = 298.
        EXPECT_EQ (viewport.getViewPositionY(), 298);
        EXPECT_TRUE (viewport.topShadowShown);
        EXPECT_FALSE (viewport.bottomShadowShown);
        saveSnapshot (renderSnapshot (*sidebar, 334, 400, 0, 1.0f, juce::Colours::grey), "sidebar-scrolled");

        viewport.setViewPosition (0, 0);
        EXPECT_FALSE (viewport.topShadowShown);
        EXPECT_TRUE (viewport.bottomShadowShown);
        auto full = renderSnapshot (*sidebar, 334, 720, 0, 1.0f, juce::Colours::grey);
        saveSnapshot (full, "sidebar");
        // At 720 px the whole list fits unscrolled, so list and picture coordinates agree: 247 is
        // the top of the Scenes panel, 23 its header, and 11 px further lies in the first row.
        // That row is current because the fixture selects scene 0.
        EXPECT_EQ (full.getPixelAt (200, 247 + 23 + 11).getARGB(), getThemeColour (35).getARGB());   // the current scene's row
        saveSnapshot (renderSnapshot (*sidebar, 334, 720, 1, 1.0f, juce::Colours::white), "sidebar-light");
    }

    TEST_F (SidebarTest, ArrangementChangesReachTheSceneList)
    {
        sidebar.emplace();
        auto* scenes = dynamic_cast<SceneListComponent*> (sidebar->getPanelContent (SidebarIds::scenesPanel));
        ASSERT_NE (scenes, nullptr);
        EXPECT_EQ (scenes->getNumRows(), 3);

        juce::ValueTree other (ArrangementIds::ARRANGEMENT);
        other.appendChild (juce::ValueTree (SceneIds::SCENE), nullptr);
        sidebar->arrangementChanged (other);
        // ValueTree equality means the same underlying tree, so a copy with equal contents would
        // fail.
        EXPECT_EQ (scenes->arrangement, other);
        EXPECT_EQ (scenes->getNumRows(), 1);
    }

    TEST_F (SidebarTest, ArrowIconsPickTheThemeAndRowState)
    {
        // The theme is a global, so the test puts it back to 0 after trying both. The index is
        // twice the theme plus one for a true row state.
        currentUITheme = 0;
        EXPECT_EQ (ArrowIcons::indexFor (false), 0);
        EXPECT_EQ (ArrowIcons::indexFor (true), 1);
        currentUITheme = 1;
        EXPECT_EQ (ArrowIcons::indexFor (false), 2);
        EXPECT_EQ (ArrowIcons::indexFor (true), 3);
        currentUITheme = 0;

        auto* icons = ArrowIcons::getInstance();
        for (int i = 0; i < 4; ++i)
            EXPECT_NE (icons->get (i), nullptr) << i;
        // Valid indices are 0 to 3; one past the end must give null.
        EXPECT_EQ (icons->get (4), nullptr);

        // The image starts fully transparent, so the opaque pixels counted below can only come
        // from the drawing. The inner scope ends the Graphics object before the pixels are read.
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        {
            juce::Graphics g (image);
            ArrowIcons::draw (g, juce::Rectangle<float> { 0.0f, 0.0f, 24.0f, 24.0f }, true);
        }
        int painted = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                painted += image.getPixelAt (x, y).getAlpha() > 200 ? 1 : 0;
        EXPECT_GT (painted, 10);
        // The icons pointer is dangling after this, so it must stay the last use.
        ArrowIcons::deleteInstance();
    }

    TEST_F (SidebarTest, TheInfoPanelHoldsTheOnlyTooltipWindow)
    {
        sidebar.emplace();
        auto* info = dynamic_cast<TooltipDisplayComponent*> (sidebar->getPanelContent (SidebarIds::infoPanel));
        ASSERT_NE (info, nullptr);
        // A TooltipWindow with a parent draws inside that component instead of opening a desktop
        // window of its own.
        EXPECT_EQ (info->tooltipWindow.getParentComponent(), info);
        // Checks the constant alone; no tip is shown or timed here.
        EXPECT_EQ (TooltipDisplayComponent::delayMs, 300);
    }
}
