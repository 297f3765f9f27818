/*
 * Draws the LED output summaries, the orientation panel and the drum-hit panel into images and
 * checks chosen pixels, layouts and state against worked-out values. The summary tests share a
 * fixture that lists a fake device and hands back an output tree naming it by id, so swatch and
 * name are both drawn from that tree. The orientation tests set values directly and look for the
 * marker where each value should put it. The drum-hit tests call the timer callbacks by hand to
 * step the fade exactly, and run the message loop only where a posted message has to arrive. Saved
 * snapshots accompany the checks and are not compared here.
 */
#include "support/DeviceTestSupport.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"

#include "devices/DeviceOutputValue.h"
#include "ui/devices/widgets/DrumHitPanelComponent.h"
#include "ui/devices/widgets/LedFeedbackSummaryComponents.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    using namespace vorlet::test;

    juce::uint32 argb (juce::Colour c) { return c.getARGB(); }

    // An opaque mid grey, distinct from the black borders, the swatch colours and both light and
    // dark text, so whatever differs from it was drawn by the component.
    constexpr juce::uint32 backdrop = 0xff808080;

    /** The left-most column in [x0, x1) of rows [y0, y1) holding a pixel other than the
        backdrop; -1 when none. */
    int firstInkColumn (const juce::Image& image, int x0, int x1, int y0, int y1)
    {
        // Columns form the outer loop, so the first hit is the left-most one whatever row it lies
        // in.
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                if (argb (image.getPixelAt (x, y)) != backdrop)
                    return x;
        return -1;
    }

    /** The darkest and brightest brightness of the pixels in an area other than the backdrop. */
    std::pair<float, float> inkRange (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The range starts inverted: an area with no ink returns { 1, 0 }. A test that asks only
        // for a low maximum would accept that, so it needs a check on the minimum as well.
        float low = 1.0f, high = 0.0f;
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto c = image.getPixelAt (x, y);
                // Only exact backdrop pixels are skipped. The soft edges of glyphs, blended with
                // the grey, count as ink and pull the range towards the backdrop's brightness of
                // about 0.5.
                if (argb (c) == backdrop)
                    continue;
                low = std::min (low, c.getPerceivedBrightness());
                high = std::max (high, c.getPerceivedBrightness());
            }
        return { low, high };
    }

    class SummaryTest : public DeviceThreadTest
    {
    protected:
        /** A listed device named "Left Glove" and an output tree that targets it. */
        juce::ValueTree outputFor (const juce::var& value)
        {
            auto device = addFakeDevice (0);
            // The name goes on the node in the manager's own list, not on the output tree, which
            // carries nothing but the id. A summary can show the name only by looking the device
            // up.
            auto node = DeviceManager::findDeviceTree (manager->getDeviceListTree(), device->getUniqueId());
            node.setProperty ("UserDeviceName", "Left Glove", nullptr);

            juce::ValueTree output ("DEVICEFEEDBACKOUTPUT");
            output.setProperty ("DeviceUniqueId", device->getUniqueId(), nullptr);
            output.setProperty ("OutputValue", value, nullptr);
            return output;
        }
    };
}

TEST_F (SummaryTest, ColourSummaryDrawsItsSwatchAndTheDeviceName)
{
    ScopedVorletLook look (0);
    auto output = outputFor ("ffff0000");
    LEDColourFeedbackSummaryComponent summary (output);

    const auto image = renderSnapshot (summary, 200, 24, 0, 1.0f, juce::Colour (backdrop));
    saveSnapshot (image, "led-colour-summary");

    // At height 24 the swatch is a 20-pixel square over columns and rows 2 to 21. Its outer pixel
    // is the black border, so the fill begins at 3 and column 22 is backdrop again.
    EXPECT_EQ (argb (image.getPixelAt (12, 12)), 0xffff0000u);
    EXPECT_EQ (argb (image.getPixelAt (3, 3)), 0xffff0000u);
    for (auto p : { juce::Point<int> (2, 2), juce::Point<int> (21, 12), juce::Point<int> (12, 21), juce::Point<int> (2, 21) })
        EXPECT_EQ (argb (image.getPixelAt (p.x, p.y)), 0xff000000u) << p.toString();
    EXPECT_EQ (argb (image.getPixelAt (22, 12)), backdrop);

    // The search starts just past the swatch. The text area begins ten pixels later, at 32, and
    // the upper limit leaves a few pixels for the blank edge of the first glyph.
    const int nameStart = firstInkColumn (image, 22, 200, 0, 24);
    EXPECT_GE (nameStart, 32);
    EXPECT_LE (nameStart, 35);

    // Text in the theme's colour: light in the dark theme.
    EXPECT_GT (inkRange (image, { 32, 6, 160, 12 }).second, 0.7f);

    // No such device: no name.
    output.setProperty ("DeviceUniqueId", 9999, nullptr);
    // The same component is drawn again after its tree changed, so it has to follow the tree and
    // not keep the name it first found.
    const auto unnamed = renderSnapshot (summary, 200, 24, 0, 1.0f, juce::Colour (backdrop));
    EXPECT_EQ (firstInkColumn (unnamed, 22, 200, 0, 24), -1);
}

