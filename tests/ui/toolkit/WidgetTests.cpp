/*
 * Toolkit widgets are driven here without a window: most tests set a state, draw the widget into
 * an image and compare single pixels or the bounding box of one colour. The WidgetTest fixture
 * holds the look for the length of a test, and MidiChooserTest adds an in-memory MIDI backend for
 * the port choosers. Changes that travel through the message loop need a pump before they are
 * checked, while timer and port checks are called directly to keep their timing fixed. The help
 * texts are checked as plain strings, without a fixture.
 */
#include "platform/InMemoryMidiBackend.h"
#include "platform/Launcher.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/MidiPortComboBox.h"
#include "ui/toolkit/StatusWidgets.h"
#include "ui/toolkit/ThemeColours.h"

#include <limits>

namespace
{
    using namespace vorlet::test;

    // Packed as 0xAARRGGBB, so a failed comparison prints two numbers and alpha is compared along
    // with the colour.
    juce::uint32 argb (juce::Colour c)   { return c.getARGB(); }

    // The bounding box of the pixels of one colour (within a tolerance per channel).
    juce::Rectangle<int> boundsOf (const juce::Image& image, juce::Colour colour, int tolerance = 8,
                                   juce::Rectangle<int> within = {})
    {
        // An empty region stands for the whole image, so a caller cannot use one to mean "search
        // nowhere".
        if (within.isEmpty())
            within = image.getBounds();

        // The minima start at the largest int and the maxima at -1, so the first match replaces
        // all four. If nothing matches, right is still -1, which is how the return line recognises
        // an empty result.
        int left = std::numeric_limits<int>::max(), top = left, right = -1, bottom = -1;
        for (int y = within.getY(); y < within.getBottom(); ++y)
            for (int x = within.getX(); x < within.getRight(); ++x)
            {
                auto c = image.getPixelAt (x, y);
                // The channels are widened to int before the subtraction, so a negative difference
                // is handled by abs. The alpha limit drops faint edge pixels, whose colour may
                // match although they hardly show. With a tolerance of 255 any colour matches and
                // alpha alone decides.
                if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (c.getBlue() - colour.getBlue()) <= tolerance && c.getAlpha() > 200)
                {
                    left = juce::jmin (left, x); top = juce::jmin (top, y);
                    right = juce::jmax (right, x); bottom = juce::jmax (bottom, y);
                }
            }
        // The edges are inclusive pixel positions, hence the + 1: matches from 4 to 95 give a
        // width of 92.
        return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
    }

    class WidgetTest : public VorletTest
    {
    protected:
        // Constructed with the fixture, so the look is in place before a test body makes its first
        // widget and is released after the widgets local to that body are gone.
        ScopedVorletLook look;
    };

    //==============================================================================
    TEST_F (WidgetTest, IconButtonPutsItsIconInTheRightHandSquareAndTextOnTheLeft)
    {
        IconButton button ("bolt_24px", ButtonStylePrimary, 0.5f);
        button.setButtonText ("Add");

        // Render at twice the size so the 10 x 10 icon box is measured to half a pixel.
        auto image = renderSnapshot (button, 100, 20, 0, 2.0f);
        // The icon's square is as wide as the button is high: it starts at x 80, or 160 at scale
        // 2. Icon and text are both white, so only the search region keeps them apart.
        const auto iconInk = boundsOf (image, juce::Colours::white, 8, { 160, 0, 40, 40 });
        // An empty rectangle ends at 0 and would pass the upper limits below, so the ink has to be
        // proved present first.
        ASSERT_FALSE (iconInk.isEmpty());
        EXPECT_GE (iconInk.getX(), 170);        // within (85, 5, 10, 10) at scale 2
        EXPECT_LE (iconInk.getRight(), 190);
        EXPECT_GE (iconInk.getY(), 10);
        EXPECT_LE (iconInk.getBottom(), 30);

        const auto textInk = boundsOf (image, juce::Colours::white, 8, { 0, 0, 160, 40 });
        ASSERT_FALSE (textInk.isEmpty());
        EXPECT_GE (textInk.getX(), 10);          // the left margin of h / 4 = 5
        EXPECT_LE (textInk.getRight(), 160);     // ends before x 80
        // Left of where the text may begin, so this pixel shows the plain background.
        EXPECT_EQ (argb (image.getPixelAt (4, 4)), 0xFF747474u);
        saveSnapshot (image, "icon-button-add");
    }

    TEST_F (WidgetTest, IconButtonInvertedToggleAndHoveredOverride)
    {
        IconButton button ("bolt_24px", ButtonStylePrimary, 0.5f);
        // The button has not been toggled, so the colour below can only come from the inversion.
        button.invertToggleState = true;
        auto image = renderSnapshot (button, 40, 20, 0);
        EXPECT_EQ (argb (image.getPixelAt (2, 2)), 0xFFFBBB3Cu);   // the on look while off

        button.invertToggleState = false;
        button.backgroundColourOverride = juce::Colour (0xFF000080);
        // Nothing has put the button in its highlighted state, so this picture shows the override
        // unchanged, as the base for the brightened shade further down.
        juce::Image hovered (juce::Image::ARGB, 40, 20, true);
        {
            juce::Graphics g (hovered);
            button.paintEntireComponent (g, false);
        }
        EXPECT_EQ (argb (hovered.getPixelAt (2, 2)), 0xFF000080u);

        // Hovering brightens the override: paintButton with the highlight on.
        struct Probe : public IconButton
        {
            using IconButton::IconButton;
            // Passing the highlight flag straight to paintButton gives the hovered look without a
            // mouse or a window.
            void paintHovered (juce::Graphics& g)   { paintButton (g, true, false); }
        } probe ("bolt_24px", ButtonStylePrimary, 0.5f);
        probe.setSize (40, 20);
        probe.backgroundColourOverride = juce::Colour (0xFF000080);
        juce::Image bright (juce::Image::ARGB, 40, 20, true);
        {
            juce::Graphics g (bright);
            probe.paintHovered (g);
        }
        // The expected shade is computed from the override: brightening by 0.4 moves each channel
        // towards 255, taking 0 to about 72 and the blue 128 to about 164.
        EXPECT_EQ (argb (bright.getPixelAt (2, 2)), argb (juce::Colour (0xFF000080).brighter (0.4f)));

        probe.roundBackground = true;
        juce::Image round (juce::Image::ARGB, 40, 20, true);
        {
            juce::Graphics g (round);
            probe.paintEntireComponent (g, false);
        }
        // Rounding must clear the corner but leave the left edge at mid height in full colour.
        // This picture is drawn without the highlight, so the plain override is expected again.
        EXPECT_EQ (round.getPixelAt (1, 1).getAlpha(), 0);
        EXPECT_EQ (argb (round.getPixelAt (1, 10)), 0xFF000080u);
    }

    TEST_F (WidgetTest, ThemeToggleButtonSegmentsAndClick)
    {
        ThemeToggleButton toggle;
        // Rendered four times as large: the thin crescent then has solid pixels.
        auto dark = renderSnapshot (toggle, 40, 20, 0, 4.0f);
        // At scale 4 the picture is 160 x 80 and each segment 80 wide. Both samples sit near an
        // outer edge, clear of the symbols.
        EXPECT_EQ (argb (dark.getPixelAt (8, 40)), 0xFF303030u);    // left segment, dark: 33
        EXPECT_EQ (argb (dark.getPixelAt (148, 40)), 0xFF747474u);  // right segment: the active colour
        auto moon = boundsOf (dark, juce::Colours::white, 8, { 80, 0, 80, 80 });
        // The symbol belongs in the middle 10 x 10 of the right segment, (25, 5) unscaled and
        // (100, 20) at scale 4. A moon that was not found gives an empty rectangle at the origin,
        // which this box does not contain, so that fails as well.
        EXPECT_TRUE (juce::Rectangle<int> (100, 20, 40, 40).contains (moon)) << moon.toString();
        saveSnapshot (dark, "theme-toggle-dark");

        // triggerClick only posts the click; the theme changes once the message loop delivers it,
        // hence the wait on the next line.
        toggle.triggerClick();
        EXPECT_TRUE (pumpUntil ([] { return currentUITheme == 1; }));
        // Gives whatever the click left queued time to run before the button's state is set back
        // by hand.
        pump (300);
        toggle.setState (juce::Button::buttonNormal);   // a triggered click leaves the button shown as pressed
        auto light = renderSnapshot (toggle, 40, 20, 1, 4.0f);
        EXPECT_EQ (argb (light.getPixelAt (8, 40)), 0xFFC3C3C3u);   // left: the active colour
        EXPECT_EQ (argb (light.getPixelAt (148, 40)), 0xFF606060u); // right: 23
        auto sun = boundsOf (light, juce::Colours::black, 8, { 0, 0, 80, 80 });
        EXPECT_TRUE (juce::Rectangle<int> (20, 20, 40, 40).contains (sun)) << sun.toString();

        // The second click has to lead back to dark, with the button's own toggle state off again.
        toggle.triggerClick();
        EXPECT_TRUE (pumpUntil ([] { return currentUITheme == 0; }));
        EXPECT_FALSE (toggle.getToggleState());
    }

    TEST_F (WidgetTest, LegacyIconButtonShrinksWhenDownAndNewVersionButtonOpensOnlyASetPage)
    {
        LegacyIconButton legacy;
        legacy.iconPath.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
        legacy.transparentBackground = true;
        legacy.iconColour = juce::Colours::red;
        legacy.setSize (100, 100);

        // Opens paintButton to the test, so the highlighted and down flags can be chosen freely.
        struct Painter : public LegacyIconButton
        {
            juce::Image draw (bool highlighted, bool down)
            {
                // The image takes the component's size, so setSize has to come before draw.
                juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true);
                juce::Graphics g (image);
                paintButton (g, highlighted, down);
                return image;
            }
        } painter;
        painter.iconPath.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
        painter.transparentBackground = true;
        painter.iconColour = juce::Colours::red;
        painter.useHoverColour = true;
        painter.iconHoverColour = juce::Colours::blue;
        painter.setSize (100, 100);

        // The unit square fills the 100 x 100 button. Held down it loses 4 on each side, which
        // leaves 92; highlighted it keeps its full size and takes the hover colour, because
        // useHoverColour is on.
        EXPECT_EQ (boundsOf (painter.draw (false, true), juce::Colours::red), juce::Rectangle<int> (4, 4, 92, 92));
        EXPECT_EQ (boundsOf (painter.draw (true, false), juce::Colours::blue), juce::Rectangle<int> (0, 0, 100, 100));

        // With no page address set, a click opens nothing and says which setting to fill in.
        auto recorder = std::make_shared<vorlet::RecordingLauncher>();
        auto previous = vorlet::Launcher::current();
        // The recorder has to be current before the first click, so that opening a page is noted
        // down and no browser starts.
        vorlet::Launcher::setCurrent (recorder);
        {
            vorlet::test::ScriptedPrompts prompts;
            NewVersionButton plain;
            plain.triggerClick();
            // A fixed wait, since the check that follows is for a call that must not happen and
            // there is no event to wait for.
            pump (50);
            EXPECT_TRUE (recorder->getCalls().empty());
            ASSERT_EQ (prompts.messages().size(), 1u);
            EXPECT_EQ (prompts.messages()[0].title, "Product Page Not Available");
            EXPECT_TRUE (prompts.messages()[0].text.contains ("\"ProductPageUrl\""));
        }

        NewVersionButton withPage;
        withPage.productPageUrl = juce::URL ("https://example.org/vorlet");
        withPage.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return ! recorder->getCalls().empty(); }));
        // The wait above ends at the first call; this adds that there is no second one.
        ASSERT_EQ (recorder->getCalls().size(), 1u);
        EXPECT_EQ (recorder->getCalls()[0].target, "https://example.org/vorlet");
        vorlet::Launcher::setCurrent (previous);
        pump (300);
        withPage.setState (juce::Button::buttonNormal);   // a triggered click leaves the button shown as pressed

        auto dark = renderSnapshot (withPage, 160, 24, 0);
        // The left edge at mid height lies on the outline, while (3, 3) lies inside it:
        // transparent in dark, where only the outline is drawn, and coloured in light, where the
        // button is filled.
        EXPECT_EQ (argb (dark.getPixelAt (0, 12)), 0xFFFBBB3Cu);   // outlined
        EXPECT_EQ (dark.getPixelAt (3, 3).getAlpha(), 0);
        auto light = renderSnapshot (withPage, 160, 24, 1);
        EXPECT_EQ (argb (light.getPixelAt (3, 3)), 0xFFFB923Cu);   // filled
    }

    //==============================================================================
    TEST_F (WidgetTest, ConnectionStateDiscsAndSearchAnimation)
    {
        ConnectionStateButton button;
        // Indexed by state. The 0 at index 3 only holds the place, as state 3 is the animated
        // search and the loop leaves it out.
        const juce::uint32 discs[] = { 0xFFF64747, 0xFF62D02E, 0xFF62D02E, 0, 0xFFFBBB3C };

        for (int s : { 0, 1, 2, 4 })
        {
            button.state = s;
            pump (30);
            auto image = renderSnapshot (button, 24, 24, 0);
            // Sampled two pixels below the top edge, in the middle column.
            EXPECT_EQ (argb (image.getPixelAt (12, 2)), discs[s]) << s;
            EXPECT_FALSE (button.isSearchAnimationRunning());
        }

        // A value beyond the known states draws nothing. With the tolerance at 255 the black
        // passed below is arbitrary: a single nearly opaque pixel of any colour would fail the
        // check.
        button.state = 5;
        pump (30);
        auto empty = renderSnapshot (button, 24, 24, 0);
        EXPECT_TRUE (boundsOf (empty, juce::Colours::black, 255).isEmpty());

        button.state = 3;
        pump (30);
        EXPECT_TRUE (button.isSearchAnimationRunning());
        const float start = button.angle;   // the real timer may have stepped already
        // From here to the check no messages are pumped, so the real timer cannot step in between.
        // Two calls by hand at 10 degrees each give exactly 20.
        button.angle = 0.0f;
        button.timerCallback();
        button.timerCallback();
        (void) start;
        EXPECT_FLOAT_EQ (button.angle, 20.0f);
        button.state = 1;
        pump (30);
        EXPECT_FALSE (button.isSearchAnimationRunning());
        const float stoppedAt = button.angle;
        button.state = 3;
        pump (30);
        EXPECT_TRUE (button.isSearchAnimationRunning());
        // The timer may have stepped during the pump, so only a lower bound can be checked here;
        // the angle is set again before the next exact check.
        EXPECT_GE (button.angle, stoppedAt);      // resumes where it stopped, not at 0
        button.angle = 20.0f;
        button.timerCallback();
        EXPECT_FLOAT_EQ (button.angle, 30.0f);

        // One step from 350 would be 360, the same direction as 0, and the angle is kept below a
        // full turn.
        button.angle = 350.0f;
        button.timerCallback();
        EXPECT_FLOAT_EQ (button.angle, 0.0f);     // 360 wraps to 0

        auto radar = renderSnapshot (button, 24, 24, 0);
        EXPECT_FALSE (boundsOf (radar, juce::Colour (0xFFFBBB3C)).isEmpty());
    }

    TEST_F (WidgetTest, BatteryMeterLevelsAndCharging)
    {
        BatteryMeterComponent battery;
        const auto area = BatteryMeterComponent::getFillArea (10.0f, 20.0f);
        EXPECT_NEAR (area.getX(), 1.8f, 1.0e-4f);
        EXPECT_NEAR (area.getY(), 3.35f, 1.0e-4f);
        // The area is centred across the width, with 1.8 on both sides, but not in height: 3.35
        // remains above it and 1.35 below.
        EXPECT_NEAR (area.getWidth(), 6.4f, 1.0e-4f);
        EXPECT_NEAR (area.getHeight(), 15.3f, 1.0e-4f);

        battery.level = 0.2f;
        battery.updateTooltip();
        EXPECT_EQ (battery.getTooltip(), "20.0%");
        auto low = renderSnapshot (battery, 40, 80, 0);
        // At 40 x 80 the fill area runs from about y 13.4 to 74.6, some 61 high. A level of 0.2
        // fills the lowest 12 or so, from about y 62, so y 72 is inside the fill and y 40 above
        // it.
        EXPECT_EQ (argb (low.getPixelAt (20, 72)), 0xFFF64747u);      // red at the bottom of the fill
        EXPECT_NE (argb (low.getPixelAt (20, 40)), 0xFFF64747u);      // only 20 % of the height

        // The limit itself no longer counts as low: red is for levels under 0.25.
        battery.level = 0.25f;
        auto quarter = renderSnapshot (battery, 40, 80, 0);
        EXPECT_EQ (argb (quarter.getPixelAt (20, 72)), 0xFFD9D9D9u);  // C, not red

        // A level that would be short and red on its own, to show that charging overrides the
        // height, the colour and the tooltip.
        battery.level = 0.1f;
        battery.isCharging = true;
        battery.updateTooltip();
        EXPECT_EQ (battery.getTooltip(), "Charging...");
        auto charging = renderSnapshot (battery, 40, 80, 0);
        EXPECT_EQ (argb (charging.getPixelAt (9, 14)), 0xFFD9D9D9u);  // full fill, top left of the fill area
        EXPECT_FALSE (boundsOf (charging, juce::Colours::black, 8, { 0, 20, 40, 40 }).isEmpty());   // the bolt
        saveSnapshot (charging, "battery-charging");
    }

    TEST_F (WidgetTest, SignalStrengthMarksAndNoRepaintForTheSameValue)
    {
        SignalStrengthComponent signal;
        signal.setSignalStrength (0.625f);
        EXPECT_EQ (signal.getTooltip(), "Connection Strength: 62.5%");

        // Chosen between the marks: 0.45 is enough for the dot and the inner wave but not for the
        // outer one.
        signal.setSignalStrength (0.45f);
        auto image = renderSnapshot (signal, 40, 40, 0);
        const auto green = juce::Colour (0xFF62D02E);
        EXPECT_EQ (argb (image.getPixelAt (20, 23)), argb (green));     // the dot
        EXPECT_EQ (argb (image.getPixelAt (20, 13)), argb (green));     // the inner wave's top
        EXPECT_NE (argb (image.getPixelAt (20, 5)), argb (green));      // the outer wave stays dim

        signal.setSignalStrength (0.0f);
        auto dim = renderSnapshot (signal, 40, 40, 0);
        // At zero strength even the dot has to lose its green.
        EXPECT_TRUE (boundsOf (dim, green, 4).isEmpty());

        // The same value again asks for no repaint. A cached image sees every repaint request the
        // component makes, with no window whose expose events could add paints of their own.
        struct CountingCache : public juce::CachedComponentImage
        {
            void paint (juce::Graphics&) override {}
            // Returning true lets the repaint request carry on as it would without a cache, so
            // counting does not change what the component does.
            bool invalidateAll() override                           { ++requests; return true; }
            bool invalidate (const juce::Rectangle<int>&) override  { ++requests; return true; }
            void releaseResources() override {}
            int requests = 0;
        };
        auto* cache = new CountingCache();
        SignalStrengthComponent counting;
        counting.setSize (40, 40);
        // A component that is hidden or has no size drops its repaint requests. Both are set
        // before the cache goes in, so the requests they cause are not counted.
        counting.setVisible (true);
        counting.setCachedComponentImage (cache);   // the component owns it
        counting.setSignalStrength (0.5f);
        const int afterChange = cache->requests;
        // Proves that the counter sees a real change; without it the equality below could hold
        // with nothing being counted.
        EXPECT_GT (afterChange, 0);
        counting.setSignalStrength (0.5f);
        EXPECT_EQ (cache->requests, afterChange);
        counting.setSignalStrength (0.25f);
        EXPECT_GT (cache->requests, afterChange);
    }

    TEST_F (WidgetTest, RotaryDialFillColour)
    {
        RotaryDial dial;
        EXPECT_EQ (dial.getSliderStyle(), juce::Slider::Rotary);
        EXPECT_EQ (dial.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (argb (dial.findColour (juce::Slider::rotarySliderFillColourId)), 0xFFFBBB3Cu);
        dial.greenFill = true;
        // The fill colour is read after this call, which lets the dial pick its colours again with
        // the flag set.
        dial.lookAndFeelChanged();
        EXPECT_EQ (argb (dial.findColour (juce::Slider::rotarySliderFillColourId)), 0xFF62D02Eu);
    }

    //==============================================================================
    class MidiChooserTest : public WidgetTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up runs first and the backend is exchanged before the test body builds
            // a chooser. TearDown undoes both in reverse order, when the choosers local to the
            // test are already gone.
            WidgetTest::SetUp();
            previous = vorlet::MidiBackend::current();
            vorlet::MidiBackend::setCurrent (backend);
        }

        void TearDown() override
        {
            vorlet::MidiBackend::setCurrent (previous);
            WidgetTest::TearDown();
        }

        // Every test gets a new fixture and so starts with a backend that has no ports.
        std::shared_ptr<vorlet::InMemoryMidiBackend> backend = std::make_shared<vorlet::InMemoryMidiBackend>();
        std::shared_ptr<vorlet::MidiBackend> previous;
    };

    TEST_F (MidiChooserTest, UnpluggedPortTurnsRedAndRecovers)
    {
        backend->addOutput ("Synth");
        MidiOutputComboBox chooser;
        juce::Value stored ("Synth");
        // Referring to another value notifies listeners at once, so the text can be checked
        // without a pump. Plain assignments to stored, further down, are delivered through the
        // message loop and need one.
        chooser.portName.referTo (stored);
        EXPECT_EQ (chooser.getText(), "Synth");
        EXPECT_FALSE (chooser.portMissing);
        EXPECT_EQ (argb (chooser.findColour (juce::ComboBox::textColourId)), 0xFFFFFFFFu);

        backend->remove ("Synth");
        // Called directly, so the test does not depend on when the chooser would look at the ports
        // by itself.
        chooser.checkPort();
        EXPECT_TRUE (chooser.portMissing);
        EXPECT_EQ (argb (chooser.findColour (juce::ComboBox::textColourId)), 0xFFF64747u);
        // The missing port's name stays visible, so the user can see what to plug in again.
        EXPECT_EQ (chooser.getText(), "Synth");

        backend->addOutput ("Synth");
        chooser.checkPort();
        EXPECT_FALSE (chooser.portMissing);

        stored = "Vorlet";                  // our own source is never missing
        pump (30);
        EXPECT_FALSE (chooser.portMissing);
        stored = "";                        // the empty name is
        pump (30);
        EXPECT_TRUE (chooser.portMissing);

        // The theme changes while the text is still red. Once a present port is stored, the colour
        // must be the light theme's black, not the white the chooser had before.
        look.setTheme (1);
        stored = "Synth";
        pump (30);
        EXPECT_EQ (argb (chooser.findColour (juce::ComboBox::textColourId)), 0xFF000000u);
    }

    TEST_F (MidiChooserTest, ChoosingTheSamePortSendsNoNotification)
    {
        backend->addInput ("Keys");
        backend->addInput ("Pads");
        MidiInputComboBox chooser;
        juce::Value stored ("Keys");
        chooser.portName.referTo (stored);

        struct Counter : public juce::Value::Listener
        {
            void valueChanged (juce::Value&) override   { ++changes; }
            int changes = 0;
        } counter;
        stored.addListener (&counter);

        // The items are made when the list opens: the inputs only, in the system's order.
        chooser.clear (juce::dontSendNotification);
        // The ids are given by hand here, so 1 stands for the port already stored and 2 for a
        // different one.
        chooser.addItem ("Keys", 1);
        chooser.addItem ("Pads", 2);
        chooser.setSelectedId (1, juce::sendNotificationSync);
        // Value listeners are told through the message loop, so a count of 0 means something only
        // after it has run.
        pump (50);
        EXPECT_EQ (counter.changes, 0);

        chooser.setSelectedId (2, juce::sendNotificationSync);
        pump (50);
        EXPECT_EQ (stored.toString(), "Pads");
        EXPECT_EQ (counter.changes, 1);
        // The counter is destroyed before stored, so it has to be taken off the list while it
        // still exists.
        stored.removeListener (&counter);
    }

    //==============================================================================
    TEST (HelpTexts, TableOf135TopicsAndGivenTextsExact)
    {
        EXPECT_EQ (HelpTextManager::getNumTopics(), 135);
        // Topic 134 is the last valid index and has an empty text; 135 and -1 lie outside the
        // table and give the same empty string.
        EXPECT_EQ (HelpTextManager::getHelpText (134), "");
        EXPECT_EQ (HelpTextManager::getHelpText (135), "");
        EXPECT_EQ (HelpTextManager::getHelpText (-1), "");
        EXPECT_EQ (HelpTextManager::getNumTopics(), 135);   // lookups add nothing

        for (int topic = 0; topic < 134; ++topic)
            EXPECT_TRUE (HelpTextManager::getHelpText (topic).isNotEmpty()) << topic;

        EXPECT_EQ (HelpTextManager::getHelpText (113), HelpTextManager::getHelpText (114)) << "both topics of reset on release";
        EXPECT_TRUE (HelpTextManager::getHelpText (113).startsWith ("If enabled, this will send the set value"));
        EXPECT_TRUE (HelpTextManager::getHelpText (113).contains ("stops being active.\n\nFor example")) << "one full stop";
        EXPECT_EQ (HelpTextManager::getHelpText (116), "Roll is the rolling movement of the wrist, from palm up to palm down.");
        EXPECT_EQ (HelpTextManager::getHelpText (133), "Yaw is the horizontal movement of your hand, from left to right.");
        EXPECT_TRUE (HelpTextManager::getHelpText (20).endsWith ("by flicking your wrist."));

        // Sentences end in one full stop, at the end of a text and of each paragraph in
        // it; the texts that are mere labels ("Mute", "Solo", "The preset name") have none.
        for (int topic = 0; topic < 134; ++topic)
        {
            const auto text = HelpTextManager::getHelpText (topic);
            // Catches a doubled full stop. A text that has three dots anywhere is left out of this
            // check, so an ellipsis passes.
            EXPECT_FALSE (text.contains ("..") && ! text.contains ("...")) << topic;

            juce::StringArray paragraphs;
            // addTokens splits at single characters, so the blank line between paragraphs is first
            // turned into one form feed. A lone line break stays inside its paragraph.
            paragraphs.addTokens (text.replace ("\n\n", "\f"), "\f", {});
            for (auto paragraph : paragraphs)
            {
                paragraph = paragraph.trim();
                // Only a paragraph with a space and more than 30 characters counts as a sentence;
                // "The preset name" has 15 and is passed over.
                if (paragraph.containsChar (' ') && paragraph.length() > 30)
                    EXPECT_TRUE (juce::String (".?!:)").containsChar (paragraph.getLastCharacter())) << topic << ": " << paragraph;
            }
        }
        EXPECT_EQ (HelpTextManager::getHelpText (2), "Trigger: once a chord is started, only other chords will end it.\n\n"
                                                     "Gate: the chord stops as soon as you stop playing it.");
        EXPECT_TRUE (HelpTextManager::getHelpText (92).endsWith ("the maximum is 16,384 (the middle is 8192)."));
        EXPECT_TRUE (HelpTextManager::getHelpText (55).contains ("can't be Initialisers or Exit Messages."));
        EXPECT_TRUE (HelpTextManager::getHelpText (68).contains ("indicates that it's an Initialiser or an Exit Message"));
        EXPECT_TRUE (HelpTextManager::getHelpText (96).contains ("or Initialiser/Exit Message will be added"));
        EXPECT_TRUE (HelpTextManager::getHelpText (96).contains ("Use spaces to separate the different arguments"));
        EXPECT_EQ (HelpTextManager::getHelpText (22), "List of the available Device Inputs. To use one, drag it into the Inputs Panel of an "
                                                      "existing Mapping Input, or drag it straight into the Scene to create a new Mapping Input.");
        EXPECT_TRUE (HelpTextManager::getHelpText (127).startsWith ("Choose the Threshold Type. \nNormal: "));

        // auto makes a separate string, so appending to it must leave the table's own text as it
        // was.
        auto copy = HelpTextManager::getHelpText (20);
        copy << "changed";
        EXPECT_NE (HelpTextManager::getHelpText (20), copy);
    }
}
