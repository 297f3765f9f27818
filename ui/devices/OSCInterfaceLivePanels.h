#pragma once

#include "ui/toolkit/InputEventGraph.h"
#include "ui/toolkit/InputSignalGraph.h"
#include "ui/toolkit/InspectorPanelComponent.h"

/** The four live displays of the OSC interface's inspector, one per input type; the
    inspector shows the one that fits the selected input and writes the values it
    receives for that input into it (OSCInterfaceInspectorComponent). Histories are of
    fixed size and written in place; repaints are paced by timers, not by the value
    rate. Message thread only.
*/

/** "Event": each event as one spike in a window of 50 ticks of 50 ms. Several events
    within one tick show as the last one; a tick without an event appends 0. */
class OSCInterfaceEventPanel : public InspectorPanelComponent,
                               public juce::Timer
{
public:
    OSCInterfaceEventPanel();
    ~OSCInterfaceEventPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override                    { return 350; }

    /** Appends the pending value to the graph and clears it (every 50 ms, shown or not). */
    void timerCallback() override;

    static constexpr int tickMs = 50;

    juce::Value thresholdValue;
    InputEventGraph graph { thresholdValue, false };
    float pendingEventValue = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCInterfaceEventPanel)
};

/** "Movement": the last 300 values of the selected movement input. The graph repaints
    every 50 ms while the panel is visible. */
class OSCInterfaceMovementPanel : public InspectorPanelComponent
{
public:
    OSCInterfaceMovementPanel();
    ~OSCInterfaceMovementPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override                    { return 350; }
    void visibilityChanged() override;

    /** Zeros every value and starts writing at the beginning again. */
    void clearHistory() noexcept;

    static constexpr int repaintMs = 50;

    SignalHistory history;
    InputSignalGraph graph { &history };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCInterfaceMovementPanel)
};

/** "Qualifier": the word "State" over a circle, accent-coloured while the qualifier is
    on and grey while it is off. */
class OSCInterfaceQualifierPanel : public InspectorPanelComponent
{
public:
    OSCInterfaceQualifierPanel();

    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override                    { return 250; }

    /** The circle's bounds for a body area (as paintContent draws it). */
    static juce::Rectangle<int> getCircleArea (juce::Rectangle<int> body);

    bool state = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCInterfaceQualifierPanel)
};

/** "Qualifer Set" (so spelled, as users know it): the name of the item the selected
    qualifier set last reported, in white in the middle of the body. The item names are
    read from the input's "QualifierSetItemNames" and follow its edits. */
class OSCInterfaceQualifierSetPanel : public InspectorPanelComponent,
                                      public juce::ValueTree::Listener
{
public:
    OSCInterfaceQualifierSetPanel();
    ~OSCInterfaceQualifierSetPanel() override;

    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override                    { return 350; }

    /** Follows another "OSCINPUT" node (or none) and reads its item names. */
    void setInputTree (const juce::ValueTree& tree);

    /** The names split at commas ("..." quotes a comma), untrimmed, empty ones dropped. */
    void refreshItemNames();

    /** Shows the name of item `index` (from 0), or "-" when there is no such item. */
    void setSelectedItem (int index);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::StringArray itemNames;
    juce::ValueTree inputTree;
    juce::String currentItemName;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCInterfaceQualifierSetPanel)
};
