#pragma once

#include "model/PropertyOwner.h"
#include "ui/scene/SceneNodeUIElement.h"
#include "ui/scene/SelectableComponent.h"

class SceneComponent;

/** The canvas node of one "MAPPINGINPUT": its name on its label colour, two send ports
    (the value, and the alternative output shown only in toggle or gate mode of an event
    mapping) with activity lights that follow "InputMessageSent"/"InputMessageEnd" and
    their "Alt" forms. Click selects (SelectableComponent::handleSelectionClick), a plain
    click shows the inspector, a pop-up click opens the node menu, an option (alt) press
    highlights the signal path until release, a drag reorders the input column.
    Message thread only.
*/
class MappingInputComponent : public SelectableComponent,
                              public SceneNodeUIElement,
                              public Inspectable,
                              private juce::ValueTree::Listener
{
public:
    explicit MappingInputComponent (const juce::ValueTree& mappingInputTree);
    ~MappingInputComponent() override;

    juce::ValueTree getValueTree() override         { return tree; }
    juce::Component* createInspector() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Whether the alternative send port (1) is shown: "ToggleMode" set and "Type" not 1. */
    static bool showsAlternativePort (const juce::ValueTree& mappingInputTree);

    /** The drag description of a column reorder. */
    static inline const juce::String dragDescription { "MappingInputComponent" };

private:
    SceneComponent* getCanvas() const;
    void updatePorts();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree tree;
    bool highlighting = false, dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingInputComponent)
};
