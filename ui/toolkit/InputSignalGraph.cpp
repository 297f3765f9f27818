/*
 * Draws a signal history as a smoothed curve scaled between two limits. The samples come from the
 * history given at construction or, without one, from the process-wide monitor, copied afresh at
 * each paint. Short stroked segments, one per pixel step, are gathered into one path and filled
 * together.
 */
#include "ui/toolkit/InputSignalGraph.h"

#include "model/SignalMonitor.h"

#include <algorithm>

// paintSignal copies the monitor's whole history into a SignalHistory, so the sizes must match.
static_assert (SignalHistory::size == SignalMonitor::historySize);

InputSignalGraph::InputSignalGraph() = default;

InputSignalGraph::InputSignalGraph (SignalHistory* h)
    : history (h)
{
}

void InputSignalGraph::paintSignal (juce::Graphics& g, float a, float b)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x1c));

    const int W = getWidth();
    const float H = (float) getHeight();
    const float lo = juce::jmin (a, b);
    float range = juce::jmax (a, b) - lo;
    // Equal limits would otherwise make toY divide by zero.
    if (range == 0.0f)
        range = 1.0f;

    constexpr int n = SignalHistory::size;

    SignalHistory processWide;
    if (history == nullptr)
    {
        // The monitor hands out its ring oldest first.
        const auto values = SignalMonitor::getInstance().getOutputHistory();
        std::copy (values.begin(), values.end(), processWide.samples.begin());
    }
    const auto& h = history != nullptr ? *history : processWide;
    auto sample = [&] (int k) { return h.samples[(size_t) (((h.next + k) % n + n) % n)]; };
    // With H 100, lo -1 and range 2, a value of 0.5 lands at y 25; values beyond the limits stay
    // on the edge.
    auto toY = [&] (float v) { return juce::jlimit (0.0f, H, H - (v - lo) / range * H); };

    float prev = sample (0);
    juce::Path path;

    for (int i = 0; i <= W - 2; ++i)
    {
        // Float maths: integer division would flatten the curve into steps.
        const float p = (float) i / (float) W * (float) n;
        const int k = (int) p;
        const float f = p - (float) k;
        const float interpolated = (1.0f - f) * sample (k) + f * sample (k + 1);
        // Averaging with the previous drawn value softens jumps: a step from 0 to 1 is drawn as
        // 0.5, 0.75, 0.875.
        const float v = (interpolated + prev) / 2.0f;

        juce::Path segment;
        segment.startNewSubPath ((float) i, toY (prev));
        segment.lineTo ((float) (i + 1), toY (v));
        juce::PathStrokeType (2.0f).createStrokedPath (segment, segment);
        path.addPath (segment);
        prev = v;
    }

    g.setColour (juce::Colours::white);
    g.fillPath (path);
}
