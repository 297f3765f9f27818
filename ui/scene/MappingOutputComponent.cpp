#include "ui/scene/MappingOutputComponent.h"

#include "model/MappingOutput.h"
#include "ui/scene/NodePlaceholderInspector.h"
#include "ui/scene/SceneComponent.h"
#include "ui/scene/SceneNodePainting.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = MappingOutputIds;

MappingOutputComponent::MappingOutputComponent (const juce::ValueTree& t)
    : SceneNodeUIElement (this, (juce::int64) t[ids::uniqueId], 1, 0), tree (t)
{
    tree.addListener (this);
    setWantsKeyboardFocus (true);
    rebuildRows();
    setPortTitles (getDisplayName());
    setTitle (getDisplayName());
}

MappingOutputComponent::~MappingOutputComponent()
{
    tree.removeListener (this);
}

juce::Component* MappingOutputComponent::createInspector()
{
    return new NodePlaceholderInspector (getDisplayName());
}

juce::String MappingOutputComponent::getDisplayName() const
{
    const auto name = tree[ids::name].toString();
    if (name.isNotEmpty())
        return name;
    return tree.getNumChildren() == 0 ? juce::String ("Empty Mapping Output") : tree.getChild (0).getType().toString();
}

void MappingOutputComponent::rebuildRows()
{
    rows.clear();   // the rows' destructors take them off the canvas
    for (const auto& output : tree)
        rows.push_back (std::make_unique<OutputRowComponent> (output));
}

SceneComponent* MappingOutputComponent::getCanvas() const
{
    return dynamic_cast<SceneComponent*> (getParentComponent());
}

void MappingOutputComponent::paint (juce::Graphics& g)
{
    SceneNodePainting::paintNodeBody (g, *this, tree[ids::labelColour].toString(), getDisplayName(), isSelected (this));

    if ((bool) tree[ids::mute])
    {
        g.setColour (getThemeColour (43).withAlpha (0.5f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    }
}

void MappingOutputComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! handleSelectionClick (*this, e))
        return;

    if (isPopupClick (e.mods))
        showNodeMenu (*this, ids::labelColour.toString());
    else if (! e.mods.isAnyModifierKeyDown())
        if (auto* canvas = getCanvas())
            canvas->getInspectorHooks().show (*this);
}

void MappingOutputComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || e.mods.isAnyModifierKeyDown() || isPopupClick (e.mods) || e.getDistanceFromDragStart() < 5)
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        dragStarted = true;
        container->startDragging (dragDescription, this);
    }
}

void MappingOutputComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    if (t == tree && property == ids::name)
    {
        setPortTitles (getDisplayName());
        setTitle (getDisplayName());
    }
    repaint();
}

void MappingOutputComponent::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (parent == tree)
        rebuildRows();
}

void MappingOutputComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == tree)
        rebuildRows();
}

void MappingOutputComponent::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == tree)
        rebuildRows();
}