TEST_F (SummaryTest, GradientSummaryDrawsTwoSwatchesThenTheName)
{
    ScopedVorletLook look (0);
    auto output = outputFor (DeviceOutputValue::fromColourGradient (juce::Colour (0xff25cdbd), juce::Colour (0xffea299a),
                                                                    1.0f, 127.0f));
    LEDGradientFeedbackSummaryComponent summary (output);

    const auto image = renderSnapshot (summary, 200, 24, 0, 1.0f, juce::Colour (backdrop));
    saveSnapshot (image, "led-gradient-summary");

    // Two 20-pixel swatches with a gap of five: the first covers columns 2 to 21, the second 27 to
    // 46. The name follows ten pixels after the second, from 57.
    EXPECT_EQ (argb (image.getPixelAt (12, 12)), 0xff25cdbdu);
    EXPECT_EQ (argb (image.getPixelAt (2, 12)), 0xff000000u);
    EXPECT_EQ (argb (image.getPixelAt (27, 12)), 0xff000000u);
    EXPECT_EQ (argb (image.getPixelAt (37, 12)), 0xffea299au);
    EXPECT_EQ (argb (image.getPixelAt (46, 12)), 0xff000000u);
    EXPECT_EQ (argb (image.getPixelAt (24, 12)), backdrop);

    const int nameStart = firstInkColumn (image, 47, 200, 0, 24);
    EXPECT_GE (nameStart, 57);
    EXPECT_LE (nameStart, 60);

    // A value too short for the second colour shows it black.
    juce::MemoryBlock three;
    // The three bytes are the red, green and blue of the first colour, so decoding ends before the
    // second colour and the numbers after it.
    three.append ("\x25\xcd\xbd", 3);
    output.setProperty ("OutputValue", three.toBase64Encoding(), nullptr);
    const auto shortOne = renderSnapshot (summary, 200, 24, 0, 1.0f, juce::Colour (backdrop));
    EXPECT_EQ (argb (shortOne.getPixelAt (12, 12)), 0xff25cdbdu);
    EXPECT_EQ (argb (shortOne.getPixelAt (37, 12)), 0xff000000u);
}

TEST_F (SummaryTest, AlwaysBlackTextIsBlackInBothThemesAndNarrowSummariesKeepTheirSwatch)
{
    ScopedVorletLook look (0);
    auto output = outputFor ("ff0000ff");
    // The function passed in takes the colour out of the value. It is needed because the next
    // statement replaces the plain hex string with a value that packs a colour and a number
    // together.
    LEDColourFeedbackSummaryComponent summary (output, [] (const juce::var& v)
                                               { return DeviceOutputValue::toColourAndNumber (v).colour; });
    output.setProperty ("OutputValue", DeviceOutputValue::fromColourAndNumber (juce::Colour (0xff0000ff), 2.0f), nullptr);
    summary.getProperties().set (alwaysBlackTextProperty, true);

    for (int theme : { 0, 1 })
    {
        SCOPED_TRACE (theme);
        const auto image = renderSnapshot (summary, 200, 24, theme, 1.0f, juce::Colour (backdrop));
        EXPECT_EQ (argb (image.getPixelAt (12, 12)), 0xff0000ffu);
        // The area starts at column 32, past the swatch, so the blue fill and its border cannot
        // count as text.
        const auto ink = inkRange (image, { 32, 6, 160, 12 });
        EXPECT_LT (ink.first, 0.1f);    // black glyphs ...
        // Black blended with the grey backdrop stays at or below about 0.5, so 0.55 lets soft
        // glyph edges through and still fails on light text. The minimum checked before it proves
        // that there is text at all.
        EXPECT_LT (ink.second, 0.55f);  // ... and nothing light
        if (theme == 1)
            saveSnapshot (image, "led-colour-summary-black-text-light");
    }

    // At width 10 the swatch shrinks to six columns, 2 to 7, and keeps its 20 rows. The pixel at
    // (7, 21) is therefore its bottom right corner, and column 8 is outside.
    const auto narrow = renderSnapshot (summary, 10, 24, 0, 1.0f, juce::Colour (backdrop));
    EXPECT_EQ (argb (narrow.getPixelAt (5, 12)), 0xff0000ffu);
    EXPECT_EQ (argb (narrow.getPixelAt (7, 21)), 0xff000000u);   // border of the (W-4) x (H-4) swatch
    EXPECT_EQ (argb (narrow.getPixelAt (8, 12)), backdrop);
}

