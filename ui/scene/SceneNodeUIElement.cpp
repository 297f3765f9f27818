/*
 * Creates a node's cord ports and activity lights, places them on the canvas and finds the receive
 * port nearest a point. The constructor fixes the number of ports; layoutPorts() then derives
 * their places from the owner's bounds, so it has to run again when the owner moves or a send port
 * is shown or hidden. findReceivePortNear() measures against the ports' current bounds.
 */
#include "ui/scene/SceneNodeUIElement.h"

#include "ui/toolkit/HelpTextManager.h"

SceneNodeUIElement::SceneNodeUIElement (juce::Component* ownerComponent, juce::int64 id, int receives, int sends)
    : owner (ownerComponent), ownerId (id),
      numReceivePorts (juce::jlimit (0, maxPorts, receives)),
      numSendPorts (juce::jlimit (0, maxPorts, sends))
{
    for (int i = 0; i < numReceivePorts; ++i)
        receivePorts.push_back (std::make_shared<PatchCordPortComponent> (ownerId, i, false));

    // Port and light share an index, which layoutPorts() relies on when it pairs sendPorts[i] with
    // indicators[i].
    for (int i = 0; i < numSendPorts; ++i)
    {
        sendPorts.push_back (std::make_shared<PatchCordPortComponent> (ownerId, i, true));
        indicators.push_back (std::make_shared<InputIndicatorComponent>());
    }
}

SceneNodeUIElement::~SceneNodeUIElement()
{
    // A component leaves its parent as it is destroyed, so dropping the last reference also takes
    // a port or light off the canvas.
    indicators.clear();
    sendPorts.clear();
    receivePorts.clear();
}

void SceneNodeUIElement::setPortTitles (const juce::String& nodeName)
{
    for (size_t i = 0; i < receivePorts.size(); ++i)
        receivePorts[i]->setTitle (nodeName + " Input Port " + juce::String ((int) i + 1));

    for (size_t i = 0; i < sendPorts.size(); ++i)
        sendPorts[i]->setTitle (nodeName + " Output Port " + juce::String ((int) i + 1));
}

std::optional<int> SceneNodeUIElement::findReceivePortNear (juce::Point<int> point) const
{
    std::optional<int> best;
    int bestDistance = 0;

    for (size_t i = 0; i < receivePorts.size(); ++i)
    {
        const auto b = receivePorts[i]->getBounds();
        const int dx = b.getX() + b.getWidth() / 2 - point.x;
        const int dy = b.getY() + b.getHeight() / 2 - point.y;
        const int d = dx * dx + dy * dy;

        // 400 is 20 squared, so an offset of (12, 16) still counts. The strict comparison keeps
        // the lower index on a tie.
        if (d <= 400 && (! best.has_value() || d < bestDistance))
        {
            best = (int) i;
            bestDistance = d;
        }
    }

    return best;
}

int SceneNodeUIElement::portCentreY (int y, int h, int k, int n)
{
    if (n <= 1)
        return y + h / 2;

    // The first and last centres lie 9 inside the ends of the edge: y = 100, h = 58, n = 3 gives
    // 109, 129 and 149. The early return for n <= 1 keeps the divisor from being zero.
    return (int) (y + 9 + k * (double) (h - 18) / (double) (n - 1));
}

void SceneNodeUIElement::layoutPorts (juce::Component& canvas)
{
    if (owner == nullptr)
        return;

    const auto b = owner->getBounds();

    int shown = 0;
    for (auto& p : sendPorts)
        if (p->isShown)
            ++shown;

    int k = 0;
    for (size_t i = 0; i < sendPorts.size(); ++i)
    {
        auto& port = *sendPorts[i];
        auto& light = *indicators[i];

        if (! port.isShown)
        {
            canvas.removeChildComponent (&port);
            canvas.removeChildComponent (&light);
            continue;
        }

        // k advances for shown ports alone, so these spread over the whole edge without gaps,
        // while i stays the port's number.
        const int centre = portCentreY (b.getY(), b.getHeight(), k++, shown);
        port.setBounds (b.getRight() - 6, centre - 6, 12, 12);
        canvas.addAndMakeVisible (port);

        const auto pb = port.getBounds();
        // The light is centred 20 left of the port's centre: with the owner's right edge at 200,
        // the port starts at 194 and the light at 175.
        light.setBounds (pb.getX() + (pb.getWidth() - 10) / 2 - 20, pb.getY() + (pb.getHeight() - 10) / 2, 10, 10);
        canvas.addAndMakeVisible (light);
    }

    for (int i = 0; i < numReceivePorts; ++i)
    {
        auto& port = *receivePorts[(size_t) i];
        const int centre = portCentreY (b.getY(), b.getHeight(), i, numReceivePorts);
        port.setBounds (b.getX() - 6, centre - 6, 12, 12);
        canvas.addAndMakeVisible (port);
    }
}

PatchCordPortComponent* SceneNodeUIElement::getReceivePort (int i) const
{
    return juce::isPositiveAndBelow (i, (int) receivePorts.size()) ? receivePorts[(size_t) i].get() : nullptr;
}

PatchCordPortComponent* SceneNodeUIElement::getSendPort (int i) const
{
    return juce::isPositiveAndBelow (i, (int) sendPorts.size()) ? sendPorts[(size_t) i].get() : nullptr;
}

InputIndicatorComponent* SceneNodeUIElement::getIndicator (int i) const
{
    return juce::isPositiveAndBelow (i, (int) indicators.size()) ? indicators[(size_t) i].get() : nullptr;
}
