#pragma once

#include "ui/scene/OutputOverviewComponent.h"
#include "ui/toolkit/InspectorPanelComponent.h"

#include <memory>
#include <vector>

class MappingOutputInspectorComponent;
class OutputListComponent;
class OutputListPanel;

/** A row of the inspector's output list: a click goes to the list, which selects it. */
class InspectorOutputOverviewComponent : public OutputOverviewComponent
{
public:
    explicit InspectorOutputOverviewComponent (const juce::ValueTree& outputTree);
    ~InspectorOutputOverviewComponent() override;

    void outputClicked (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InspectorOutputOverviewComponent)
};

/** The list of a mapping output's outputs ("Outputs" panel): one row per output, one of
    them selected, whose index the list posts to the inspector as a command message so
    that the settings panel shows it. Takes dropped output types from the type list,
    and removes the selected output on Delete or Backspace (without undo).

    Rows are rebuilt from the tree on every change of the list; a click's rebuild is
    deferred, so no row is deleted inside its own mouse handler. Message thread only.
*/
class OutputListComponent : public juce::Component,
                            public juce::DragAndDropTarget,
                            private juce::ValueTree::Listener,
                            public juce::SettableTooltipClient
{
public:
    OutputListComponent (OutputListPanel& panel, const juce::ValueTree& mappingOutputTree,
                         MappingOutputInspectorComponent* inspector);
    ~OutputListComponent() override;

    /** Appends an output of that type (0 MIDI ... 6 Speech), refusing a scene switch on
        an initialiser or exit message; shows the new output. */
    void addOutputOfType (int typeIndex);

    /** Recreates the rows from the tree and lays the panel out again. */
    void rebuildRows();

    int getSelectedIndex() const noexcept     { return selectedIndex; }
    int getNumRows() const noexcept           { return (int) rows.size(); }
    InspectorOutputOverviewComponent* getRow (int i) const
    {
        return juce::isPositiveAndBelow (i, (int) rows.size()) ? rows[(size_t) i].get() : nullptr;
    }

    /** The drag descriptions the list takes: an output type index 0..6. */
    static bool isOutputTypeDescription (const juce::var& description);

    static const juce::Identifier outputTypes[7];

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void postToInspector (int index);
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    OutputListPanel& panel;
    int selectedIndex = -1;
    juce::ValueTree tree;
    std::vector<std::unique_ptr<InspectorOutputOverviewComponent>> rows;
    juce::Component::SafePointer<MappingOutputInspectorComponent> inspector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputListComponent)
};

/** The "Outputs" panel: the output list in a viewport that scrolls without a bar. */
class OutputListPanel : public InspectorPanelComponent
{
public:
    OutputListPanel (const juce::ValueTree& mappingOutputTree, MappingOutputInspectorComponent* inspector);
    ~OutputListPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> area) override;
    int getPreferredWidth() override     { return 280; }

    juce::Viewport viewport;
    OutputListComponent outputList;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputListPanel)
};

/** The seven output kinds of the "Output Type" panel: a double click adds one, a drag
    carries the row number to the output list. */
class OutputFormatSelectorModel : public juce::ListBoxModel
{
public:
    explicit OutputFormatSelectorModel (OutputListComponent& list);
    ~OutputFormatSelectorModel() override;

    int getNumRows() override     { return 7; }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;
    juce::String getTooltipForRow (int row) override;

    const juce::StringArray names { "MIDI", "OSC", "Scene Switch", "Device Feedback", "Global Mute", "System Control", "Speech" };

private:
    OutputListComponent& outputList;
    std::shared_ptr<juce::Drawable> arrowIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputFormatSelectorModel)
};

/** The "Output Type" panel. */
class OutputFormatSelectorPanel : public InspectorPanelComponent
{
public:
    explicit OutputFormatSelectorPanel (OutputListComponent& list);
    ~OutputFormatSelectorPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> area) override    { listBox.setBounds (area); }
    int getPreferredWidth() override     { return 200; }

    juce::ListBox listBox;
    OutputFormatSelectorModel model;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputFormatSelectorPanel)
};
