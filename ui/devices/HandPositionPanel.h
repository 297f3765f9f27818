#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"

/** "Hand Position": the hand above the sensor seen from above (a dot in a square box:
    left to right, front at the top) and its height as a bar filling from the bottom.
    The owner writes the three values (0 to 1 expected) and repaints. Message thread only.
*/
class HandPositionPanel : public InspectorPanelComponent
{
public:
    HandPositionPanel();

    void paintContent (juce::Graphics&, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override                       { return 100; }

    /** The parts drawn in a body area: the box, the dot's centre, the bar and its filled part. */
    struct Layout
    {
        juce::Rectangle<int> box;
        juce::Point<float> dot;
        juce::Rectangle<int> bar, filled;
    };

    Layout layOut (juce::Rectangle<int> body) const;

    float leftToRight = 0.5f, frontToBack = 0.5f, height = 0.5f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandPositionPanel)
};
