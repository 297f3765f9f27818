/*
 * Stacks the sidebar panels and lets a drag reorder them. The tree's child order decides: a drag
 * moves the node, refreshFromTree() sorts the panels array to match, and resized() lays the panels
 * out from top to bottom. A panel's height change comes back through componentMovedOrResized(),
 * which resizes the list and so restacks the panels.
 */
#include "ui/main/SidebarPanelListComponent.h"

#include "model/ApplicationHooks.h"

SidebarPanelListComponent::SidebarPanelListComponent()
    : PropertyOwner (SidebarIds::SIDEBARPANELLIST)
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setTitle ("Sidebar");
}

SidebarPanelListComponent::~SidebarPanelListComponent()
{
    valueTree.removeListener (this);

    if (valueTree.isValid())
        ApplicationHooks::setSetting (SidebarIds::sidebarState, valueTree.toXmlString());

    for (auto* panel : panels)
        panel->removeComponentListener (this);

    // Last first; each panel deletes its content.
    for (int i = panels.size(); --i >= 0;)
        panels.remove (i);
}

void SidebarPanelListComponent::addPanel (const juce::ValueTree& state, const juce::String& iconName,
                                          const juce::String& identifier, SidebarPanelComponentChild* content,
                                          int defaultHeight, bool showAddButton, const juce::String& addButtonTitle,
                                          bool accessible)
{
    auto stateTree = state;
    auto node = stateTree.getChildWithProperty (SidebarIds::name, identifier);
    if (! node.isValid())
    {
        node = juce::ValueTree (SidebarIds::SIDEBARPANEL);
        stateTree.appendChild (node, nullptr);
    }

    auto* panel = new SidebarPanelComponent (node, iconName, identifier, content, defaultHeight,
                                             showAddButton, addButtonTitle, accessible);

    if ((int) node[SidebarIds::height] < SidebarPanelComponent::minimumHeight)
        node.setProperty (SidebarIds::height, SidebarPanelComponent::minimumHeight, nullptr);

    // Sized before the listener is attached, so this does not resize the list; setSize() below
    // does, once the panel is counted.
    panel->setBounds (panel->getX(), panel->getY(), 350, (int) node[SidebarIds::height]);

    panels.add (panel);
    panel->addComponentListener (this);
    addAndMakeVisible (panel);
    setSize (getWidth(), getTotalHeight());
}

int SidebarPanelListComponent::getTotalHeight() const
{
    int total = 0;
    for (auto* panel : panels)
        total += panel->getHeight() + gap;
    return total;
}

SidebarPanelComponent* SidebarPanelListComponent::findPanel (const juce::String& identifier) const
{
    for (auto* panel : panels)
        if (panel->getValueTree()[SidebarIds::name].toString() == identifier)
            return panel;
    return nullptr;
}

//==============================================================================
void SidebarPanelListComponent::resized()
{
    // Panels keep their heights only if the list is getTotalHeight() high: 100 and 200 px need
    // 314, with the second at y = 107. In a shorter list the later ones are cut, down to 0.
    const int W = getWidth();
    int y = 0, remaining = getHeight();
    const bool dragging = isDragAndDropActive();

    for (auto* panel : panels)
    {
        const int hp = juce::jmin (remaining, panel->getHeight());

        // The dragged panel is hidden but its space is still counted, which leaves a gap at its
        // place in the order.
        if (dragging && panel == draggedPanel.getComponent())
            panel->setVisible (false);
        else
            panel->setBounds (0, y, W, hp);

        const int g = juce::jmin (remaining - hp, gap);
        y += hp + g;
        remaining -= hp + g;
    }
}

void SidebarPanelListComponent::refreshFromTree()
{
    // With panels A, B, C and nodes B, A, C, the first pass moves B to index 0 and the rest
    // already match.
    for (int i = 0; i < valueTree.getNumChildren(); ++i)
    {
        const auto child = valueTree.getChild (i);
        for (int p = 0; p < panels.size(); ++p)
        {
            if (panels[p]->getValueTree() == child)
            {
                if (p != i && i < panels.size())
                    panels.move (p, i);
                break;
            }
        }
    }

    resized();
}

void SidebarPanelListComponent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        setSize (getWidth(), getTotalHeight());
}

//==============================================================================
void SidebarPanelListComponent::dragOperationStarted (const SourceDetails& details)
{
    // Any other kind of source gives null here, and itemDragMove() then does nothing.
    draggedPanel = dynamic_cast<SidebarPanelComponent*> (details.sourceComponent.get());
    resized();
}

void SidebarPanelListComponent::itemDragMove (const SourceDetails& details)
{
    const auto p = details.localPosition;
    if (p.x < 0 || p.y < 0 || p.x >= getWidth() || p.y >= getHeight())
        return;

    auto* dragged = draggedPanel.getComponent();
    if (dragged == nullptr)
        return;

    for (auto* panel : panels)
    {
        // The band is 40 px around the panel's middle: for y = 107 and height 200 it covers 187 to
        // 226.
        const int top = panel->getY() + (panel->getHeight() - hotBandHeight) / 2;
        if (p.x >= panel->getX() && p.x < panel->getRight() && p.y >= top && p.y < top + hotBandHeight)
        {
            // The node takes the target's slot, so it lands after the target when moving down and
            // before it when moving up.
            valueTree.moveChild (valueTree.indexOf (dragged->getValueTree()),
                                 valueTree.indexOf (panel->getValueTree()), nullptr);
            refreshFromTree();
            // The loop walks the array that has just been reordered, so it must stop here.
            return;
        }
    }
}

void SidebarPanelListComponent::itemDropped (const SourceDetails&)
{
    endPanelDrag();
}

void SidebarPanelListComponent::dragOperationEnded (const SourceDetails&)
{
    endPanelDrag();
}

void SidebarPanelListComponent::endPanelDrag()
{
    // Both the drop and the end of the drag lead here, so a second call must change nothing.
    for (auto* panel : panels)
        panel->setVisible (true);

    // Cleared before resized(), which would hide the panel again if the drag still counted as
    // active.
    draggedPanel = nullptr;
    resized();
}
