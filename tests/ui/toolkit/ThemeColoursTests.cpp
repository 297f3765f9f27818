/*
 * Pins down the colour tables, button styles, theme switching, panel drawing and flex layout of
 * the toolkit. The current theme is the global currentUITheme, 0 for dark and 1 for light, so a
 * test that changes it directly puts it back to 0 before it ends. Switching goes through
 * setUITheme(), which also hands the setting to the writer installed in ApplicationHooks and
 * reaches the components on the desktop. That writer is global too, and the fixture's tearDown
 * step removes it. Rendered pixels are compared with the same colour values that the table test
 * lists.
 */
#include "model/ApplicationHooks.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/ThemeColours.h"

#include <map>

namespace
{
    using vorlet::test::ScopedVorletLook;

    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    // Upgrades of older projects and every panel rely on these values staying put.
    TEST (ThemeColours, TableOfIdsInBothThemes)
    {
        // The dark and light columns differ for id 42 only. The ids -1 and 49 lie just outside the
        // table on either side and must give opaque white.
        struct Case { int id; juce::uint32 dark, light; };
        const Case cases[] = {
            { 0, 0xFFD0D0D4, 0xFFD0D0D4 },  { 8, 0xFF91C3FD, 0xFF91C3FD },  { 19, 0xFFF9A9D5, 0xFFF9A9D5 },
            { 20, 0xFFFFFFFF, 0xFFFFFFFF }, { 22, 0xFF42454B, 0xFF42454B }, { 29, 0xFFC3C3C3, 0xFFC3C3C3 },
            { 30, 0xFFD9D9D9, 0xFFD9D9D9 }, { 33, 0xFF303030, 0xFF303030 }, { 35, 0xFF42454B, 0xFF42454B },
            { 37, 0xFF747474, 0xFF747474 }, { 40, 0xFFD9D9D9, 0xFFD9D9D9 }, { 41, 0xFF000000, 0xFF000000 },
            { 42, 0xFFFBBB3C, 0xFFFB923C }, { 43, 0xFFF64747, 0xFFF64747 }, { 44, 0xFF62D02E, 0xFF62D02E },
            { 45, 0xFF61A6FA, 0xFF61A6FA }, { 46, 0xFFF471B5, 0xFFF471B5 }, { 47, 0xFF2BD4BD, 0xFF2BD4BD },
            { 48, 0xFF61A6FA, 0xFF61A6FA }, { -1, 0xFFFFFFFF, 0xFFFFFFFF }, { 49, 0xFFFFFFFF, 0xFFFFFFFF },
        };

        for (int theme : { 0, 1 })
        {
            currentUITheme = theme;
            for (auto& c : cases)
                EXPECT_EQ (argb (getThemeColour (c.id)), theme == 1 ? c.light : c.dark)
                    << "id " << c.id << " theme " << theme;
        }
        // Later tests read the same global, so it goes back to dark.
        currentUITheme = 0;
    }

    TEST (ThemeColours, PaletteLookupsOutsideTheTable)
    {
        // Palette 3 exists but has no shade 250; the next two have a valid shade but no such
        // palette. All three must give white.
        EXPECT_EQ (argb (getPaletteColour (3, 250)), 0xFFFFFFFFu);
        EXPECT_EQ (argb (getPaletteColour (20, 300)), 0xFFFFFFFFu);
        EXPECT_EQ (argb (getPaletteColour (-1, 300)), 0xFFFFFFFFu);
        EXPECT_EQ (argb (getPaletteColour (0, 50)), 0xFFFCFCFCu);
        EXPECT_EQ (argb (getPaletteColour (19, 900)), 0xFF520F2Au);
        EXPECT_EQ (argb (getPaletteBaseColour (8)), 0xFF91C3FDu);
        // The base colour lookup answers a bad index with opaque red, unlike the shade lookup,
        // which gives white.
        EXPECT_EQ (argb (getPaletteBaseColour (20)), 0xFFFF0000u);
        EXPECT_EQ (argb (getPaletteBaseColour (-1)), 0xFFFF0000u);
    }

