#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One patch-cord port of a scene node: a small diamond on the node's left edge (receive
    port) or right edge (send port). Cords are dragged from send ports; a dragged cord
    lights the receive port it is over. The node's SceneNodeUIElement owns the port and
    places it on the scene canvas (the port is the canvas's child, not the node's).
    Message thread only.
*/
class PatchCordPortComponent : public juce::Component,
                               public juce::SettableTooltipClient
{
public:
    PatchCordPortComponent (juce::int64 ownerUniqueId, int portNumber, bool isSendPort);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Sets the hover flag (a dragged cord's end is inside); repaints only on a change. */
    void setHovered (bool hovered);
    bool isHovered() const noexcept                 { return hover; }

    /** Off: the node leaves this send port (and its indicator) off the canvas and no cord
        is drawn from it. */
    bool isShown = true;

    const juce::int64 ownerUniqueId;
    const int portNumber;
    const bool isSendPort;

    /** The centre of the port in its parent's coordinates. */
    juce::Point<int> getCentrePosition() const      { return getBounds().getCentre(); }

private:
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchCordPortComponent)
};
