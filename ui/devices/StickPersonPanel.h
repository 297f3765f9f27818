#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"

#include <array>
#include <utility>

/** "Body": the suit's segments as a white-headed stick figure on black, from the
    segments' hips-relative positions (-1 to 1 spans the body area from edge to edge, y
    downwards; points outside are clipped to the area). The owner writes `points`; the
    panel repaints itself every 100 ms. Message thread only.
*/
class StickPersonPanel : public InspectorPanelComponent,
                         public juce::Timer
{
public:
    enum Point
    {
        head, neck, hips,
        leftHand, leftLowerArm, leftUpperArm, leftShoulder,
        rightHand, rightLowerArm, rightUpperArm, rightShoulder,
        leftUpperLeg, rightUpperLeg, leftLowerLeg, rightLowerLeg, leftFoot, rightFoot,
        numPoints
    };

    /** The segment name of each point ("Head" ...), in Point order. */
    static const std::array<const char*, numPoints>& segmentNames();

    /** The segments joined by a line (the shoulders are not joined to the neck). */
    static const std::array<std::pair<Point, Point>, 14>& bones();

    StickPersonPanel();
    ~StickPersonPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override                       { return 300; }
    void timerCallback() override                          { repaint(); }

    /** Where a point is drawn in a body area. */
    static juce::Point<float> toScreen (juce::Rectangle<int> body, std::pair<float, float> point) noexcept;

    std::array<std::pair<float, float>, numPoints> points {};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StickPersonPanel)
};
