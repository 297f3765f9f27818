/*
 * Shows a panel of themed widgets in a real window on an X display, moves the real pointer and
 * compares pixels of actual screenshots with the expected colours. Pointer and capture go through
 * the external programs xdotool and import, so their effects arrive late and the test polls for
 * each state instead of checking once. Each theme runs the same sequence: pointer away, switch
 * theme, check the resting colours, hover, check the brightened button, then let the tooltip
 * appear. The tooltip must come last because it covers the pixels the earlier steps read.
 */
#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    using namespace vorlet::test;

    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    /** One of each widget the look and feel draws, on the theme's background. */
    class Gallery : public juce::Component
    {
    public:
        Gallery()
        {
            const juce::String styles[] = { ButtonStylePrimary, ButtonStyleSecondary, ButtonStylePrimaryMute,
                                            ButtonStyleSecondaryMute, ButtonStyleTranslucentSolo,
                                            ButtonStyleTranslucentMute, ButtonStyleBlackIcon };
            for (auto& style : styles)
            {
                // The caption is what follows "ButtonStyle" in the style's string; JUCE returns an
                // empty caption if that prefix is not there.
                auto* b = buttons.add (new juce::TextButton (style.fromFirstOccurrenceOf ("ButtonStyle", false, false)));
                b->getProperties().set (styleProperty, style);
                addAndMakeVisible (b);
            }
            // The indexes follow the order of `styles`, and the test picks buttons 0, 1 and 2 by
            // index too, so reordering the list changes what is measured. Button 2 is switched on,
            // so its colour on screen is that of an active mute.
            buttons[0]->setTooltip ("The primary style");
            buttons[2]->setToggleState (true, juce::dontSendNotification);

            // Item ids start at 1 because JUCE keeps 0 for "nothing selected"; id 2 is "Second".
            combo.addItemList ({ "First", "Second", "Third" }, 1);
            combo.setSelectedId (2);
            addAndMakeVisible (combo);

            dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            dial.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            dial.setRange (0.0, 1.0);
            dial.setValue (0.6);
            addAndMakeVisible (dial);

            // The panel takes ownership of the components created here.
            properties.addProperties ({ new juce::TextPropertyComponent (name, "Name", 40, false),
                                        new juce::BooleanPropertyComponent (flag, "Active", "On") });
            addAndMakeVisible (properties);

            // The tooltip covers the whole gallery; the pointer must stay on the button below.
            tooltips.setInterceptsMouseClicks (false, false);

            tick.setButtonText ("Tick box");
            tick.setToggleState (true, juce::dontSendNotification);
            addAndMakeVisible (tick);

            setSize (640, 240);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (getThemeColour (28, 32));
        }

        void resized() override
        {
            // The seventh button starts at 10 + 88 * 6 = 538 and ends at 618, inside the width of
            // 640. The lowest widget ends at y = 124, which leaves the lower part bare for the
            // background sample.
            for (int i = 0; i < buttons.size(); ++i)
                buttons[i]->setBounds (10 + 88 * i, 10, 80, 24);

            combo.setBounds (10, 60, 160, 24);
            dial.setBounds (190, 50, 70, 70);
            properties.setBounds (280, 50, 300, 60);
            tick.setBounds (10, 100, 120, 24);
        }

        juce::OwnedArray<juce::TextButton> buttons;
        juce::ComboBox combo;
        juce::Slider dial;
        juce::Value name { juce::var ("Vorlet") }, flag { juce::var (true) };
        juce::PropertyPanel properties;
        juce::ToggleButton tick;
        // Given a parent, the tooltip is a child of the gallery instead of a desktop window of its
        // own, so it is drawn within the gallery's bounds and appears in the clipped snapshots.
        juce::TooltipWindow tooltips { this, 300 };
    };

    juce::Image screenshot (const TempFolder& folder)
    {
        auto file = folder / "screen.png";
        // Without this, a failed capture would leave the previous picture in place and the test
        // would read old pixels.
        file.deleteFile();
        ChildProcess::run ({ "import", "-window", "root", file.getFullPathName().toStdString() }, 20000);
        return loadImage (file);
    }

    void moveMouseTo (juce::Point<int> p)
    {
        // The move goes through the window system, so the program hears of it only once its
        // message loop runs; callers wait for isOver.
        ChildProcess::run ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y) });
    }

    TEST (GalleryWindow, BothThemesOnARealScreenWithHoverAndTooltip)
    {
        const auto display = ProcessDisplay::forThisProcess();
        ASSERT_FALSE (display.empty()) << "no Xvfb";

        ScopedVorletLook look (0);
        TempFolder folder;
        Gallery gallery;
        gallery.setTopLeftPosition (40, 40);
        // With no style flags the window has no title bar, so the component's top left corner is
        // also the window's.
        gallery.addToDesktop (0);
        gallery.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return gallery.isShowing() && gallery.getPeer() != nullptr; }));

        // Tooltips show only while the program is the active one: give the window focus.
        gallery.setWantsKeyboardFocus (true);
        gallery.toFront (true);
        gallery.grabKeyboardFocus();
        EXPECT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }));

        // These screen positions are used directly as screenshot pixels, which needs a display
        // scale of 1. With the gallery at (40, 40), `primary` is (54, 54) and `empty` is (660,
        // 260). The offset of 4 lands near a button's corner, clear of its centred caption.
        const auto origin = gallery.getScreenPosition();
        const auto primary = origin + gallery.buttons[0]->getPosition() + juce::Point<int> (4, 4);
        const auto secondary = origin + gallery.buttons[1]->getPosition() + juce::Point<int> (4, 4);
        const auto mute = origin + gallery.buttons[2]->getPosition() + juce::Point<int> (4, 4);
        const auto empty = origin + juce::Point<int> (620, 220);

        struct Expected { juce::uint32 background, primary, secondary, hovered, tooltip; };
        const Expected themes[2] = {
            { 0xFF272727, 0xFF747474, 0xFF747474, 0xFF9B9B9B, 0xFF303030 },   // dark
            { 0xFFB6B6B6, 0xFFC3C3C3, 0xFF969696, 0xFFD4D4D4, 0xFFADADAD },   // light
        };

        for (int theme : { 0, 1 })
        {
            SCOPED_TRACE (theme == 1 ? "light" : "dark");
            const auto& e = themes[theme];

            // A bare spot in the gallery, but not the sampled one. In the second round this also
            // waits for the first theme's tooltip to go, as it would hide everything measured
            // next.
            moveMouseTo (empty - juce::Point<int> (100, 10));
            EXPECT_TRUE (pumpUntil ([&] { return ! gallery.buttons[0]->isOver() && ! gallery.tooltips.isVisible(); }));
            setUITheme (theme);

            // The screen shows the theme once the repaint reached the server.
            juce::Image shot;
            // The lambda leaves its last picture in `shot`, and the checks below read that one.
            // After a timeout they still run and report the colours that were really there.
            EXPECT_TRUE (pumpUntil ([&]
            {
                shot = screenshot (folder);
                return shot.isValid() && argb (shot.getPixelAt (empty.x, empty.y)) == e.background
                                      && argb (shot.getPixelAt (primary.x, primary.y)) == e.primary;
            }, 15000));
            ASSERT_TRUE (shot.isValid());
            saveSnapshot (shot.getClippedImage (gallery.getScreenBounds()), theme == 1 ? "gallery-light" : "gallery-dark");

            EXPECT_EQ (argb (shot.getPixelAt (empty.x, empty.y)), e.background);
            EXPECT_EQ (argb (shot.getPixelAt (primary.x, primary.y)), e.primary);
            EXPECT_EQ (argb (shot.getPixelAt (secondary.x, secondary.y)), e.secondary);
            // An active mute has the same red in both themes, so it is not in the table.
            EXPECT_EQ (argb (shot.getPixelAt (mute.x, mute.y)), 0xFFF64747u);

            // Hovering brightens the button once; the tooltip then covers the gallery. The
            // tip waits until the brightened button was seen on the screen.
            gallery.tooltips.setMillisecondsBeforeTipAppears (600000);
            moveMouseTo (primary + juce::Point<int> (2, 2));
            EXPECT_TRUE (pumpUntil ([&] { return gallery.buttons[0]->isOver(); }, 5000));
            auto hoverShown = [&]
            {
                shot = screenshot (folder);
                // This pixel lies at (2, 12) within the button and the pointer at (6, 6), so
                // neither the pointer nor the caption is on it.
                return argb (shot.getPixelAt (primary.x - 2, primary.y + 8)) == e.hovered;
            };
            EXPECT_TRUE (pumpUntil (hoverShown, 15000));
            EXPECT_EQ (argb (shot.getPixelAt (primary.x - 2, primary.y + 8)), e.hovered);

            // The pointer need not move again: JUCE's tooltip window checks what is under the
            // mouse from a timer and picks up the shorter delay.
            gallery.tooltips.setMillisecondsBeforeTipAppears (300);
            EXPECT_TRUE (pumpUntil ([&] { return gallery.tooltips.isVisible(); }, 5000));
            EXPECT_TRUE (pumpUntil ([&]
            {
                shot = screenshot (folder);
                // The corner that was bare background before now has to show the tooltip's colour,
                // which proves that the tip reaches across the gallery.
                return argb (shot.getPixelAt (empty.x, empty.y)) == e.tooltip;
            }, 15000));
            EXPECT_EQ (argb (shot.getPixelAt (empty.x, empty.y)), e.tooltip);
            saveSnapshot (shot.getClippedImage (gallery.getScreenBounds()),
                          theme == 1 ? "gallery-tooltip-light" : "gallery-tooltip-dark");
        }

        gallery.removeFromDesktop();
    }
}
