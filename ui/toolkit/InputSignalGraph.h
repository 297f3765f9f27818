#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** A ring of the last 300 movement values: `samples[next]` is written next and holds the
    oldest value. Written and read on the message thread only. */
struct SignalHistory
{
    static constexpr int size = 300;

    /** Stores the value over the oldest one. */
    void append (float value) noexcept
    {
        samples[(size_t) next] = value;
        next = (next + 1) % size;
    }

    int next = 0;
    std::array<float, size> samples {};
};

/** The recent history of a continuous movement value: the 300 samples of a
    SignalHistory resampled to the graph's width and smoothed, filled in white. It never
    starts its timer itself; an owner that wants a steady refresh starts it (each tick
    repaints). Message thread only.
*/
class InputSignalGraph : public juce::Component,
                         public juce::Timer
{
public:
    /** Shows the process-wide history: the signal monitor's ring, to which mapping
        inputs and instrument parameters append every movement they receive. */
    InputSignalGraph();

    /** Shows the owner's history, which must outlive the graph (null: the process-wide one). */
    explicit InputSignalGraph (SignalHistory* history);

    ~InputSignalGraph() override = default;

    /** Draws the history over the range (either order; lo at the bottom; an empty range
        counts as 1 wide). */
    void paintSignal (juce::Graphics& g, float rangeStart, float rangeEnd);

    /** Paints the graph: by default paintSignal over 0..1. */
    virtual void paintGraph (juce::Graphics& g)   { paintSignal (g, 0.0f, 1.0f); }

    void paint (juce::Graphics& g) override      { paintGraph (g); }
    void timerCallback() override                { repaint(); }

    /** The owner's history; null for the process-wide one. */
    SignalHistory* history = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputSignalGraph)
};
