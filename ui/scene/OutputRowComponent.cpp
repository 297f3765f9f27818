/*
 * Paints one output of a mapping output as a rounded box with a single line of text: its type and,
 * if it has one, its name.
 */
#include "ui/scene/OutputRowComponent.h"

#include "ui/toolkit/ThemeColours.h"

OutputRowComponent::OutputRowComponent (const juce::ValueTree& t) : output (t)
{
    // Clicks pass through to whatever lies behind the row.
    setInterceptsMouseClicks (false, false);
}

void OutputRowComponent::paint (juce::Graphics& g)
{
    g.setColour (getThemeColour (29, 24));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    auto text = output.getType().toString();
    const auto name = output["Name"].toString();
    if (name.isNotEmpty())
        text << ": " << name;

    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (text, getLocalBounds().reduced (10, 2), juce::Justification::centredLeft, 1);
}
