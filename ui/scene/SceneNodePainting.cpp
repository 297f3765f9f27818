/*
 * Draws the body, name and selection outline of a canvas node, with its fill and text colours
 * derived from the stored colour text.
 */
#include "ui/scene/SceneNodePainting.h"

#include "ui/toolkit/ThemeColours.h"

namespace SceneNodePainting
{
    juce::Colour labelColour (const juce::String& stored)
    {
        if (stored.trim().isEmpty())
            return juce::Colour (0xff707070);

        // Six hex digits such as "ff8800" parse with alpha 0 and would paint an invisible body, so
        // full opacity is forced.
        return juce::Colour::fromString (stored).withAlpha (1.0f);
    }

    void paintNodeBody (juce::Graphics& g, juce::Component& node, const juce::String& storedColour,
                        const juce::String& text, bool selected)
    {
        const auto bounds = node.getLocalBounds().toFloat();
        const auto colour = labelColour (storedColour);

        g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, colour.darker (0.35f), bounds.getWidth(), 0.0f, false));
        g.fillRoundedRectangle (bounds, 6.0f);

        g.setColour (colour.getPerceivedBrightness() > 0.75f ? juce::Colour (0xff202020) : juce::Colours::white);
        g.setFont (juce::Font (13.0f));
        // The text area ends 34 short of the right edge, clear of the lights that layoutPorts()
        // starts 25 short of it.
        g.drawFittedText (text, node.getLocalBounds().reduced (12, 2).withTrimmedRight (22), juce::Justification::centredLeft, 1);

        if (selected)
        {
            g.setColour (getThemeColour (42));
            g.drawRoundedRectangle (bounds.reduced (1.0f), 6.0f, 2.0f);
        }
    }
}
