/*
 * Draws one titled sidebar panel and keeps its height and its tree node in step. The height goes
 * both ways: resized() writes it to the node, and refreshFromTree() applies the node's value as
 * bounds. The node is bound at the end of construction, once the properties, content and button
 * are set up. Mouse drags that reach the panel itself start a drag in the enclosing container.
 */
#include "ui/main/SidebarPanelComponent.h"

#include "ui/toolkit/ThemeColours.h"

SidebarPanelComponent::SidebarPanelComponent (juce::ValueTree node, const juce::String& icon, const juce::String& identifier,
                                              SidebarPanelComponentChild* ownedContent, int defaultHeight,
                                              bool showAddButton, const juce::String& addButtonTitle, bool accessible)
    : PropertyOwner (SidebarIds::SIDEBARPANEL),
      content (ownedContent),
      iconName (icon)
{
    registerProperty (SidebarIds::height, defaultHeight);
    registerProperty (SidebarIds::name, identifier);

    if (accessible)
    {
        setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
        setTitle (content != nullptr ? content->getPanelTitle() : juce::String());
    }
    else
    {
        setAccessible (false);
    }

    constrainer.setMinimumHeight (minimumHeight);
    addAndMakeVisible (resizeEdge);

    if (content != nullptr)
        addAndMakeVisible (*content);

    if (showAddButton)
    {
        addButton.setTitle (addButtonTitle);
        addButton.noBackground = true;
        addAndMakeVisible (addButton);
        addButton.onClick = [this]
        {
            if (content != nullptr)
                content->addButtonClicked();
        };
    }

    setValueTree (node);
}

SidebarPanelComponent::~SidebarPanelComponent()
{
    valueTree.removeListener (this);
}

void SidebarPanelComponent::mouseDrag (const juce::MouseEvent&)
{
    // mouseDrag() arrives repeatedly during one gesture, so a drag that is already active must not
    // be started again.
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || container->isDragAndDropActive())
        return;

    container->startDragging (SidebarIds::panelDragDescription, this, juce::ScaledImage(), false);
}

void SidebarPanelComponent::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds(), true, content != nullptr ? content->getPanelTitle() : juce::String(), iconName);
}

void SidebarPanelComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    // Heights under the minimum are not stored, so a panel squeezed to 60 px by its list keeps the
    // last stored height.
    if (h >= minimumHeight && valueTree.isValid())
        valueTree.setProperty (SidebarIds::height, h, nullptr);

    // At 350 by 200 the button is 23 px square at x = 319, and the content gets 200 - 23 - 5 = 172
    // px.
    const int hh = juce::jmin (h, headerHeight);

    if (addButton.isVisible())
    {
        const int s = juce::jmin (juce::jmax (w - 16, 0), hh);
        addButton.setBounds (w - 8 - s, 0, s, hh);
    }

    const int e = juce::jmin (h - hh, 5);
    resizeEdge.setBounds (0, h - e, w, e);

    if (content != nullptr)
        content->setBounds (0, hh, w, h - hh - e);
}

void SidebarPanelComponent::refreshFromTree()
{
    setBounds (getX(), getY(), getWidth(), (int) valueTree[SidebarIds::height]);
}
