/*
 * Draws one of three views picked by a click counter: joint bends as bars, or one of two camera
 * images. Each paint reads the joint array or asks the device for its image afresh, so new data
 * needs no notice beyond the timer's repaint. The order of jointNames() fixes the meaning of each
 * joints element and the places of the wide gaps in layOutBars().
 */
#include "ui/devices/LeapMotionFlexPanel.h"

#include "devices/drivers/LeapMotion.h"
#include "ui/toolkit/ThemeColours.h"

LeapMotionFlexPanel::LeapMotionFlexPanel (LeapMotion& l)
    : InspectorPanelComponent ("Flex"),
      leap (l)
{
    startTimer (100);
}

LeapMotionFlexPanel::~LeapMotionFlexPanel()
{
    stopTimer();
}

const std::array<const char*, LeapMotionFlexPanel::numJoints>& LeapMotionFlexPanel::jointNames()
{
    static const std::array<const char*, numJoints> names {
        "Thumb1", "Thumb2", "Index1", "Index2", "Index3", "Middle1", "Middle2", "Middle3",
        "Ring1", "Ring2", "Ring3", "Little1", "Little2", "Little3"
    };
    return names;
}

void LeapMotionFlexPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        view = (view + 1) % 3;
}

std::array<juce::Rectangle<int>, LeapMotionFlexPanel::numJoints>
LeapMotionFlexPanel::layOutBars (juce::Rectangle<int> body, const std::array<float, numJoints>& values)
{
    // Each inset is capped at half the side, so a body under 10 pixels wide or high shrinks to
    // nothing instead of getting a negative size.
    auto area = body.reduced (juce::jmin (5, body.getWidth() / 2), juce::jmin (5, body.getHeight() / 2));
    area.removeFromTop (juce::jmin (10, area.getHeight()));
    area.removeFromLeft (juce::jmin (3, area.getWidth()));

    std::array<juce::Rectangle<int>, numJoints> bars;
    const int H = area.getHeight();
    for (int i = 0; i < numJoints; ++i)
    {
        const int width = juce::jmin (10, area.getWidth());
        const int top = (int) ((float) H * (1.0f - 0.75f * values[(size_t) i]));
        // A negative bend moves the top further down, so the height is held at zero or more.
        bars[(size_t) i] = { area.getX(), top, width, juce::jmax (0, area.getBottom() - top) };

        // The wide gap follows the last joint of a finger: Thumb2, Index3, Middle3 and Ring3.
        // Fourteen bars of 10, nine gaps of 4 and four of 14 take 232 pixels, within the 237 left
        // of a 250-wide body.
        const int gap = (i == 1 || i == 4 || i == 7 || i == 10) ? 14 : 4;
        area.removeFromLeft (juce::jmin (area.getWidth(), 10 + gap));
    }
    return bars;
}

void LeapMotionFlexPanel::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    const auto area = body.reduced (juce::jmin (5, body.getWidth() / 2), juce::jmin (5, body.getHeight() / 2));

    if (view == 0)
    {
        g.setColour (getThemeColour (42));
        for (auto& bar : layOutBars (body, joints))
            g.fillRect (bar);
        return;
    }

    const auto image = leap.getCameraImage (view - 1);
    if (image.isValid() && ! g.isClipEmpty())
    {
        // The picture is stretched to the area less 2 pixels on each side; width and height scale
        // separately, so its proportions can change. View 1 shows camera index 0 and view 2 index
        // 1.
        const float w = (float) juce::jmax (0, area.getWidth() - 4), h = (float) juce::jmax (0, area.getHeight() - 4);
        g.drawImageTransformed (image, juce::AffineTransform::scale (w / (float) image.getWidth(), h / (float) image.getHeight())
                                           .translated ((float) area.getX() + 2.0f, (float) area.getY() + 2.0f));
    }

    // White over a camera picture; without one the words lie on the panel's body, in
    // the theme's text colour.
    const juce::Font font (12.0f);
    g.setColour (image.isValid() ? getThemeColour (20) : getThemeColour (41, 20));
    g.setFont (font);

    // The tracker's WebSocket link has no images: say so rather than stay blank.
    if (! image.isValid() && ! leap.camerasAvailable())
        g.drawFittedText ("Images are not available over this link", area.reduced (10, 0), juce::Justification::centred, 2);

    g.drawText (view == 1 ? "Camera 1" : "Camera 2", area.getX() + 10, area.getY() + 10, area.getWidth() - 5,
                juce::roundToInt (font.getHeight()), juce::Justification::left, true);
}