//==============================================================================
TEST (OrientationPanel, BarsAndDialPutTheirMarkers)
{
    ScopedVorletLook look (0);
    const auto accent = argb (getThemeColour (42));
    const auto clear = juce::Colours::transparentBlack;

    OrientationSlider yaw;
    // The marker is centred on the value's position, so 0 puts its centre on the left edge. At 1
    // the picture is mirrored, and columns 1 and 6 become 98 and 93.
    yaw.value = 0.0f;
    auto image = renderSnapshot (yaw, 100, 10, 0, 1.0f, clear);
    EXPECT_EQ (argb (image.getPixelAt (1, 5)), accent);
    EXPECT_EQ (argb (image.getPixelAt (6, 5)), 0xff000000u);   // half of the marker is outside
    yaw.value = 1.0f;
    image = renderSnapshot (yaw, 100, 10, 0, 1.0f, clear);
    EXPECT_EQ (argb (image.getPixelAt (98, 5)), accent);
    EXPECT_EQ (argb (image.getPixelAt (93, 5)), 0xff000000u);

    OrientationSlider pitch;
    pitch.vertical = 1;
    // A vertical bar grows upwards, against the y axis: 1 is at the top and 0 at the bottom.
    pitch.value = 1.0f;
    image = renderSnapshot (pitch, 10, 100, 0, 1.0f, clear);
    EXPECT_EQ (argb (image.getPixelAt (5, 1)), accent);
    EXPECT_EQ (argb (image.getPixelAt (5, 98)), 0xff000000u);
    pitch.value = 0.0f;
    image = renderSnapshot (pitch, 10, 100, 0, 1.0f, clear);
    EXPECT_EQ (argb (image.getPixelAt (5, 98)), accent);

    RollSlider roll;
    // Not-a-number means there is no roll to show, and the dial then draws nothing, not even its
    // arc. Every third pixel each way is sampled.
    roll.value = std::numeric_limits<float>::quiet_NaN();
    image = renderSnapshot (roll, 100, 100, 0, 1.0f, clear);
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 100; x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    // Halfway is straight up. The marker's path has a radius of 43 about (50, 50), which gives row
    // 50 - 43 = 7.
    roll.value = 0.5f;
    image = renderSnapshot (roll, 100, 100, 0, 1.0f, clear);
    EXPECT_EQ (argb (image.getPixelAt (50, 7)), accent);              // twelve o'clock
    EXPECT_EQ (argb (image.getPixelAt (7, 50)), 0xff000000u);         // the arc at nine o'clock
    EXPECT_EQ (image.getPixelAt (50, 95).getAlpha(), 0);              // open at the bottom
    EXPECT_EQ (image.getPixelAt (50, 50).getAlpha(), 0);              // and in the middle

    roll.value = 0.0f;   // -120 degrees
    image = renderSnapshot (roll, 100, 100, 0, 1.0f, clear);
    // Angles run clockwise from twelve o'clock, hence sine for x and a subtracted cosine for y.
    // For -120 degrees that is x = 50 - 37.2 and y = 50 + 21.5, so pixel (12, 71).
    const float a = -2.0943952f, r = 43.0f;
    EXPECT_EQ (argb (image.getPixelAt ((int) (50 + r * std::sin (a)), (int) (50 - r * std::cos (a)))), accent);
    EXPECT_NE (argb (image.getPixelAt (50, 7)), accent);
}

