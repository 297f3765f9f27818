#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The inspector page of a node whose full page is not there yet: the node's name on the
    theme's background. */
class NodePlaceholderInspector : public juce::Component
{
public:
    explicit NodePlaceholderInspector (const juce::String& title);
    void paint (juce::Graphics&) override;

private:
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodePlaceholderInspector)
};
