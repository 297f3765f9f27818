#pragma once

// Small stand-ins for views that later work replaces: the instrument selector and the
// preset builder. Each has the interface its real counterpart offers the main
// window and the toolbar, so swapping one is a matter of replacing the class.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Stands in for the instrument selector: one button per instrument kind, each adding an
    "INSTRUMENT" of that "Type" to the current scene as the undo step "Add Instrument". */
class InstrumentSelectorStandInComponent : public juce::Component
{
public:
    InstrumentSelectorStandInComponent();
    void resized() override;

    /** Adds an instrument of that type ("NOTEMATRIX", "CHORDMACHINE") to the current scene. */
    static void addInstrument (const juce::String& type);

    juce::TextButton noteMatrix { "Note Matrix" }, chordMachine { "Chord Machine" };
};

/** Stands in for the preset builder in the "Create Preset" dialog: the preset's name and
    what it holds. */
class PresetBuilderStandInComponent : public juce::Component
{
public:
    explicit PresetBuilderStandInComponent (const juce::ValueTree& preset);
    void paint (juce::Graphics&) override;

    juce::ValueTree preset;
};