TEST (OrientationPanel, LayoutDirectionAndSetForwards)
{
    ScopedVorletLook look (0);
    OrientationPanelComponent panel (true);
    panel.setSize (150, 220);

    // Body from y 23; shrunk by 5; label strip 10, gap 8, yaw bar 10, gap 5, pitch bar on the right.
    EXPECT_EQ (panel.yawLabel.getBounds(), juce::Rectangle<int> (5, 28, 70, 10));
    // The strip is 140 wide after the shrink, and the two labels take half each.
    EXPECT_EQ (panel.directionLabel.getBounds(), juce::Rectangle<int> (75, 28, 70, 10));
    EXPECT_EQ (panel.yawBar.getBounds(), juce::Rectangle<int> (5, 46, 140, 10));
    // The top is 46 + 10 + 5 = 61 and the bar runs to the shrunken bottom at 215, hence 154. The
    // dial is centred in the 130 columns left of this bar: 5 + 65 - 40 = 30.
    EXPECT_EQ (panel.pitchBar.getBounds(), juce::Rectangle<int> (135, 61, 10, 154));
    EXPECT_EQ (panel.rollDial.getBounds(), juce::Rectangle<int> (30, 126, 80, 64));
    EXPECT_EQ (panel.rollLabel.getBounds(), juce::Rectangle<int> (30, 190, 80, 20));
    EXPECT_EQ (panel.setForwardsButton.getBounds(), juce::Rectangle<int> (66, 64, 22, 22));
    EXPECT_EQ (panel.setForwardsButton.getParentComponent(), &panel);
    EXPECT_EQ (panel.getPreferredWidth(), 150);
    EXPECT_EQ (argb (panel.yawLabel.findColour (juce::Label::textColourId)), 0x80ffffffu) << "dim white on the dark body";

    panel.setDirection (3);
    EXPECT_EQ (panel.directionLabel.getText(), "Right");
    // A direction without a name leaves the label as it was, so this check relies on "Right"
    // having been set just before.
    panel.setDirection (6);
    EXPECT_EQ (panel.directionLabel.getText(), "Right");

    // The three values are treated differently: yaw is limited to 1, a pitch that is not a number
    // becomes 0, and roll is passed on unchanged.
    panel.setOrientation (1.4f, std::numeric_limits<float>::quiet_NaN(), 1.4f);
    EXPECT_EQ (panel.yawBar.value, 1.0f);
    EXPECT_EQ (panel.pitchBar.value, 0.0f);
    EXPECT_EQ (panel.rollDial.value, 1.4f);

    panel.setOrientation (0.25f, 0.75f, 0.5f);
    saveSnapshot (renderSnapshot (panel, 150, 220, 0), "orientation-panel-dark");
    saveSnapshot (renderSnapshot (panel, 150, 220, 1), "orientation-panel-light");

    OrientationPanelComponent leap (false);
    leap.setSize (150, 220);
    // Without the flag the button is never added to the panel, while the yaw bar keeps its place.
    EXPECT_EQ (leap.setForwardsButton.getParentComponent(), nullptr);
    EXPECT_EQ (leap.yawBar.getBounds(), panel.yawBar.getBounds());
}

TEST (OrientationPanel, TheNamesStandOutFromThePanelInBothThemes)
{
    ScopedVorletLook look (0);
    OrientationPanelComponent panel (true);
    panel.setSize (150, 220);
    panel.setDirection (0);
    panel.setOrientation (0.25f, 0.75f, 0.5f);

    // One panel goes through both themes, so its label colours have to change with the theme and
    // not stay as they were at construction.
    for (int theme : { 1, 0 })
    {
        SCOPED_TRACE (theme == 1 ? "light" : "dark");
        const auto image = renderSnapshot (panel, 150, 220, theme, 1.0f, getThemeColour (25, 32));
        saveSnapshot (image, theme == 1 ? "orientation-names-light" : "orientation-names-dark");

        // The panel's body shows beside each name; every name, the direction included,
        // stands out from it (the half-white names were 1.4:1 on the light body).
        const auto body = getThemeColour (27, 33);
        // Confirms that the colour used for the contrast really is the one drawn behind the names;
        // otherwise the ratios below would mean nothing.
        EXPECT_EQ (image.getPixelAt (8, 100), body);
        for (auto* label : { &panel.yawLabel, &panel.pitchLabel, &panel.rollLabel, &panel.directionLabel })
        {
            // The image has the panel's coordinates, so the label's area is converted to them, and
            // clipped so that no pixel outside the image is read.
            const auto area = panel.getLocalArea (label, label->getLocalBounds()).getIntersection (panel.getLocalBounds());
            EXPECT_GE (bestContrastIn (image, area, body), 3.0) << label->getText();
        }

        EXPECT_EQ (panel.yawLabel.findColour (juce::Label::textColourId),
                   theme == 1 ? getThemeColour (22) : getThemeColour (20).withAlpha ((juce::uint8) 0x80));
    }
}

