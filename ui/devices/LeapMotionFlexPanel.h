#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"

#include <array>

class LeapMotion;

/** "Flex": the fourteen finger-joint bends of the tracked hand as bars, or either camera
    image (over a link that carries none, a line that says so); a click on the panel (not on a child) steps the view 0 -> 1 -> 2 -> 0. The
    owner writes `joints`; the panel repaints itself every 100 ms, taking the newest
    complete camera image from the device (which re-makes its grey image only when the
    size changes and skips a buffer smaller than width x height). Message thread only.
*/
class LeapMotionFlexPanel : public InspectorPanelComponent,
                            public juce::Timer
{
public:
    static constexpr int numJoints = 14;

    explicit LeapMotionFlexPanel (LeapMotion& leap);
    ~LeapMotionFlexPanel() override;

    /** "Thumb1" ... "Little3", in bar order. */
    static const std::array<const char*, numJoints>& jointNames();

    /** The bars of view 0 in a body area (panel coordinates). */
    static std::array<juce::Rectangle<int>, numJoints> layOutBars (juce::Rectangle<int> body, const std::array<float, numJoints>& values);

    void mouseDown (const juce::MouseEvent&) override;
    void paintContent (juce::Graphics&, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override                       { return 250; }
    void timerCallback() override                          { repaint(); }

    LeapMotion& leap;
    int view = 0;
    std::array<float, numJoints> joints {};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LeapMotionFlexPanel)
};
