#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One output of a mapping output node shown on the canvas while the node is expanded:
    the output's kind and name. Owned by its MappingOutputComponent, placed on the canvas
    by the canvas's layout. Message thread only. */
class OutputRowComponent : public juce::Component
{
public:
    explicit OutputRowComponent (const juce::ValueTree& outputTree);

    const juce::ValueTree& getOutputTree() const noexcept   { return output; }
    void paint (juce::Graphics&) override;

private:
    juce::ValueTree output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputRowComponent)
};
