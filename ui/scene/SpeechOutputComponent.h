#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The settings form of one kind of output in the mapping output inspector's
    "Settings" panel. Built once with the panel and bound to whichever output is shown.
    Message thread only. */
class SpeechOutputComponent : public juce::Component
{
public:
    SpeechOutputComponent() = default;

    /** Binds the form to an output tree and lays it out. */
    void setValueTree (const juce::ValueTree& outputTree)   { output = outputTree; resized(); }
    const juce::ValueTree& getValueTree() const noexcept     { return output; }

private:
    juce::ValueTree output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeechOutputComponent)
};
