#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window's content until the main component exists: an empty frame of the
    main component's size that views the project tree. */
class MainComponentPlaceholder : public juce::Component
{
public:
    explicit MainComponentPlaceholder (const juce::ValueTree& projectTree);

    void paint (juce::Graphics& g) override;

    juce::ValueTree getProjectTree() const { return projectTree; }

private:
    juce::ValueTree projectTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponentPlaceholder)
};