    TEST (ThemeColours, NearestPaletteByHue)
    {
        // Each pair is an input and the base colour expected for it. Hue decides, not likeness:
        // yellow has hue 60 degrees and 0xFFFFE561 about 50, while the green 0xFF61EA94 is at
        // about 142. The half-transparent input shows that the result is the opaque palette colour
        // and does not take over the input's alpha.
        const std::pair<juce::uint32, juce::uint32> cases[] = {
            { 0xFFFFFFFF, 0xFFD0D0D4 },   // white: palette 0
            { 0xFF0000FF, 0xFFD0D0D4 },   // blue ties with palette 0's hue; the lower palette wins
            { 0xFFFF0000, 0xFFFFA0A0 },   // red, black and greys have hue 0: palette 17
            { 0xFF000000, 0xFFFFA0A0 },
            { 0xFF808080, 0xFFFFA0A0 },
            { 0x80FFFFFF, 0xFFFFA0A0 },   // white with alpha is not white: a grey
            { 0xFF00FF00, 0xFF61EA94 },   // green: palette 13
            { 0xFFFFFF00, 0xFFFFE561 },   // yellow: palette 15
        };

        for (auto& [from, to] : cases)
            EXPECT_EQ (argb (findNearestPaletteColour (juce::Colour (from))), to)
                << juce::String::toHexString (from);
    }

    TEST (ThemeColours, ButtonStylesByExactName)
    {
        currentUITheme = 0;
        // One lookup fills both halves of the result: the light fields hold light values even
        // though the current theme is dark.
        auto primary = getButtonStyleColours (ButtonStylePrimary);
        EXPECT_EQ (argb (primary.backgroundOff), 0xFF747474u);
        EXPECT_EQ (argb (primary.backgroundOn), 0xFFFBBB3Cu);
        EXPECT_EQ (argb (primary.lightBackgroundOff), 0xFFC3C3C3u);
        EXPECT_EQ (argb (primary.lightBackgroundOn), 0xFFFB923Cu);
        EXPECT_EQ (argb (primary.lightIconOn), 0xFF000000u);

        auto secondaryMute = getButtonStyleColours (ButtonStyleSecondaryMute);
        EXPECT_EQ (argb (secondaryMute.backgroundOn), 0xFFF64747u);
        EXPECT_EQ (argb (secondaryMute.iconOn), 0xFF000000u);
        EXPECT_EQ (argb (secondaryMute.lightBackgroundOff), 0xFF969696u);
        EXPECT_EQ (argb (secondaryMute.lightBackgroundOn), 0xFFF64747u);

        auto solo = getButtonStyleColours (ButtonStyleTranslucentSolo);
        EXPECT_EQ (argb (solo.backgroundOff), 0x80000000u);
        EXPECT_EQ (argb (solo.iconOn), 0xFF000000u);

        auto blackIcon = getButtonStyleColours (ButtonStyleBlackIcon);
        EXPECT_EQ (argb (blackIcon.backgroundOn), 0x00000000u);
        EXPECT_EQ (argb (blackIcon.iconOff), 0xFF000000u);

        // Letter case matters; other names (text box styles, nothing) fall back to Primary.
        for (auto name : { juce::String ("buttonstylesecondary"), TextBoxStylePrimary, juce::String() })
        {
            // This field tells the styles apart well enough: Primary has 0xFFC3C3C3 here, while
            // SecondaryMute has 0xFF969696.
            auto c = getButtonStyleColours (name);
            EXPECT_EQ (argb (c.lightBackgroundOff), 0xFFC3C3C3u) << name;
        }

        // The current theme's half is picked by background() and icon().
        EXPECT_EQ (argb (primary.background (false)), 0xFF747474u);
        // The colours were fetched under the dark theme and are not fetched again, so the half
        // must be chosen when background() or icon() is called.
        currentUITheme = 1;
        EXPECT_EQ (argb (primary.background (true)), 0xFFFB923Cu);
        EXPECT_EQ (argb (primary.icon (false)), 0xFF000000u);
        currentUITheme = 0;
    }

    TEST (ThemeColours, ComponentStyleIsTheStyleProperty)
    {
        juce::Component c;
        // A component without the property gives an empty string, not an error.
        EXPECT_EQ (getComponentStyle (c), juce::String());
        c.getProperties().set ("style", ButtonStyleSecondary);
        EXPECT_EQ (getComponentStyle (c), ButtonStyleSecondary);
    }

