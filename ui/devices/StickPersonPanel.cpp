/*
 * Draws a stick figure from an array of points indexed by the Point enum. The bone table picks
 * pairs of points and toScreen() maps each to pixels at paint time, so the figure scales with the
 * panel. New positions need no repaint from their writer, as the timer redraws regularly.
 */
#include "ui/devices/StickPersonPanel.h"

#include "ui/toolkit/ThemeColours.h"

// The order has to match Point entry for entry, since a name's index is its point's index. A name
// too few would still compile and leave a null pointer at the end.
const std::array<const char*, StickPersonPanel::numPoints>& StickPersonPanel::segmentNames()
{
    static const std::array<const char*, numPoints> names {
        "Head", "Neck", "Hips",
        "LeftHand", "LeftLowerArm", "LeftUpperArm", "LeftShoulder",
        "RightHand", "RightLowerArm", "RightUpperArm", "RightShoulder",
        "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot"
    };
    return names;
}

// The count of 14 is part of the type, here and in the header, so it changes with the list.
const std::array<std::pair<StickPersonPanel::Point, StickPersonPanel::Point>, 14>& StickPersonPanel::bones()
{
    static const std::array<std::pair<Point, Point>, 14> list {{
        { head, neck }, { neck, hips },
        { leftShoulder, leftUpperArm }, { leftUpperArm, leftLowerArm }, { leftLowerArm, leftHand },
        { rightShoulder, rightUpperArm }, { rightUpperArm, rightLowerArm }, { rightLowerArm, rightHand },
        { hips, rightUpperLeg }, { hips, leftUpperLeg },
        { rightUpperLeg, rightLowerLeg }, { rightLowerLeg, rightFoot },
        { leftUpperLeg, leftLowerLeg }, { leftLowerLeg, leftFoot }
    }};
    return list;
}

StickPersonPanel::StickPersonPanel()
    : InspectorPanelComponent ("Body")
{
    startTimer (100);
}

StickPersonPanel::~StickPersonPanel()
{
    stopTimer();
}

// Maps (0, 0) to the middle of the body and 1 to half its size. In a 300 x 200 body at the origin,
// (0.5, -1) lands at x = 150 + 75 = 225 and y = 100 - 100 = 0.
juce::Point<float> StickPersonPanel::toScreen (juce::Rectangle<int> body, std::pair<float, float> point) noexcept
{
    const int cx = body.getX() + body.getWidth() / 2;
    const int cy = body.getY() + body.getHeight() / 2;
    return { (float) cx + 0.5f * (float) body.getWidth() * point.first,
             (float) cy + 0.5f * (float) body.getHeight() * point.second };
}

void StickPersonPanel::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (body);

    g.setColour (juce::Colour (0xff000000));
    g.fillRect (body);

    g.setColour (getThemeColour (42));
    for (auto& [from, to] : bones())
        g.drawLine ({ toScreen (body, points[(size_t) from]), toScreen (body, points[(size_t) to]) }, 1.0f);

    // Drawn after the bones so that the dot covers the end of the neck line; the 5-px offsets
    // centre it on the point.
    const auto headPoint = toScreen (body, points[head]);
    g.setColour (juce::Colour (0xffffffff));
    g.fillEllipse (headPoint.x - 5.0f, headPoint.y - 5.0f, 10.0f, 10.0f);
}