//==============================================================================
namespace
{
    juce::MouseEvent doubleClickAt (juce::Component& c, int y)
    {
        // The x position is fixed, as only the height of a click matters to the panel. The event
        // names the component as its own origin, so the point is already local.
        const juce::Point<float> p (10.0f, (float) y);
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 2, false };
    }
}

TEST (DrumHitPanel, FlashesFadeOnTheirOwnTimers)
{
    DrumHitPanelComponent panel (true, true, true, false);

    // The kind of hit serves as the index into level and as the timer's id, which is why plain
    // numbers are used further down.
    panel.flash (DrumHitPanelComponent::drumHit);
    EXPECT_EQ (panel.level[0], 1.0f);
    EXPECT_TRUE (panel.isTimerRunning (0));
    EXPECT_EQ (panel.getTimerInterval (0), 50);

    // Ticks are made by calling the callback directly. The message loop is not running here, so no
    // real tick can slip in and upset the count. Each tick multiplies the level by 0.9, and 0.9^21
    // is about 0.109, still above the limit.
    for (int tick = 1; tick <= 21; ++tick)
        panel.timerCallback (0);
    EXPECT_GT (panel.level[0], 0.1f);
    panel.timerCallback (0);   // tick 22: 0.9^22 is the first value below 0.1
    // Once below 0.1 the level drops straight to 0 and the timer stops, so a finished flash costs
    // no more repaints.
    EXPECT_EQ (panel.level[0], 0.0f);
    EXPECT_FALSE (panel.isTimerRunning (0));

    // A second hit 300 ms into the fade starts it again; another kind fades apart.
    panel.flash (0);
    // Six ticks of 50 ms bring the level to 0.9^6, about 0.53, clearly off full when the next hit
    // comes.
    for (int tick = 0; tick < 6; ++tick)
        panel.timerCallback (0);
    panel.flash (2);
    panel.flash (0);
    EXPECT_EQ (panel.level[0], 1.0f);
    panel.timerCallback (2);
    panel.timerCallback (2);
    // Two ticks give 0.9 x 0.9 = 0.81 for this kind alone; the restarted one stays at 1.
    EXPECT_FLOAT_EQ (panel.level[2], 0.81f);
    EXPECT_EQ (panel.level[0], 1.0f);
    EXPECT_EQ (panel.level[1], 0.0f);

    // Posted from another thread: the kind arrives as a command message; others are ignored.
    std::thread ([&] { panel.postCommandMessage (1); panel.postCommandMessage (7); }).join();
    // The thread has been joined, so both messages are already queued, and pumping the loop
    // delivers them.
    EXPECT_TRUE (pumpUntil ([&] { return panel.level[1] > 0.5f; }));   // its own timer may already have ticked
    // These lie just outside the valid kinds 0 to 3. Used as an index they would reach past the
    // four levels, so they must be dropped.
    panel.handleCommandMessage (-1);
    panel.handleCommandMessage (4);
}

