#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look the canvas nodes share: a rounded body in the node's label colour with its
    name, and the accent outline of a selected node. */
namespace SceneNodePainting
{
    /** The colour stored in a "LabelColour" text; grey when it is empty or unreadable. */
    juce::Colour labelColour (const juce::String& stored);

    void paintNodeBody (juce::Graphics& g, juce::Component& node, const juce::String& storedColour,
                        const juce::String& text, bool selected);
}
