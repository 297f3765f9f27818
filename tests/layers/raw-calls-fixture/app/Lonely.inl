// An inline part that no file includes: read on its own all the same.
#include <juce_gui_basics/juce_gui_basics.h>

inline void lonelyField (juce::Component& parent)
{
    juce::FilenameComponent field ("f", {}, true, false, false, "*", {}, "Choose"); // breach: prompt
    parent.addAndMakeVisible (field);
}
