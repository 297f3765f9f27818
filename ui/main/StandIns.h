#pragma once

// A small stand-in for a view that later work replaces: the preset builder. It has the
// interface its real counterpart offers the main window, so swapping it is a matter of
// replacing the class.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Stands in for the preset builder in the "Create Preset" dialog: the preset's name and
    what it holds. */
class PresetBuilderStandInComponent : public juce::Component
{
public:
    explicit PresetBuilderStandInComponent (const juce::ValueTree& preset);
    void paint (juce::Graphics&) override;

    juce::ValueTree preset;
};
