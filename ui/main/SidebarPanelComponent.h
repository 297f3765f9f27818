#pragma once

#include "model/PropertyOwner.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/SidebarPanelComponentChild.h"

#include <memory>

/** Node type and properties of the sidebar's stored state ("SidebarState"). */
namespace SidebarIds
{
    inline const juce::Identifier SIDEBARPANELLIST { "SIDEBARPANELLIST" };
    inline const juce::Identifier SIDEBARPANEL     { "SIDEBARPANEL" };
    inline const juce::Identifier height           { "Height" };
    inline const juce::Identifier name             { "Name" };

    /** The settings key of the state. */
    inline const juce::Identifier sidebarState     { "SidebarState" };

    /** The panels' identifiers, in their default order. */
    inline const juce::String devicesPanel      { "DeviceManagerComponent" };
    inline const juce::String scenesPanel       { "ArrangementListBoxComponent" };
    inline const juce::String deviceInputsPanel { "DeviceInputSelectorComponent" };
    inline const juce::String infoPanel         { "TooltipDisplayComponent" };

    inline const juce::String panelDragDescription { "SidebarPanel" };
}

/** One titled box of the sidebar around its content, bound to its "SIDEBARPANEL" node.
    Its bottom edge resizes it (at least 100 px, the height stored at once); dragging its
    header starts a panel drag in the panel list. Owns its content. Message thread.
*/
class SidebarPanelComponent : public juce::Component,
                              public PropertyOwner
{
public:
    SidebarPanelComponent (juce::ValueTree node, const juce::String& iconName, const juce::String& identifier,
                           SidebarPanelComponentChild* content, int defaultHeight, bool showAddButton,
                           const juce::String& addButtonTitle, bool accessible);
    ~SidebarPanelComponent() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void refreshFromTree() override;

    SidebarPanelComponentChild* getContent() const noexcept   { return content.get(); }

    static constexpr int minimumHeight = 100;
    static constexpr int headerHeight = 23;

    IconButton addButton { "add_24px", ButtonStylePrimary, 0.5f };
    std::unique_ptr<SidebarPanelComponentChild> content;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableEdgeComponent resizeEdge { this, &constrainer, juce::ResizableEdgeComponent::bottomEdge };
    juce::String iconName;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarPanelComponent)
};
