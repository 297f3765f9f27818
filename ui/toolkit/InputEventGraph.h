#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The recent history of an event-like value (50 samples, nominally 0..1) with a
    threshold line the user drags up and down. A graph 100 pixels wide or less shows the
    largest of the last ten values as a level bar instead of the curve. Owners push the
    values (usually from a timer). Message thread only.
*/
class InputEventGraph : public juce::Component
{
public:
    static constexpr int numValues = 50;

    InputEventGraph (const juce::Value& threshold, bool showThreshold);
    ~InputEventGraph() override = default;

    /** Stores the value over the oldest one and repaints. */
    void pushValue (float value);

    void paint (juce::Graphics&) override;

    /** Both set the threshold to (H - y) / H, not clamped: dragging past the edges
        gives values above 1 or below 0. */
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    std::vector<float> values;
    int writeIndex = 0;
    juce::Value threshold;
    bool showThreshold;

private:
    void setThresholdFrom (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputEventGraph)
};
