/*
 * Tests what the look and feel decides for JUCE's widgets: typefaces, colours, sizes and
 * positions. Except in the check of the embedded fonts, each test first makes a ScopedVorletLook,
 * whose theme is 0 or 1 and can be switched midway with setTheme(). Some tests call the look's own
 * methods, which lets them pass in states such as highlighted or a progress value; others render a
 * real component and read single pixels. Colours are compared as exact numbers, so changing a
 * theme colour means changing the values expected here.
 */
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/VorletLookAndFeel.h"

#include <VorletFonts.h>

namespace
{
    using vorlet::test::ScopedVorletLook;
    using vorlet::test::renderSnapshot;

    // Alpha sits in the top byte: 0xFF000000 is opaque black, and shifting right by 24 leaves the
    // alpha alone.
    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    //==============================================================================
    TEST (VorletFonts, StyleTextPicksTheFace)
    {
        ScopedVorletLook look;

        struct Case { const char* styleText; const char* face; };
        // Oblique counts as italic. Weights without a face of their own end up as Regular, and so
        // does "bold", because the match is case-sensitive.
        const Case cases[] = {
            { "Regular", "Regular" }, { "Bold", "Bold" }, { "Italic", "Italic" },
            { "Bold Italic", "Bold Italic" }, { "Oblique", "Italic" }, { "Bold Oblique", "Bold Italic" },
            { "Light", "Regular" }, { "Heavy", "Regular" }, { "bold", "Regular" },
        };

        for (auto& c : cases)
        {
            auto face = VorletLookAndFeel::createInterTypeface (c.styleText);
            ASSERT_NE (face, nullptr) << c.styleText;
            EXPECT_EQ (face->getName(), "Inter") << c.styleText;
            EXPECT_EQ (face->getStyle(), c.face) << c.styleText;
        }
    }

    TEST (VorletFonts, EveryFontIsInterWhateverItsTypefaceName)
    {
        ScopedVorletLook look;

        // Asks for another family by name. The look answers with Inter all the same, so the result
        // does not depend on the fonts installed.
        juce::Font named ("DejaVu Serif", 12.0f, juce::Font::plain);
        EXPECT_EQ (look.lookAndFeel.getTypefaceForFont (named)->getName(), "Inter");

        // Through JUCE's typeface cache, as every component measures text.
        juce::Font regular (30.0f, juce::Font::plain), bold (30.0f, juce::Font::bold);
        EXPECT_EQ (regular.getTypefacePtr()->getName(), "Inter");
        EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");
        // A style name could be a mere label; the wider W shows that the bold face's own glyph
        // widths are in use.
        EXPECT_GT (bold.getStringWidthFloat ("W"), regular.getStringWidthFloat ("W"));
    }

    TEST (VorletFonts, EmbeddedBytesAreInterInFourStyles)
    {
        vorlet::test::TempFolder folder;

        struct Face { const char* data; int size; const char* style; };
        // The lengths have to come from the size constants, since font data is binary and may
        // contain zero bytes.
        const Face faces[] = {
            { VorletFonts::InterRegular_otf, VorletFonts::InterRegular_otfSize, "Regular" },
            { VorletFonts::InterBold_otf, VorletFonts::InterBold_otfSize, "Bold" },
            { VorletFonts::InterItalic_otf, VorletFonts::InterItalic_otfSize, "Italic" },
            { VorletFonts::InterBoldItalic_otf, VorletFonts::InterBoldItalic_otfSize, "Bold Italic" },
        };

        for (auto& f : faces)
        {
            // The same file is overwritten on each pass, so every query sees the face just
            // written.
            auto file = folder / "face.otf";
            ASSERT_TRUE (file.replaceWithData (f.data, (size_t) f.size));

            juce::ChildProcess query;
            // Needs fontconfig's fc-query on the machine. It reads family and style from the file
            // itself, independently of JUCE's font code. The arguments go in as a list, so a path
            // with spaces stays one argument.
            ASSERT_TRUE (query.start (juce::StringArray { "fc-query", "--format=%{family[0]}|%{style[0]}",
                                                          file.getFullPathName() }));
            auto output = query.readAllProcessOutput().trim();
            EXPECT_EQ (output, juce::String ("Inter|") + f.style);
        }
    }

    //==============================================================================
    juce::Colour buttonPixel (juce::TextButton& button, int theme, bool highlighted, bool down)
    {
        // A new transparent image for each call keeps the pixels of one state out of the next.
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        juce::Graphics g (image);
        button.setSize (60, 20);
        // highlighted and down are passed straight in, so no mouse is needed, while the enabled
        // and toggle states are read from the button. None of the expected colours is the red
        // given here, so a look that used it instead of the style property would fail.
        button.getLookAndFeel().drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        (void) theme;
        return image.getPixelAt (30, 10);
    }

