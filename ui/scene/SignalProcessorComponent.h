#pragma once

#include "ui/scene/SceneNodeUIElement.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"
#include "ui/toolkit/ThemeColours.h"

#include <memory>
#include <vector>

class SceneComponent;

/** The number boxes of a processor's parameters ("Value" of each "SIGNALPROCESSORPARAMETER",
    edited without undo), shown in a call-out from the node's settings button. */
class ProcessorParametersComponent : public juce::Component
{
public:
    /** Builds one labelled box per parameter and sizes itself: 160 x (30 n + 32), or
        160 x 60 without parameters. */
    explicit ProcessorParametersComponent (const juce::ValueTree& processorTree);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::OwnedArray<PanelLabel> labels;
    std::vector<std::shared_ptr<FloatNumberBox>> boxes;
    juce::ValueTree tree;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorParametersComponent)
};

//==============================================================================
/** The canvas node of one "SIGNALPROCESSOR": a narrow box between the columns with "~"
    and its "ProcessorId" in a header band, "NumReceivePorts" receive and "NumSendPorts"
    send ports (clamped to 0..64, the counts come from files), and a settings button that
    opens the parameter call-out. Dragged vertically, it follows the pointer and writes
    "YPosition" once, on release. Drawn at alpha 0.1 while not "Active". Message thread.
*/
class SignalProcessorComponent : public SceneNodeUIElement,
                                 public SelectableComponent,
                                 private juce::ValueTree::Listener,
                                 public juce::SettableTooltipClient
{
public:
    explicit SignalProcessorComponent (const juce::ValueTree& processorTree);
    ~SignalProcessorComponent() override;

    juce::ValueTree getValueTree() override         { return tree; }

    /** 42 + 12 x max(1, receive ports, send ports). */
    int getNodeHeight() const noexcept;

    /** The vertical position the canvas places the node at (follows a drag in progress). */
    int getCurrentYPosition() const noexcept         { return currentYPosition; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Opens the parameter call-out at the settings button. */
    void showParameters();

    juce::Colour nodeColour;
    IconButton settingsButton { "settings_24px", ButtonStyleBlackIcon, 0.5f };

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree tree;
    int currentYPosition = 0;
    int yPositionAtMouseDown = 0;
    float mouseDownYOnCanvas = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalProcessorComponent)
};
