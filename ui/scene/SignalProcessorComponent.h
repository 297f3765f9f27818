#pragma once

#include "ui/scene/SceneNodeUIElement.h"
#include "ui/scene/SelectableComponent.h"

class SceneComponent;

/** The canvas node of one "SIGNALPROCESSOR": a narrow box between the columns with
    "NumReceivePorts" receive and "NumSendPorts" send ports (clamped to 0..64, the counts
    come from files), dragged vertically to set "YPosition". Message thread only.
*/
class SignalProcessorComponent : public SelectableComponent,
                                 public SceneNodeUIElement,
                                 private juce::ValueTree::Listener
{
public:
    explicit SignalProcessorComponent (const juce::ValueTree& processorTree);
    ~SignalProcessorComponent() override;

    juce::ValueTree getValueTree() override         { return tree; }

    /** 42 + 12 x max(1, receive ports, send ports). */
    int getNodeHeight() const noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree tree;
    int yPositionAtMouseDown = 0;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalProcessorComponent)
};
