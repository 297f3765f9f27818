#include "ui/scene/SignalProcessorComponent.h"

#include "model/SignalProcessor.h"
#include "model/UndoController.h"
#include "ui/scene/SceneComponent.h"
#include "ui/scene/SceneNodePainting.h"

namespace ids = SignalProcessorIds;

SignalProcessorComponent::SignalProcessorComponent (const juce::ValueTree& t)
    : SceneNodeUIElement (this, (juce::int64) t[ids::uniqueId], (int) t[ids::numReceivePorts], (int) t[ids::numSendPorts]),
      tree (t)
{
    tree.addListener (this);
    setWantsKeyboardFocus (true);
    setTitle (tree[ids::description].toString());
}

SignalProcessorComponent::~SignalProcessorComponent()
{
    tree.removeListener (this);
}

int SignalProcessorComponent::getNodeHeight() const noexcept
{
    return 42 + 12 * juce::jmax (1, numReceivePorts, numSendPorts);
}

void SignalProcessorComponent::paint (juce::Graphics& g)
{
    auto text = tree[ids::description].toString();
    if (text.isEmpty())
        text = tree[ids::processorId].toString();
    SceneNodePainting::paintNodeBody (g, *this, tree[ids::labelColour].toString(), text, isSelected (this));
}

void SignalProcessorComponent::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    yPositionAtMouseDown = (int) tree[ids::yPosition];

    if (! handleSelectionClick (*this, e))
        return;

    if (isPopupClick (e.mods))
        showNodeMenu (*this, ids::labelColour.toString());
}

void SignalProcessorComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (getParentComponent() == nullptr || isPopupClick (e.mods))
        return;

    // Measured on the screen, not in the node's coordinates: the node moves under the
    // pointer while it is dragged.
    const int dy = e.getScreenY() - e.getMouseDownScreenY();

    if (! dragging && dy == 0)
        return;

    auto* undo = UndoController::getInstance();
    if (! dragging)
    {
        dragging = true;
        if (undo != nullptr)
            undo->beginNewTransaction ("Move Node");
    }

    tree.setProperty (ids::yPosition, juce::jmax (0, yPositionAtMouseDown + dy), undo);
}

void SignalProcessorComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    if (t != tree)
        return;

    if (property == ids::yPosition)
    {
        if (auto* canvas = getParentComponent())
        {
            canvas->resized();
            canvas->repaint();
        }
    }
    else
    {
        repaint();
    }
}
