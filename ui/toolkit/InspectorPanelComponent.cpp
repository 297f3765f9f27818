/*
 * Gives painting and layout the same body rectangle from getBodyArea(), so what a subclass draws
 * and where its children sit agree at every size.
 */
#include "ui/toolkit/InspectorPanelComponent.h"

#include "ui/toolkit/ThemeColours.h"

InspectorPanelComponent::InspectorPanelComponent (const char* panelTitle)
    : title (juce::String::fromUTF8 (panelTitle))
{
}

juce::Rectangle<int> InspectorPanelComponent::getBodyArea() const noexcept
{
    // A card lower than 23 pixels gets a body of height 0, not a negative one.
    const int hh = juce::jmin (getHeight(), 23);
    return { 0, hh, getWidth(), getHeight() - hh };
}

void InspectorPanelComponent::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds(), true, title, {});
    paintContent (g, getBodyArea());
}

void InspectorPanelComponent::resized()
{
    layOutContent (getBodyArea());
}
