#pragma once

#include "ui/instruments/ChordEditingPanel.h"
#include "ui/instruments/ChordSelectionPanel.h"
#include "ui/instruments/InstrumentInspectorComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InputEventGraph.h"
#include "ui/toolkit/Labels.h"

#include <array>

/** The small panel of a chord's event threshold: the chord's latest event values and the
    threshold line the user drags. */
class InputEventThresholdPanel : public InspectorPanelComponent
{
public:
    explicit InputEventThresholdPanel (const juce::Value& thresholdValue);

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override   { graph.setBounds (body.reduced (2)); }
    int getPreferredWidth() override                          { return 25; }

    InputEventGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputEventThresholdPanel)
};

//==============================================================================
/** The inspector of a chord machine: in the header the MIDI port and channel, the play
    mode ("Trigger" or "Gate"), whether chords end on a scene switch and "Stop all
    chords"; below, the current chord's input box and threshold graph, the grid of the 12
    chords and the chord editor, or on a parameter page that parameter's two panels.

    Every 50 ms the current chord's latest event value (written by the chord machine on
    the device-manager thread into chordEventLevels) is taken with one atomic exchange and
    fed to its graph; the other entries are cleared. Controls edit the tree directly, not
    as undo steps. Message thread only.
*/
class ChordMachineInspectorComponent : public InstrumentInspectorComponent,
                                       public juce::Button::Listener,
                                       public juce::ValueTree::Listener,
                                       public juce::Timer
{
public:
    explicit ChordMachineInspectorComponent (const juce::ValueTree& instrumentTree);
    ~ChordMachineInspectorComponent() override;

    void lookAndFeelChanged() override {}
    void layOutHeader (juce::Rectangle<int> area) override;
    bool shouldShowPanel (std::shared_ptr<InspectorPanelComponent> panel) override;
    void deviceInputDropped (const juce::var& dragDescription) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;

    int currentChordIndex = 0;
    juce::TextButton modeButton;
    IconButton endChordsButton { "align_justify_flex_end_24px", ButtonStylePrimary, 0.5f };
    PanelLabel modeLabel;
    juce::TextButton stopButton { "Stop all chords" };
    std::array<std::shared_ptr<InputCombinationPanel>, 12> inputPanels;
    std::array<std::shared_ptr<InputEventThresholdPanel>, 12> thresholdPanels;
    std::shared_ptr<ChordSelectionPanel> chordSelectionPanel;
    std::shared_ptr<ChordEditingPanel> chordEditingPanel;

private:
    void applyParameterLocks();
    bool currentChordHasNonQualifierInput() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordMachineInspectorComponent)
};
