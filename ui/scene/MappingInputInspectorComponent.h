#pragma once

#include "ui/scene/EventDisplayPanel.h"
#include "ui/scene/InputCombinationPanel.h"
#include "ui/scene/MovementDisplayPanel.h"
#include "ui/toolkit/InspectorComponent.h"

/** The inspector page of one mapping input: its name in the header with "Auto Name",
    the "Inputs" panel, and the "Event" or the "Movement" panel as "Type" says (switched
    on the same page). Edits go into the "MAPPINGINPUT" node; renaming in the header is
    undoable and turns automatic naming off. Message thread only.
*/
class MappingInputInspectorComponent : public InspectorComponent,
                                       private juce::ValueTree::Listener,
                                       private juce::Label::Listener,
                                       private juce::Button::Listener
{
public:
    explicit MappingInputInspectorComponent (const juce::ValueTree& mappingInputTree);
    ~MappingInputInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;
    bool shouldShowPanel (std::shared_ptr<InspectorPanelComponent> panel) override;

    juce::ValueTree tree;
    std::shared_ptr<InputCombinationPanel> inputsPanel;
    std::shared_ptr<EventDisplayPanel> eventPanel;
    std::shared_ptr<MovementDisplayPanel> movementPanel;
    juce::TextButton autoNameButton;

private:
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::String nameWhenEditorOpened;
    int type = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingInputInspectorComponent)
};