    TEST (VorletLookAndFeelButtons, PrimaryBrightensWhenHighlightedAndDownButNotWhenDisabled)
    {
        ScopedVorletLook look (0);
        juce::TextButton button ("Add");
        button.getProperties().set (styleProperty, ButtonStylePrimary);

        EXPECT_EQ (argb (buttonPixel (button, 0, false, false)), 0xFF747474u);
        EXPECT_EQ (argb (buttonPixel (button, 0, true, false)), 0xFF9B9B9Bu);
        // Down outranks highlighted: with or without the highlight the result is B7, and 9B
        // appears for the highlight alone.
        EXPECT_EQ (argb (buttonPixel (button, 0, true, true)), 0xFFB7B7B7u);
        EXPECT_EQ (argb (buttonPixel (button, 0, false, true)), 0xFFB7B7B7u);

        button.setEnabled (false);
        // A disabled button ignores both flags and keeps its resting colour, 74.
        EXPECT_EQ (argb (buttonPixel (button, 0, true, true)), 0xFF747474u);

        button.setEnabled (true);
        button.setToggleState (true, juce::dontSendNotification);
        EXPECT_EQ (argb (buttonPixel (button, 0, false, false)), 0xFFFBBB3Cu);

        // The theme changes on the look already in use, and the same button has to follow at its
        // next drawing, both toggled on and toggled off.
        look.setTheme (1);
        EXPECT_EQ (argb (buttonPixel (button, 1, false, false)), 0xFFFB923Cu);
        button.setToggleState (false, juce::dontSendNotification);
        EXPECT_EQ (argb (buttonPixel (button, 1, false, false)), 0xFFC3C3C3u);
    }

    TEST (VorletLookAndFeelButtons, RealButtonSnapshotFollowsItsStyle)
    {
        ScopedVorletLook look;
        juce::TextButton button ("Mute");
        button.getProperties().set (styleProperty, ButtonStylePrimaryMute);
        button.setToggleState (true, juce::dontSendNotification);

        auto image = renderSnapshot (button, 80, 24, 0);
        // (3, 3) is near the corner, away from the middle of the button where its text would be.
        EXPECT_EQ (argb (image.getPixelAt (3, 3)), 0xFFF64747u);

        auto light = renderSnapshot (button, 80, 24, 1);
        EXPECT_EQ (argb (light.getPixelAt (3, 3)), 0xFFF64747u);
        // The toggled mute colour is the same in both themes, so the button is switched off to see
        // a theme colour again.
        button.setToggleState (false, juce::dontSendNotification);
        light = renderSnapshot (button, 80, 24, 1);
        EXPECT_EQ (argb (light.getPixelAt (3, 3)), 0xFFC3C3C3u);
    }

