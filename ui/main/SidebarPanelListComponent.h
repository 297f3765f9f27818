#pragma once

#include "ui/main/SidebarPanelComponent.h"

/** The stack of sidebar panels, bound to the "SIDEBARPANELLIST" state tree: panels in the
    tree's order, each as high as its stored "Height", 7 px apart. Dragging a panel by its
    header moves it live past the middle of another panel; the order goes into the tree
    at once. The list is as high as its panels (with a gap after each) and is shown in the
    sidebar's viewport. Its destructor stores the tree as the setting "SidebarState".
    Outside a drag the panels are in the order of the tree's children. Message thread.
*/
class SidebarPanelListComponent : public juce::Component,
                                  public juce::ComponentListener,
                                  public juce::DragAndDropContainer,
                                  public juce::DragAndDropTarget,
                                  public PropertyOwner
{
public:
    SidebarPanelListComponent();
    ~SidebarPanelListComponent() override;

    /** Builds a panel from the state tree's entry named `identifier` (appending a new
        entry when there is none) and appends it. Takes ownership of `content`. */
    void addPanel (const juce::ValueTree& state, const juce::String& iconName, const juce::String& identifier,
                   SidebarPanelComponentChild* content, int defaultHeight, bool showAddButton,
                   const juce::String& addButtonTitle, bool accessible);

    void resized() override;
    void refreshFromTree() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    bool isInterestedInDragSource (const SourceDetails&) override   { return true; }
    void itemDropped (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void dragOperationStarted (const SourceDetails&) override;
    void dragOperationEnded (const SourceDetails&) override;

    /** The sum over the panels of their height and the 7-px gap after each. */
    int getTotalHeight() const;

    /** The panel whose "Name" is this identifier; null when none. */
    SidebarPanelComponent* findPanel (const juce::String& identifier) const;

    static constexpr int gap = 7;
    static constexpr int hotBandHeight = 40;

    int listWidth = 334;
    juce::Component::SafePointer<SidebarPanelComponent> draggedPanel;
    juce::OwnedArray<SidebarPanelComponent> panels;

private:
    void endPanelDrag();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarPanelListComponent)
};
