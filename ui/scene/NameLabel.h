#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The plain 12-point label of a canvas node's texts. It is not editable unless its
    owner says so, never squeezes its text, and hands mouse presses and drags to its
    parent, so a click or drag on the text acts on the node; double clicks stay here. */
class NameLabel : public juce::Label
{
public:
    NameLabel();
    ~NameLabel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameLabel)
};