    //==============================================================================
    TEST (VorletLookAndFeelWidgets, ProgressBarDrawsBackgroundOnlyWhenIndeterminate)
    {
        ScopedVorletLook look;
        juce::Image image (juce::Image::ARGB, 100, 10, true);
        // The bar keeps a reference to this variable, so it is declared first and outlives the
        // bar. The drawing calls below pass their own values instead.
        double progress = -1.0;
        juce::ProgressBar bar (progress);
        bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::black);
        bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colours::lime);

        {
            juce::Graphics g (image);
            // A negative progress means indeterminate in JUCE. No part of the bar may then be
            // lime, so both ends and the middle are sampled.
            look.lookAndFeel.drawProgressBar (g, bar, 100, 10, -1.0, {});
        }
        for (int x : { 1, 50, 98 })
            EXPECT_EQ (argb (image.getPixelAt (x, 5)), 0xFF000000u) << x;

        {
            juce::Graphics g (image);
            // 2.0 is beyond the full value of 1.0 and has to be held there. The fill leaves one
            // pixel of background at each end: of the columns 0 to 99 it covers 1 to 98.
            look.lookAndFeel.drawProgressBar (g, bar, 100, 10, 2.0, {});
        }
        EXPECT_EQ (argb (image.getPixelAt (0, 5)), 0xFF000000u);
        EXPECT_EQ (argb (image.getPixelAt (1, 5)), 0xFF00FF00u);
        EXPECT_EQ (argb (image.getPixelAt (98, 5)), 0xFF00FF00u);
        EXPECT_EQ (argb (image.getPixelAt (99, 5)), 0xFF000000u);
    }

    TEST (VorletLookAndFeelWidgets, PropertyRowPutsItsEditorAt195Width100)
    {
        ScopedVorletLook look;
        juce::TextPropertyComponent row (juce::Value(), "Name", 20, false);
        row.setSize (300, 25);
        // The editor ends at 195 + 100 = 295, 5 short of the row's right edge, and is one pixel
        // lower in height than the row's 25.
        EXPECT_EQ (look.lookAndFeel.getPropertyComponentContentPosition (row), juce::Rectangle<int> (195, 0, 100, 24));

        // The property component places its editor there.
        row.resized();
        ASSERT_GT (row.getNumChildComponents(), 0);
        EXPECT_EQ (row.getChildComponent (0)->getBounds(), juce::Rectangle<int> (195, 0, 100, 24));
    }

    TEST (VorletLookAndFeelWidgets, ThemedColourIdsAndFixedValues)
    {
        ScopedVorletLook look (1);
        auto& lf = look.lookAndFeel;
        EXPECT_EQ (argb (lf.findColour (juce::TextEditor::backgroundColourId)), 0xFFC3C3C3u);
        EXPECT_EQ (argb (lf.findColour (juce::TextEditor::outlineColourId)), 0xFF42454Bu);
        // White at alpha 0x1A, which is 26 of 255 or about a tenth.
        EXPECT_EQ (argb (lf.findColour (juce::TableHeaderComponent::highlightColourId)), 0x1AFFFFFFu);
        EXPECT_EQ (argb (lf.findColour (juce::Label::textColourId)), 0xFF000000u);
        // The colours are stored in the look by id, so switching the theme has to set them again;
        // the same ids now give other values.
        look.setTheme (0);
        EXPECT_EQ (argb (lf.findColour (juce::TextEditor::backgroundColourId)), 0xFF747474u);
        EXPECT_EQ (argb (lf.findColour (juce::TextEditor::outlineColourId)), 0xFFB6B6B6u);
        EXPECT_EQ (argb (lf.findColour (juce::Label::textColourId)), 0xFFFFFFFFu);
        EXPECT_EQ (argb (lf.findColour (juce::ScrollBar::thumbColourId)), 0xFF878787u);
    }

    TEST (VorletLookAndFeelWidgets, SmallMeasures)
    {
        ScopedVorletLook look;
        auto& lf = look.lookAndFeel;
        EXPECT_FALSE (lf.areScrollbarButtonsVisible());
        // The whole area given comes back unchanged, whatever the text and the mouse position.
        EXPECT_EQ (lf.getTooltipBounds ("tip", { 5, 5 }, { 10, 20, 300, 40 }), juce::Rectangle<int> (10, 20, 300, 40));

        juce::Slider slider;
        slider.setSize (100, 6);
        // The radius does not grow in step with the height: 6 high gives 4, more than half the
        // slider, and 40 high gives 6, not 20.
        EXPECT_EQ (lf.getSliderThumbRadius (slider), 4);
        slider.setSize (100, 40);
        EXPECT_EQ (lf.getSliderThumbRadius (slider), 6);

        EXPECT_FLOAT_EQ (lf.getAlertWindowTitleFont().getHeight(), 16.0f);
        EXPECT_TRUE (lf.getAlertWindowTitleFont().isBold());
        EXPECT_FLOAT_EQ (lf.getAlertWindowMessageFont().getHeight(), 14.0f);
        EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 12.0f);

        // The look returns a newly allocated label that belongs to the caller, hence the
        // unique_ptr.
        std::unique_ptr<juce::Label> box (lf.createSliderTextBox (slider));
        EXPECT_TRUE (box->getFont().isBold());
        EXPECT_EQ (argb (box->findColour (juce::Label::textColourId)), 0xFFFFFFFFu);
    }

    TEST (VorletLookAndFeelWidgets, DisabledComboBoxShowsOutlineButNoArrow)
    {
        ScopedVorletLook look;
        juce::ComboBox box;
        box.addItem ("One", 1);

        auto enabled = renderSnapshot (box, 120, 24, 0);
        box.setEnabled (false);
        auto disabled = renderSnapshot (box, 120, 24, 0);

        // Outline in text colour 20 (white) on both.
        EXPECT_EQ (argb (enabled.getPixelAt (60, 0)) >> 24, argb (disabled.getPixelAt (60, 0)) >> 24);
        // Equal alphas would also be found if neither box had an outline, so this makes sure that
        // there is one.
        EXPECT_GT (argb (disabled.getPixelAt (60, 0)) >> 24, 0u);

        // The arrow area holds ink only when enabled.
        auto inkIn = [] (const juce::Image& image, juce::Rectangle<int> area)
        {
            // Counts pixels that are not fully transparent. This works because the box leaves its
            // inside unpainted; a filled background would count as ink even without an arrow.
            int ink = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    ink += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            return ink;
        };
        // Covers columns 100 to 117 and rows 6 to 17 of the 120 x 24 box, which keeps clear of the
        // outline at its edges.
        const juce::Rectangle<int> arrowArea (100, 6, 18, 12);
        EXPECT_GT (inkIn (enabled, arrowArea), 0);
        EXPECT_EQ (inkIn (disabled, arrowArea), 0);
    }
}
