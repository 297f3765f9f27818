/*
 * Runs the canvas node of a mapping input. Its tree drives the display: listener callbacks turn
 * message properties into lights at the ports, and changes of type, toggle mode, name or colour
 * into new ports, titles or painting. Mouse presses split three ways after the selection rule: Alt
 * highlights the signal path until release, a pop-up click opens the node menu, and any other
 * press shows the inspector and may grow into a drag. The highlighting and dragStarted flags carry
 * that choice from mouseDown() to mouseDrag() and mouseUp().
 */
#include "ui/scene/MappingInputComponent.h"

#include "model/MappingInput.h"
#include "ui/scene/MappingInputInspectorComponent.h"
#include "ui/scene/SceneComponent.h"
#include "ui/scene/SceneNodePainting.h"

namespace ids = MappingInputIds;

MappingInputComponent::MappingInputComponent (const juce::ValueTree& t)
    : SceneNodeUIElement (this, (juce::int64) t[ids::uniqueId], 0, 2), tree (t)
{
    tree.addListener (this);
    setWantsKeyboardFocus (true);
    updatePorts();
    setPortTitles (tree[ids::name].toString());
    setTitle (tree[ids::name].toString());
}

MappingInputComponent::~MappingInputComponent()
{
    tree.removeListener (this);
}

juce::Component* MappingInputComponent::createInspector()
{
    SignalMonitor::getInstance().clearOutputHistory();
    return new MappingInputInspectorComponent (tree);
}

// Type 1 has no alternative port, even with toggle mode on.
bool MappingInputComponent::showsAlternativePort (const juce::ValueTree& t)
{
    return (bool) t[ids::toggleMode] && (int) t[ids::type] != 1;
}

void MappingInputComponent::updatePorts()
{
    if (auto* port = getSendPort (1))
        port->isShown = showsAlternativePort (tree);
}

// Null while the node has no parent or sits in another kind of component, so callers test the
// result.
SceneComponent* MappingInputComponent::getCanvas() const
{
    return dynamic_cast<SceneComponent*> (getParentComponent());
}

void MappingInputComponent::paint (juce::Graphics& g)
{
    SceneNodePainting::paintNodeBody (g, *this, tree[ids::labelColour].toString(), tree[ids::name].toString(), isSelected (this));
}

void MappingInputComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! handleSelectionClick (*this, e))
        return;

    auto* canvas = getCanvas();

    if (e.mods.isAltDown())
    {
        if (canvas != nullptr)
        {
            // Stays set until mouseUp(), where it triggers the restoring of the alpha; meanwhile
            // it keeps mouseDrag() from starting a drag.
            highlighting = true;
            canvas->setAllNodesAlpha (0.1f);
            canvas->highlightSignalPath (*this);
            canvas->resized();
            canvas->repaint();
        }
        return;
    }

    if (isPopupClick (e.mods))
    {
        showNodeMenu (*this, ids::labelColour.toString());
        return;
    }

    if (canvas != nullptr)
        canvas->getInspectorHooks().show (*this);
}

void MappingInputComponent::mouseDrag (const juce::MouseEvent& e)
{
    // JUCE repeats this callback throughout a drag, so dragStarted limits a press to one start.
    // Moves under 5 pixels still count as a click.
    if (dragStarted || highlighting || e.mods.isAnyModifierKeyDown() || isPopupClick (e.mods)
        || e.getDistanceFromDragStart() < 5)
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        dragStarted = true;
        container->startDragging (dragDescription, this);
    }
}

void MappingInputComponent::mouseUp (const juce::MouseEvent& e)
{
    dragStarted = false;

    // Testing the flag as well as the key restores the nodes even if Alt was released before the
    // mouse button.
    if (highlighting || e.mods.isAltDown())
    {
        highlighting = false;
        if (auto* canvas = getCanvas())
        {
            canvas->setAllNodesAlpha (1.0f);
            canvas->repaint();
        }
    }
}

void MappingInputComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    if (t != tree)
        return;

    if (property == ids::inputMessageSent || property == ids::inputMessageEnd
        || property == ids::altInputMessageSent || property == ids::altInputMessageEnded)
    {
        // Port 0 is the main output and port 1 the alternative: altInputMessageEnded, for example,
        // starts the fade at port 1. The indicator repaints itself, so the node returns without a
        // repaint.
        const int port = (property == ids::inputMessageSent || property == ids::inputMessageEnd) ? 0 : 1;
        if (auto* light = getIndicator (port))
        {
            if (property == ids::inputMessageSent || property == ids::altInputMessageSent)
                light->light();
            else
                light->startFading();
        }
        return;
    }

    if (property == ids::type || property == ids::toggleMode)
    {
        // The port's visibility is updated first, so that the canvas lays out and repaints with
        // the new state.
        updatePorts();
        if (auto* canvas = getCanvas())
        {
            canvas->resized();
            canvas->repaint();
        }
        return;
    }

    if (property == ids::name)
    {
        setPortTitles (tree[ids::name].toString());
        setTitle (tree[ids::name].toString());
        repaint();
    }
    else if (property == ids::labelColour)
    {
        repaint();
    }
}
