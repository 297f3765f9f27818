#pragma once

#include "devices/ConnectionAnalyser.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One metric of a ConnectionAnalyser over time: a title bar, and unless collapsed a
    legend, the curves of the streams and/or the device-wide history, and a time axis.

    The zoom (percent, shared with the window's slider) sets how much time the graph
    spans: every 2 pixels go back 100 / zoom seconds. Message thread only; reads the
    analyser's histories, which its own timer writes on the same thread.
*/
class ConnectionStatisticGraph : public juce::Component
{
public:
    ConnectionStatisticGraph (ConnectionAnalyser& analyser, ConnectionMetricId metric, juce::Value& zoom);

    /** Collapsed graphs draw only their title bar; the button reads "Show", else "Hide".
        The parent lays its children out again. */
    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept      { return collapsed; }

    ConnectionMetricId getMetric() const noexcept  { return metric; }

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** The number of seconds a graph `width` pixels wide spans at `zoom` percent:
        ceil (floor (width / 2) * 100 / zoom), at most one less than a history holds. */
    static int windowLength (int width, double zoom);

    /** Pixels per minute on the time axis of a graph `width` wide spanning `seconds`. */
    static double minuteWidth (int width, int seconds);

    /** The time axis's texts and boxes (graph coordinates), "Now" first. */
    struct AxisLabel { juce::String text; juce::Rectangle<int> box; };
    static std::vector<AxisLabel> axisLabels (int width, int height, double zoom);

    /** The colour of the i-th stream: three colours, then invisible. */
    static juce::Colour streamColour (size_t index);

    juce::TextButton collapseButton { "Hide" };

private:
    void drawCurve (juce::Graphics&, const History&, float scaleTop, juce::Rectangle<int> plot, double zoomPercent) const;

    bool collapsed = false;
    ConnectionAnalyser& analyser;
    const ConnectionMetricId metric;
    juce::Value zoom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionStatisticGraph)
};
