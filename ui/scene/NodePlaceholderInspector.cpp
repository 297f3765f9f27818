/*
 * Draws one bold line of text near the top-left corner and gives the component the same string as
 * its accessible title.
 */
#include "ui/scene/NodePlaceholderInspector.h"

#include "ui/toolkit/ThemeColours.h"

NodePlaceholderInspector::NodePlaceholderInspector (const juce::String& t) : title (t)
{
    setTitle (t);
}

void NodePlaceholderInspector::paint (juce::Graphics& g)
{
    g.setColour (getThemeColour (41, 20));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    // In a 300 x 200 view the text area is 276 x 24 at (12, 8).
    g.drawText (title, getLocalBounds().reduced (12, 8).removeFromTop (24), juce::Justification::centredLeft, true);
}