TEST (DrumHitPanel, DoubleClicksByThirdAndOnlyShownRowsDrawn)
{
    ScopedVorletLook look (0);
    DrumHitPanelComponent panel (true, true, true, false);
    panel.setSize (100, 300);

    // The three clicks land in the middle of each third of the 300 pixels. The top third flashes
    // kind 1, the middle one kind 0 and the bottom one nothing.
    panel.mouseDoubleClick (doubleClickAt (panel, 50));
    EXPECT_EQ (panel.level[1], 1.0f);
    EXPECT_EQ (panel.level[0], 0.0f);
    panel.mouseDoubleClick (doubleClickAt (panel, 150));
    EXPECT_EQ (panel.level[0], 1.0f);
    // Cleared so that the comparison with an all-zero array shows the last click's effect alone.
    panel.level = {};
    panel.mouseDoubleClick (doubleClickAt (panel, 250));
    EXPECT_EQ (panel.level, (std::array<float, 4> {}));

    // Only the slap row; a fourth-kind flash changes no pixel, nor does an unknown kind.
    DrumHitPanelComponent slapOnly (false, false, true, true), reference (false, false, true, false),
                          withDrumHit (true, false, true, false);
    const auto before = renderSnapshot (slapOnly, 100, 200, 0);
    // Called directly, this takes effect at once, whereas the posted kind below waits for the loop
    // to run.
    slapOnly.handleCommandMessage (3);
    slapOnly.postCommandMessage (7);
    pump (50);
    // Shows that the flash did register. Without this, finding no changed pixel could simply mean
    // that nothing had happened.
    EXPECT_GT (slapOnly.level[3], 0.5f);
    const auto after = renderSnapshot (slapOnly, 100, 200, 0);
    const auto ref = renderSnapshot (reference, 100, 200, 0);
    const auto other = renderSnapshot (withDrumHit, 100, 200, 0);

    // The third count is a control: a panel with one more row must differ by many pixels, which
    // proves that the comparison can see a row at all.
    int differencesAfter = 0, differencesRef = 0, differencesOther = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 100; ++x)
        {
            differencesAfter += before.getPixelAt (x, y) != after.getPixelAt (x, y);
            differencesRef += before.getPixelAt (x, y) != ref.getPixelAt (x, y);
            differencesOther += before.getPixelAt (x, y) != other.getPixelAt (x, y);
        }
    EXPECT_EQ (differencesAfter, 0);
    EXPECT_EQ (differencesRef, 0);
    EXPECT_GT (differencesOther, 100);
}

TEST (DrumHitPanel, RowsAndTheSideIndicatorInBothStyles)
{
    ScopedVorletLook look (0);
    for (bool phone : { false, true })
    {
        SCOPED_TRACE (phone ? "phone" : "glove");
        DrumHitPanelComponent panel (true, true, true, false);
        panel.phoneStyle = phone;
        panel.setSize (100, 400);

        const auto rows = panel.layOutRows (panel.getBodyArea());
        ASSERT_EQ (rows.size(), 3u);
        // Rows are laid out in the order 0, 2, 1 and not by kind number, so code that needs a
        // certain kind must read the row's kind and not its position.
        EXPECT_EQ (rows[0].kind, 0);
        EXPECT_EQ (rows[1].kind, 2);
        EXPECT_EQ (rows[2].kind, 1);
        // The panel's body starts at y 23, followed by a margin of 10 and a gap of 8.
        EXPECT_EQ (rows[0].iconArea.getY(), 23 + 10 + 8);
        EXPECT_EQ (rows[0].indicatorArea.getY(), rows[0].iconArea.getBottom() + 8);
        EXPECT_EQ (rows[0].indicatorArea.getHeight(), 10);

        const auto& flick = rows[2];
        // In the phone style the icon sits 10 below the top of its row, so that offset is taken
        // off to compare both styles from the same line.
        const int rowTop = flick.iconArea.getY() - (phone ? 10 : 0);
        // The indicator is 10 high and sits above its row: directly on it in the phone style, and
        // with a gap of 8 in the glove style, hence 18.
        EXPECT_EQ (flick.indicatorArea.getY(), rowTop - (phone ? 10 : 18));
        EXPECT_EQ (flick.indicatorArea.getWidth(), 25);
        EXPECT_EQ (flick.indicatorArea.getRight(), 90);

        // One tick after the hit leaves the level at 0.9, so the snapshots show a flash that has
        // begun to fade.
        panel.flash (1);
        panel.timerCallback (1);
        for (int theme : { 0, 1 })
            saveSnapshot (renderSnapshot (panel, 100, 400, theme),
                          juce::String ("drum-hits-") + (phone ? "phone" : "glove") + (theme ? "-light" : "-dark"));
    }
}
