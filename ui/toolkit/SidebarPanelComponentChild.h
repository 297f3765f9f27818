#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of one sidebar panel (devices, scenes, device inputs, info). The panel
    owns it, shows its title in the header and forwards the header's add button to it;
    the main window hands every content the new current arrangement. Message thread.
*/
class SidebarPanelComponentChild : public juce::Component
{
public:
    ~SidebarPanelComponentChild() override = default;

    /** The panel's add button was clicked; nothing by default. */
    virtual void addButtonClicked() {}

    /** The project's current arrangement changed to this "ARRANGEMENT" tree; nothing by default. */
    virtual void arrangementChanged (juce::ValueTree arrangement)   { juce::ignoreUnused (arrangement); }

    /** The text of the panel's header. */
    virtual juce::String getPanelTitle() = 0;
};
