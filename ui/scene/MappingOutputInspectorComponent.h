#pragma once

#include "ui/scene/OutputListComponent.h"
#include "ui/scene/OutputSettingsPanel.h"
#include "ui/toolkit/InspectorComponent.h"
#include "ui/toolkit/NumberBoxes.h"

#include <memory>

/** The inspector page of one mapping output: a header with its name, mute and solo, the
    value its initialiser or exit message sends ("OutputValue", undoable, no range),
    the "Initialiser" and "Exit Message" switches (undoable, refused for a mapping output
    that holds a scene switch) and "Send Value"; below, the "Output Type", "Outputs" and
    "Settings" panels. A command message with an output index shows that output in the
    settings panel (-1: none). Made by the node; shown by the inspector container.
    Message thread only.
*/
class MappingOutputInspectorComponent : public InspectorComponent,
                                        private juce::ValueTree::Listener,
                                        private juce::Button::Listener,
                                        private juce::ComboBox::Listener,
                                        public juce::DragAndDropContainer
{
public:
    explicit MappingOutputInspectorComponent (const juce::ValueTree& mappingOutputTree);
    ~MappingOutputInspectorComponent() override;

    void handleCommandMessage (int outputIndex) override;
    void inspectorShown() override;
    void layOutHeader (juce::Rectangle<int> area) override;
    bool shouldShowPanel (std::shared_ptr<InspectorPanelComponent>) override   { return true; }

    const juce::ValueTree& getValueTree() const noexcept   { return tree; }

    std::shared_ptr<OutputListPanel> outputListPanel;
    std::shared_ptr<OutputSettingsPanel> settingsPanel;
    std::shared_ptr<OutputFormatSelectorPanel> outputTypePanel;
    juce::TextButton initialiserButton, exitMessageButton, sendValueButton;
    FloatNumberBox valueBox;

private:
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ValueTree tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingOutputInspectorComponent)
};
