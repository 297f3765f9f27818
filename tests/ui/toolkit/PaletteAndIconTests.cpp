/*
 * Checks the toolkit's palette, style guide, micro:bit tables and icons by comparing bounds and
 * tables and by drawing into images and sampling pixels. Mouse events come from mouseAt() and go
 * straight to a component's handlers, so no message loop has to run. Two of the icon path tests
 * walk the list built by allIcons(), so a path added there is checked for size, winding rule and
 * visible ink. Tests that render a component hold a ScopedVorletLook for their whole body. The
 * last test works on the shared icon cache, which it deletes before it ends.
 */
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/ColourPalette.h"
#include "ui/toolkit/IconPaths.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/MicrobitTables.h"
#include "ui/toolkit/StyleGuideComponent.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    using vorlet::test::ScopedVorletLook;
    using vorlet::test::renderSnapshot;
    using vorlet::test::saveSnapshot;
    using vorlet::test::useShippedIcons;

    // Colours are compared as packed 0xAARRGGBB integers, so a wrong alpha fails a check just as a
    // wrong hue does.
    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    // Drives a component with real mouse events from JUCE's main mouse source.
    juce::MouseEvent mouseAt (juce::Component& target, juce::Point<int> local)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        // The position is relative to target, which is both event component and originator. It
        // doubles as the mouse-down position, so the event reads as a single click without a drag.
        // No modifier or button flags are set.
        return { source, local.toFloat(), juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &target, &target, juce::Time::getCurrentTime(), local.toFloat(),
                 juce::Time::getCurrentTime(), 1, false };
    }

    //==============================================================================
    TEST (ColourPalette, TwentySwatchesSixToARow)
    {
        // Nothing here calls setSize(), so the constructor alone must size the palette and place
        // its swatches.
        ColourPalette palette;
        EXPECT_EQ (palette.getWidth(), 150);
        EXPECT_EQ (palette.getHeight(), 126);
        // Stops on a wrong count, because the checks below index the array up to 19.
        ASSERT_EQ (palette.swatches.size(), 20);

        // Six 24-px swatches take 144 of the 150 px, which leaves 3 px on each side. Swatch 19 is
        // in row 19 / 6 = 3 and column 19 % 6 = 1, so x = 3 + 24 = 27 and y = 3 * 24 = 72.
        EXPECT_EQ (palette.swatches[0]->getBounds(), juce::Rectangle<int> (3, 0, 24, 24));
        EXPECT_EQ (palette.swatches[6]->getBounds(), juce::Rectangle<int> (3, 24, 24, 24));
        EXPECT_EQ (palette.swatches[19]->getBounds(), juce::Rectangle<int> (27, 72, 24, 24));

        for (int i = 0; i < 20; ++i)
            EXPECT_EQ (palette.swatches[i]->colour, getPaletteBaseColour (i)) << i;
        // Transparent black means that nothing has been picked yet.
        EXPECT_EQ (palette.selectedColour, juce::Colour (0x00000000));
    }

    TEST (ColourPalette, ClickOnASwatchRecordsItsColourAndClicksBetweenKeepIt)
    {
        ScopedVorletLook look;
        ColourPalette palette;
        // getComponentAt() returns null for a component that is not visible, and a new JUCE
        // component starts hidden.
        palette.setVisible (true);

        // The left margin, the empty end of the last row and the space below the grid.
        for (auto p : { juce::Point<int> (1, 10), juce::Point<int> (100, 80), juce::Point<int> (20, 110) })
        {
            auto* hit = palette.getComponentAt (p);
            // If a swatch did cover one of these points it is pressed as the mouse would press it,
            // so the mistake also shows up in selectedColour after the loop. The event needs
            // coordinates local to the swatch, hence the subtraction.
            if (hit != nullptr && hit != &palette)
                hit->mouseDown (mouseAt (*hit, p - hit->getPosition()));
            EXPECT_EQ (hit, &palette) << p.toString();
        }
        EXPECT_EQ (palette.selectedColour, juce::Colour (0x00000000));

        // Swatch 19 covers x 27 to 51 and y 72 to 96, so (30, 80) falls inside it, at (3, 8) in
        // its own coordinates.
        auto* swatch = palette.getComponentAt (juce::Point<int> (30, 80));
        ASSERT_EQ (swatch, palette.swatches[19]);
        swatch->mouseDown (mouseAt (*swatch, { 3, 3 }));
        EXPECT_EQ (argb (palette.selectedColour), 0xFFF9A9D5u);
    }

    TEST (ColourPalette, HoverEnlargesTheFillAndAddsAWhiteFrame)
    {
        ScopedVorletLook look;
        ColourPalette palette;
        auto& swatch = *palette.swatches[8];

        auto plain = renderSnapshot (swatch, 24, 24);
        // At rest the fill stops short of the swatch's edge, so the leftmost column stays
        // transparent.
        EXPECT_EQ (argb (plain.getPixelAt (0, 12)), 0x00000000u);
        EXPECT_EQ (argb (plain.getPixelAt (12, 12)), 0xFF91C3FDu);

        swatch.mouseEnter (mouseAt (swatch, { 5, 5 }));
        auto hovered = renderSnapshot (swatch, 24, 24);
        EXPECT_EQ (argb (hovered.getPixelAt (0, 12)), 0xFFFFFFFFu);
        // The frame is one pixel wide: column 0 is white and column 1 already has the swatch's
        // colour.
        EXPECT_EQ (argb (hovered.getPixelAt (1, 12)), 0xFF91C3FDu);
        EXPECT_EQ (argb (hovered.getPixelAt (12, 12)), 0xFF91C3FDu);

        // The exit point lies outside the 24-px swatch, as it would when the mouse really leaves.
        swatch.mouseExit (mouseAt (swatch, { 30, 30 }));
        EXPECT_FALSE (swatch.hovered);

        // Taken after the exit, so the saved picture shows every swatch at rest.
        auto image = renderSnapshot (palette, 150, 126, 0, 1.0f, getThemeColour (33));
        saveSnapshot (image, "colour-palette");
    }

    //==============================================================================
    TEST (StyleGuide, EveryPaletteRowShowsInBothThemes)
    {
        ScopedVorletLook look;
        StyleGuideComponent guide;
        EXPECT_EQ (guide.getWidth(), 600);
        EXPECT_EQ (guide.getHeight(), 840);

        for (int theme : { 0, 1 })
        {
            // The same guide object is drawn under both themes, so its colours have to be looked
            // up when it paints and not kept from construction.
            auto image = renderSnapshot (guide, guide.getWidth(), guide.getHeight(), theme);
            saveSnapshot (image, theme == 1 ? "style-guide-light" : "style-guide-dark");

            EXPECT_EQ (argb (image.getPixelAt (5, 5)), theme == 1 ? 0xFFADADADu : 0xFF303030u);
            EXPECT_EQ (argb (image.getPixelAt (20, 20)), 0xFFFCFCFCu);     // palette 0, shade 50
            EXPECT_EQ (argb (image.getPixelAt (70, 20)), 0xFFF4F4F5u);     // shade 100 after a 10-px gap
            // Shade 50 starts at x = 20 and shade 100 at x = 70. A pixel at x = 65 lies in the gap
            // between them and must match the background at (5, 5).
            EXPECT_EQ (argb (image.getPixelAt (65, 20)), argb (image.getPixelAt (5, 5)));

            // The last palette's row, the one a 600 x 800 guide had no room for.
            EXPECT_EQ (argb (image.getPixelAt (21, 20 + 19 * 40 + 5)), 0xFFFDF2F8u);
            // Rows are 40 px apart and shades 50 px apart. Palette 19 starts at y = 20 + 760 =
            // 780, and this sample is at x = 475, y = 809, near the lower edge of shade 900. With
            // 840 px of height the row is fully in view.
            EXPECT_EQ (argb (image.getPixelAt (20 + 9 * 50 + 5, 20 + 19 * 40 + 29)), 0xFF520F2Au);
        }
    }

    //==============================================================================
    TEST (MicrobitTables, SevenColoursAndTwentyThreePads)
    {
        auto& colours = MicrobitTables::getColours();
        ASSERT_EQ (colours.size(), 7);
        EXPECT_EQ (argb (colours[0]), 0xFFCC06C4u);
        EXPECT_EQ (argb (colours[6]), 0xFFE30404u);

        auto& pads = MicrobitTables::getPadRectangles();
        ASSERT_EQ (pads.size(), 23);
        EXPECT_EQ (pads[0], juce::Rectangle<float> (20.0f, 283.0f, 35.0f, 35.0f));
        EXPECT_EQ (pads[3], juce::Rectangle<float> (0.0f, 315.0f, 10.9f, 42.0f));
        EXPECT_EQ (pads[5], juce::Rectangle<float> (71.69f, 315.0f, 8.0f, 42.0f));
        EXPECT_EQ (pads[22], juce::Rectangle<float> (441.0f, 315.0f, 11.1f, 42.0f));

        // Left to right along the connector, none overlapping the next.
        for (int i = 4; i < 23; ++i)
            EXPECT_LE (pads[i - 1].getRight(), pads[i].getX()) << i;
    }

    //==============================================================================
    struct NamedPath { const char* name; const juce::Path* path; bool nonZero; };

    // The pointers refer to members of the shared iconPaths object and own nothing. The flag is
    // the winding rule each path must carry: true for non-zero, false for even-odd, where
    // overlapping outlines cut holes.
    std::vector<NamedPath> allIcons()
    {
        auto& p = iconPaths;
        return {
            { "plus", &p.plus, true }, { "pushButton", &p.pushButton, true }, { "heart", &p.heart, true },
            { "ledStrip", &p.ledStrip, true }, { "leapMotion", &p.leapMotion, false }, { "osc", &p.osc, false },
            { "handSide", &p.handSide, true }, { "handFlat", &p.handFlat, true },
            { "triangleDown", &p.triangleDown, true }, { "microbit", &p.microbit, false },
            { "leftGlove", &p.leftGlove, false }, { "rightGlove", &p.rightGlove, true },
            { "rotateArrow", &p.rotateArrow, true }, { "phoneSide", &p.phoneSide, false },
            { "phoneFront", &p.phoneFront, false }, { "midi", &p.midi, false }, { "bodySuit", &p.bodySuit, false },
            { "microbitLabels", &p.microbitLabels, false }, { "microbitBoard", &p.microbitBoard, false },
            { "trembaApp", &p.trembaApp, false }, { "genkiWave", &p.genkiWave, false },
            { "orbelLogo", &p.orbelLogo, false }, { "spectacles", &p.spectacles, false },
        };
    }

    TEST (IconPaths, EveryIconFillsTheUnitSquareAlongItsLongerSide)
    {
        const float tolerance = 1.0e-4f;

        for (auto& icon : allIcons())
        {
            auto b = icon.path->getBounds();
            SCOPED_TRACE (icon.name);
            // An empty path has zero-sized bounds, so the position checks would say nothing useful
            // about it.
            ASSERT_FALSE (icon.path->isEmpty());
            EXPECT_EQ (icon.path->isUsingNonZeroWinding(), icon.nonZero);

            EXPECT_GE (b.getX(), -tolerance);
            EXPECT_GE (b.getY(), -tolerance);
            EXPECT_LE (b.getRight(), 1.0f + tolerance);
            EXPECT_LE (b.getBottom(), 1.0f + tolerance);

            // The longer side must run from 0 to 1 and the shorter one be centred on 0.5. An icon
            // 1 wide and 0.6 high spans y = 0.2 to 0.8. A square icon takes the first branch and
            // passes either way.
            if (b.getWidth() >= b.getHeight())
            {
                EXPECT_NEAR (b.getX(), 0.0f, tolerance);
                EXPECT_NEAR (b.getRight(), 1.0f, tolerance);
                EXPECT_NEAR (b.getCentreY(), 0.5f, tolerance);
            }
            else
            {
                EXPECT_NEAR (b.getY(), 0.0f, tolerance);
                EXPECT_NEAR (b.getBottom(), 1.0f, tolerance);
                EXPECT_NEAR (b.getCentreX(), 0.5f, tolerance);
            }
        }
    }

    TEST (IconPaths, RightGloveIsTheLeftGloveMirrored)
    {
        juce::Path mirrored (iconPaths.leftGlove);
        // Scaling by -1 and then moving by 1 maps x to 1 - x, so a point at 0.2 lands on 0.8 and
        // the shape stays in the unit square. The order matters: moving first would give -1 - x.
        mirrored.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (1.0f, 0.0f));
        mirrored.setUsingNonZeroWinding (true);

        // Same shape, point for point.
        juce::Path::Iterator a (mirrored), b (iconPaths.rightGlove);
        int points = 0;
        while (a.next())
        {
            // Stops at once if the right glove has fewer elements, since there would be no current
            // element to compare with.
            ASSERT_TRUE (b.next());
            EXPECT_EQ (a.elementType, b.elementType);
            EXPECT_NEAR (a.x1, b.x1, 1.0e-4f);
            EXPECT_NEAR (a.y1, b.y1, 1.0e-4f);
            ++points;
        }
        // The loop ends with the left glove, so this catches extra elements in the right one. The
        // count below keeps two empty paths from passing as equal.
        EXPECT_FALSE (b.next());
        EXPECT_GT (points, 10);
    }

    TEST (IconPaths, IconsRenderInkWhereTheShapeIs)
    {
        ScopedVorletLook look;

        // A sheet of every icon for review; each must put ink somewhere in its cell.
        const int cell = 64, columns = 6;
        auto icons = allIcons();
        // The row count is rounded up: 23 icons in 6 columns give (23 + 5) / 6 = 4 rows, so the
        // sheet is 384 x 256.
        juce::Image sheet (juce::Image::ARGB, cell * columns, cell * (int) ((icons.size() + columns - 1) / columns), true);
        juce::Graphics g (sheet);
        g.fillAll (getThemeColour (33));

        for (size_t i = 0; i < icons.size(); ++i)
        {
            juce::Rectangle<float> area ((float) (cell * (int) (i % columns)), (float) (cell * (int) (i / columns)),
                                         (float) cell, (float) cell);
            g.setColour (getThemeColour (20));
            // A unit-square icon becomes 56 px and is moved in by 4 px, which keeps it clear of
            // the neighbouring cells whose ink is counted separately.
            g.fillPath (*icons[i].path, juce::AffineTransform::scale (cell - 8.0f).translated (area.getX() + 4, area.getY() + 4));

            int ink = 0;
            // Samples every second pixel both ways, 32 x 32 per cell. The icons are white, and the
            // dark sheet colour is far below 0.9 brightness, so it never counts as ink.
            for (int y = (int) area.getY(); y < (int) area.getBottom(); y += 2)
                for (int x = (int) area.getX(); x < (int) area.getRight(); x += 2)
                    ink += sheet.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
            EXPECT_GT (ink, 8) << icons[i].name;
        }
        saveSnapshot (sheet, "icon-paths");

        // An even-odd icon shows its holes: the ring's centre of the microbit is empty
        // around the board (the ring itself is ink).
        juce::Image one (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g1 (one);
        g1.setColour (juce::Colours::white);
        g1.fillPath (iconPaths.microbit, juce::AffineTransform::scale (100.0f));
        EXPECT_GT (one.getPixelAt (50, 2).getAlpha(), 200);
        EXPECT_EQ (one.getPixelAt (50, 15).getAlpha(), 0);
    }

    //==============================================================================
    // Every icon name that the interface asks the icon cache for ships with the program,
    // and its black parts take the colour asked for.
    TEST (ShippedIcons, EveryNameIsFoundAndRecolours)
    {
        auto* icons = pexa::Icons::getInstance();
        ASSERT_NE (icons, nullptr);
        // Has to come before the lookups below, which expect every name to be found.
        icons->addShippedFolders();

        const char* names[] = {
            "save_24px", "delete_24px", "undo_24px", "published_with_changes_24px", "keyboard_arrow_down_24px",
            "sunny_24px", "brightness_2_24px", "link_24px", "link_off_24px", "usb_24px", "radar_24px",
            "visibility_24px", "battery_0_bar_24px", "bolt_24px", "close_24px", "power_rounded_24px",
            "data_info_alert_24px", "bluetooth_24px", "wifi_24px", "solo", "Orbel", "midi",
            "pexa_glove_classic_left", "pexa_glove_classic_right", "pexa_glove_current_left",
            "pexa_glove_current_right",
        };

        for (auto* name : names)
        {
            // Pure green separates recoloured parts from anything left black or in another colour.
            auto icon = icons->getIcon (name, juce::Colour (0xFF00FF00));
            ASSERT_NE (icon, nullptr) << name;

            juce::Image image (juce::Image::ARGB, 48, 48, true);
            {
                juce::Graphics g (image);
                icon->drawWithin (g, { 0.0f, 0.0f, 48.0f, 48.0f }, juce::RectanglePlacement::centred, 1.0f);
            }

            int green = 0, other = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                {
                    auto c = image.getPixelAt (x, y);
                    // Antialiased edges are skipped, since their colour is rounded at low alpha;
                    // only practically solid pixels are judged.
                    if (c.getAlpha() < 250)
                        continue;
                    (c.getGreen() > 200 && c.getRed() < 40 && c.getBlue() < 40 ? green : other)++;
                }
            EXPECT_GT (green, 40) << name;
            // One solid pixel that is not green fails the icon, so all of its solid parts must
            // follow the colour asked for.
            EXPECT_EQ (other, 0) << name;
        }

        // The icons pointer must not be used from here on. useShippedIcons() comes second, because
        // anything it set up on the old instance would be lost with it.
        pexa::Icons::deleteInstance();
        useShippedIcons();
    }
}
