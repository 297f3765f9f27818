#pragma once

#include "ui/toolkit/InputSignalGraph.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"

/** The live movement of the current movement source (the process-wide history) over the
    tree's output range, with the movement threshold as a line the user drags when the
    threshold is on, and the newest value as text. Message thread only. */
class MappingInputSignalGraph : public InputSignalGraph,
                                public juce::SettableTooltipClient
{
public:
    explicit MappingInputSignalGraph (const juce::ValueTree& movementTree);

    void paintGraph (juce::Graphics&) override;

    /** With the threshold on, sets "MovementThreshold" to the pointer's height in the
        graph, kept within 0..1 (no undo). */
    void mouseDrag (const juce::MouseEvent&) override;

    juce::ValueTree tree;
    const bool showsThresholdLine;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingInputSignalGraph)
};

//==============================================================================
/** The warp curve from the bottom-left to the top-right corner, bent by "WarpFactor",
    with the latest movement input as a dot on it. Dragging bends it (undoable), an
    Alt-click straightens it. Lives no longer than the panel whose tree it shows. */
class WarpFactorComponent : public juce::Component,
                            public juce::SettableTooltipClient,
                            public juce::Timer
{
public:
    explicit WarpFactorComponent (juce::ValueTree& movementTree);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override                    { repaint(); }

    /** The warp for a pointer at (x, y) in a w x h view: in a square, 2t - 1 with t the
        pointer's projection on the top-left to bottom-right diagonal. */
    static double warpForPointer (float x, float y, float w, float h);

    juce::ValueTree& tree;
    juce::Value warp;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WarpFactorComponent)
};

//==============================================================================
/** How a continuous movement is mapped: input range (with Set Min / Set Max from the live
    signal), output range, warp, movement threshold with onset and release values,
    reset on release and the input value mode. Shows only the sections whose properties
    the tree carries, so mapping inputs and instrument parameters both use it. Edits go
    into the tree through Values bound with the program's undo manager. Message thread.
*/
class MovementDisplayPanel : public InspectorPanelComponent,
                             private juce::ComboBox::Listener,
                             private juce::Button::Listener,
                             private juce::Value::Listener
{
public:
    MovementDisplayPanel (const juce::ValueTree& movementTree, juce::StringRef title);
    ~MovementDisplayPanel() override;

    void visibilityChanged() override;
    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override;

    bool hasGraph, hasInputRange, hasOutputRange, hasWarp, hasThreshold, hasReset, hasValueMode, hasAllSections;
    juce::ValueTree tree;

    MappingInputSignalGraph graph;
    WarpFactorComponent warp;
    FloatNumberBox inputMinBox, inputMaxBox, outputMinBox, outputMaxBox, onsetBox, releaseBox;
    juce::TextButton setMinButton, setMaxButton, thresholdButton, onsetButton, releaseButton;
    PanelLabel inputLabel, outputMinLabel, outputMaxLabel, thresholdLabel;
    juce::TextButton resetButton;
    FloatNumberBox resetValueBox;
    IntegerNumberBox rampTimeBox;
    PanelLabel typeLabel, resetLabel, resetValueLabel, rampTimeLabel, warpLabel;
    juce::ComboBox typeBox;

private:
    void updateThresholdToggle (bool on);
    void updateResetToggle (bool on);
    void layOutFull (juce::Rectangle<int> area, bool withSettings);
    void layOutInputOnly (juce::Rectangle<int> area);

    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void valueChanged (juce::Value&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MovementDisplayPanel)
};