    //==============================================================================
    class SetUIThemeTest : public vorlet::test::VorletTest
    {
    protected:
        // The writer set by a test captures that test's local vector by reference, so it must not
        // outlive the body. TearDown() also runs when an ASSERT has ended the body early, which a
        // reset on its last line would miss.
        void TearDown() override
        {
            ApplicationHooks::setSettingsWriter ({});
            VorletTest::TearDown();
        }
    };

    struct LookAndFeelCounter : public juce::Component
    {
        // Counts calls only, so a test can tell that the notice arrived without depending on what
        // changed.
        void lookAndFeelChanged() override   { ++changes; }
        int changes = 0;
    };

    TEST_F (SetUIThemeTest, StoresTheSettingReappliesColoursAndTellsEveryWindow)
    {
        ScopedVorletLook look (0);

        std::vector<std::pair<juce::String, juce::var>> stored;
        // Stands in for the settings store and keeps every write in order, so the number of writes
        // can be checked as well as their values.
        ApplicationHooks::setSettingsWriter ([&] (const juce::Identifier& key, const juce::var& value)
        {
            stored.emplace_back (key.toString(), value);
        });

        // A desktop window with a child and a grandchild: each hears the change.
        LookAndFeelCounter window, child, grandchild;
        // The children are declared after their parents and so destroyed first, each leaving its
        // parent while that still exists.
        window.addAndMakeVisible (child);
        child.addAndMakeVisible (grandchild);
        window.setSize (50, 50);
        // Makes the component a top-level window on the desktop; the other two are reached only
        // through it.
        window.addToDesktop (0);

        EXPECT_EQ (argb (look.lookAndFeel.findColour (juce::TextEditor::backgroundColourId)), 0xFF747474u);

        setUITheme (1);
        EXPECT_EQ (currentUITheme, 1);
        ASSERT_EQ (stored.size(), 1u);
        EXPECT_EQ (stored[0].first, "UITheme");
        EXPECT_EQ ((int) stored[0].second, 1);
        // The look and feel keeps its own copy of each colour, so this fails if the switch changes
        // the global but does not apply the colours again.
        EXPECT_EQ (argb (look.lookAndFeel.findColour (juce::TextEditor::backgroundColourId)), 0xFFC3C3C3u);
        // At least one notice is required, not exactly one, so a repeated notice is allowed.
        EXPECT_GE (window.changes, 1);
        EXPECT_GE (child.changes, 1);
        EXPECT_GE (grandchild.changes, 1);

        // Returns to the dark theme and shows that each switch adds one write: the second entry
        // holds 0.
        setUITheme (0);
        ASSERT_EQ (stored.size(), 2u);
        EXPECT_EQ ((int) stored[1].second, 0);
        window.removeFromDesktop();
    }

    TEST_F (SetUIThemeTest, TwoSwitchesRestoreEveryColour)
    {
        ScopedVorletLook look (0);

        // A sample of ids from different widgets. Each must have a different colour in the two
        // themes, or the count below fails.
        const int ids[] = { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId,
                            juce::Label::textColourId, juce::ComboBox::outlineColourId,
                            juce::ScrollBar::thumbColourId, juce::Slider::backgroundColourId,
                            juce::TextEditor::outlineColourId, juce::PopupMenu::highlightedBackgroundColourId,
                            juce::AlertWindow::backgroundColourId, juce::TooltipWindow::textColourId };

        std::map<int, juce::uint32> before;
        for (auto id : ids)
            before[id] = argb (look.lookAndFeel.findColour (id));

        setUITheme (1);
        int changed = 0;
        for (auto id : ids)
            changed += argb (look.lookAndFeel.findColour (id)) != before[id] ? 1 : 0;
        // All ten must have changed first; a colour that never moved would pass the restore check
        // without proving anything.
        EXPECT_EQ (changed, (int) std::size (ids));

        setUITheme (0);
        for (auto id : ids)
            EXPECT_EQ (argb (look.lookAndFeel.findColour (id)), before[id]) << id;
    }

