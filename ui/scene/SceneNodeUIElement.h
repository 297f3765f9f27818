#pragma once

#include "ui/scene/InputIndicatorComponent.h"
#include "ui/scene/PatchCordPortComponent.h"

#include <memory>
#include <optional>
#include <vector>

/** The patch-cord part of a node that takes part in cords (mapping inputs, mapping outputs,
    signal processors): its numbered receive ports (left edge) and send ports (right edge),
    one activity light beside each send port, and the opacity of the cords that leave it.
    The ports and lights are children of the scene canvas, placed in its coordinates by
    layoutPorts(); the element keeps them alive and deletes them with the node.
    Message thread only.
*/
class SceneNodeUIElement
{
public:
    /** Port counts outside 0..maxPorts (a damaged file) are clamped. */
    SceneNodeUIElement (juce::Component* owner, juce::int64 ownerId, int numReceivePorts, int numSendPorts);
    virtual ~SceneNodeUIElement();

    static constexpr int maxPorts = 64;

    /** "<name> Input Port <n>" / "<name> Output Port <n>", counting from 1. */
    void setPortTitles (const juce::String& nodeName);

    /** The receive port whose centre is nearest to the point (canvas coordinates) within
        20 units; the lower number on a tie; none when no port is that near. */
    std::optional<int> findReceivePortNear (juce::Point<int> point) const;

    /** Places the ports and lights on the canvas along the owner's edges; hidden send ports
        and their lights are taken off it. */
    void layoutPorts (juce::Component& canvas);

    juce::Component* getOwner() const noexcept        { return owner; }
    juce::int64 getOwnerId() const noexcept           { return ownerId; }
    int getNumReceivePorts() const noexcept           { return numReceivePorts; }
    int getNumSendPorts() const noexcept              { return numSendPorts; }

    PatchCordPortComponent* getReceivePort (int i) const;
    PatchCordPortComponent* getSendPort (int i) const;
    InputIndicatorComponent* getIndicator (int i) const;

    /** Opacity of the cords leaving this node (1 unless a signal-path highlight dims it). */
    float cordAlpha = 1.0f;

    /** The vertical centre of the k-th of n ports on an edge from y, h high. */
    static int portCentreY (int y, int h, int k, int n);

protected:
    juce::Component* owner;
    juce::int64 ownerId;
    std::vector<std::shared_ptr<PatchCordPortComponent>> receivePorts, sendPorts;
    std::vector<std::shared_ptr<InputIndicatorComponent>> indicators;
    int numReceivePorts, numSendPorts;

    JUCE_DECLARE_NON_COPYABLE (SceneNodeUIElement)
};
