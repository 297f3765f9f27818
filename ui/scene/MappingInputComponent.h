#pragma once

#include "model/PropertyOwner.h"
#include "ui/scene/SceneNodeUIElement.h"
#include "ui/scene/SelectableComponent.h"
#include "ui/toolkit/Buttons.h"

#include <memory>

class SceneComponent;

/** The canvas node of one "MAPPINGINPUT": its name (renamed by double click) beside an
    event or movement icon on a gradient of its label colour, a red outline while its
    input combination is not valid, and two send ports (the value, and the alternative
    output shown only in toggle or gate mode of an event mapping) with activity lights
    that follow "InputMessageSent"/"InputMessageEnd" and their "Alt" forms.

    A click selects it (SelectableComponent::handleSelectionClick) and shows its page; a
    pop-up click opens the node menu; an Alt press highlights the signal path until
    release; a drag reorders the input column. Presses on the name label and the icons
    reach the node once each: the node listens on those children (not on itself with
    nested events, which would hand it its own events twice). Every change goes into the
    tree. Message thread only.
*/
class MappingInputComponent : public SelectableComponent,
                              public Inspectable,
                              private juce::Label::Listener,
                              private juce::ValueTree::Listener,
                              public juce::SettableTooltipClient,
                              public SceneNodeUIElement
{
public:
    explicit MappingInputComponent (const juce::ValueTree& mappingInputTree);
    ~MappingInputComponent() override;

    juce::ValueTree getValueTree() override         { return tree; }

    /** Clears the signal history, then makes the node's inspector page. */
    juce::Component* createInspector() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Re-reads every cached property and rebuilds what follows from them. */
    void updateFromTree();

    /** Shows the name on the label and in the accessibility titles of node and ports. */
    void setDisplayedName (const juce::String& name);

    /** Whether the alternative send port (1) is shown: "ToggleMode" set and "Type" not 1. */
    static bool showsAlternativePort (const juce::ValueTree& mappingInputTree);

    /** The drag description of a column reorder. */
    static inline const juce::String dragDescription { "MappingInputComponent" };

    juce::Label nameLabel;
    std::shared_ptr<IconComponent> eventIcon, movementIcon, currentIcon;
    juce::Colour nodeColour;

private:
    SceneComponent* getCanvas() const;
    void updatePorts();
    void relayOutCanvas();
    void showMenu();

    void labelTextChanged (juce::Label*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ValueTree tree;
    int type = 0, toggleMode = 0;
    juce::int64 uniqueId = 0;
    bool highlighting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingInputComponent)
};
