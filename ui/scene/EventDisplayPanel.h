#pragma once

#include "ui/toolkit/InputEventGraph.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"

/** The "Event" panel of a mapping input page: the values sent from the main and the
    second send port with their "Send" buttons and velocity switches, the mode (Trigger,
    Toggle, Gate) and the graph of the mapping's recent event values with the
    combination's event threshold. Values go into the "MAPPINGINPUT" tree through bound
    Values; "Send" and the live display work through the tree's value-less
    notifications, on which the model acts. Message thread only.
*/
class EventDisplayPanel : public InspectorPanelComponent,
                          private juce::Button::Listener,
                          private juce::ValueTree::Listener,
                          private juce::Timer
{
public:
    explicit EventDisplayPanel (const juce::ValueTree& mappingInputTree);
    ~EventDisplayPanel() override;

    /** Caches the mode, lays out again and names it on the mode button. */
    void showMode (int mode);

    void visibilityChanged() override;
    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override                 { return 320; }

    /** One tick of the 50 ms display timer: the current event value, taken and cleared
        in one step, goes into the graph. */
    void timerCallback() override;

    juce::ValueTree tree;
    FloatNumberBox outputValueBox, altOutputValueBox;
    juce::TextButton sendButton, altSendButton, velocityButton, altVelocityButton;
    PanelLabel outputValueLabel, altOutputValueLabel;
    juce::TextButton modeButton;
    PanelLabel modeLabel;
    int mode = 0;
    InputEventGraph graph;

private:
    void layOutBody();
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventDisplayPanel)
};
