/*
 * Sets up a fixed-look text label and forwards mouse presses and drags to its parent, if it has
 * one.
 */
#include "ui/scene/NameLabel.h"

NameLabel::NameLabel()
{
    setFont (juce::Font (12.0f, juce::Font::plain));
    setEditable (false, false, false);
    setMinimumHorizontalScale (1.0f);
}

NameLabel::~NameLabel() = default;

void NameLabel::mouseDown (const juce::MouseEvent& e)
{
    // The event goes on unconverted, its position still relative to this label.
    if (auto* parent = getParentComponent())
        parent->mouseDown (e);
}

void NameLabel::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag (e);
}