    TEST_F (SetUIThemeTest, WithoutSettingsStoreOrApplicationItSwitchesAndStoresNothing)
    {
        // No writer, no Vorlet look and feel as the default: nothing to store, nothing to crash.
        ApplicationHooks::setSettingsWriter ({});
        // The false result says that no writer took the value, which is the state in which the
        // switches below have to work.
        EXPECT_FALSE (ApplicationHooks::setSetting ("UITheme", 1));

        juce::Component window;
        window.setSize (10, 10);
        // Gives the switch a plain desktop window to visit.
        window.addToDesktop (0);

        setUITheme (1);
        EXPECT_EQ (currentUITheme, 1);
        setUITheme (0);
        EXPECT_EQ (currentUITheme, 0);
        window.removeFromDesktop();
    }

    TEST (ThemeColours, RepaintComponentTreeIgnoresNull)
    {
        // There is nothing to compare; returning normally is the whole check.
        repaintComponentTree (nullptr);
    }

    //==============================================================================
    struct PanelComponent : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            // Reads the fields at paint time, so a test can change withHeader and render the same
            // panel again.
            drawPanelBackground (g, getLocalBounds(), withHeader, title, iconName);
        }

        bool withHeader = true;
        juce::String title, iconName;
    };

    TEST (PanelBackground, HeaderAndBodyColoursInBothThemes)
    {
        ScopedVorletLook look;
        PanelComponent panel;

        // The last argument picks the theme for the rendering.
        auto dark = vorlet::test::renderSnapshot (panel, 200, 100, 0);
        EXPECT_EQ (argb (dark.getPixelAt (100, 5)), 0xFF5F5F5Fu);    // header 36
        EXPECT_EQ (argb (dark.getPixelAt (100, 60)), 0xFF303030u);   // body 33
        // The bottom-left pixel of the 200 x 100 image lies outside the rounded corner and stays
        // transparent.
        EXPECT_EQ (argb (dark.getPixelAt (0, 99)), 0x00000000u);     // rounded bottom corner

        auto light = vorlet::test::renderSnapshot (panel, 200, 100, 1);
        // The two themes use different ids here, not two values of one id: 36 and 33 when dark, 29
        // and 27 when light.
        EXPECT_EQ (argb (light.getPixelAt (100, 5)), 0xFFC3C3C3u);   // header 29
        EXPECT_EQ (argb (light.getPixelAt (100, 60)), 0xFFADADADu);  // body 27

        panel.withHeader = false;
        auto plain = vorlet::test::renderSnapshot (panel, 200, 100, 0);
        // The row sampled as header above now shows the body colour.
        EXPECT_EQ (argb (plain.getPixelAt (100, 5)), 0xFF303030u);
        EXPECT_EQ (argb (plain.getPixelAt (0, 0)), 0x00000000u);     // top corners rounded too
    }

    TEST (PanelBackground, TwentyPixelsHighIsAllHeader)
    {
        ScopedVorletLook look;
        PanelComponent panel;
        auto image = vorlet::test::renderSnapshot (panel, 100, 20, 0);
        // Row 19 is the last one, so no body may show below the header. Sampling at x = 50 keeps
        // away from the corners.
        for (int y : { 2, 10, 19 })
            EXPECT_EQ (argb (image.getPixelAt (50, y)), 0xFF5F5F5Fu) << y;
    }

    TEST (LayoutFlexItems, RowCentresItemsAndKeepsTheCallersArray)
    {
        juce::Component a, b;
        juce::FlexItem items[] = { juce::FlexItem (a).withWidth (40).withHeight (20),
                                   juce::FlexItem (b).withWidth (60).withHeight (10) };

        layoutFlexItems ({ 0, 0, 200, 40 }, items, 2, juce::FlexBox::Direction::row);
        // The items are 40 + 60 = 100 px wide, so centring in 200 starts them at x = 50 and then
        // 90. Heights are centred singly: (40 - 20) / 2 = 10 and (40 - 10) / 2 = 15.
        EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (50, 10, 40, 20));
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (90, 15, 60, 10));
        // The layout leaves the caller's items untouched, so the same array can serve for the
        // column below.
        EXPECT_EQ (items[0].currentBounds, juce::Rectangle<float>());

        layoutFlexItems ({ 0, 0, 100, 100 }, items, 2, juce::FlexBox::Direction::column);
        // In a column the heights add up to 30, so the stack starts at (100 - 30) / 2 = 35 and the
        // second item at 55. Widths are centred singly, giving x = 30 and x = 20.
        EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (30, 35, 40, 20));
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (20, 55, 60, 10));
    }
}
