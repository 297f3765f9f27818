/*
 * Draws one port and turns mouse gestures on a send port into calls on the parent canvas: drags go
 * to cordDragged(), the release to mouseUp(). The port keeps no drag state itself.
 */
#include "ui/scene/PatchCordPortComponent.h"

#include "ui/scene/SceneComponent.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

PatchCordPortComponent::PatchCordPortComponent (juce::int64 owner, int number, bool send)
    : ownerUniqueId (owner), portNumber (number), isSendPort (send)
{
    setTooltip (HelpTextManager::getHelpText (103));
}

void PatchCordPortComponent::setHovered (bool hovered)
{
    if (hover != hovered)
    {
        hover = hovered;
        repaint();
    }
}

void PatchCordPortComponent::mouseEnter (const juce::MouseEvent&)   { setHovered (true); }
void PatchCordPortComponent::mouseExit (const juce::MouseEvent&)    { setHovered (false); }

void PatchCordPortComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! isSendPort)
        return;

    // The pointer is given in canvas coordinates, the space in which port bounds are compared;
    // under a parent that isn't a SceneComponent the drag does nothing.
    if (auto* canvas = dynamic_cast<SceneComponent*> (getParentComponent()))
        canvas->cordDragged (*this, e.getEventRelativeTo (canvas).getPosition());
}

void PatchCordPortComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! isSendPort)
        return;

    if (auto* canvas = dynamic_cast<SceneComponent*> (getParentComponent()))
        canvas->mouseUp (e);
}

void PatchCordPortComponent::paint (juce::Graphics& g)
{
    juce::Path diamond;
    // The square is centred on the origin so that it turns about its own middle; its 9 px side
    // gives a diamond about 12.7 px across.
    diamond.addRectangle (-4.5f, -4.5f, 9.0f, 9.0f);
    diamond.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f)
                                .translated (getWidth() * 0.5f, getHeight() * 0.5f));

    g.setColour (hover ? getThemeColour (42) : juce::Colours::white);
    g.fillPath (diamond);
}
