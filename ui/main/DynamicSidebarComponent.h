#pragma once

#include "ui/main/SidebarPanelListComponent.h"
#include "ui/main/SidebarViewport.h"

class SceneListComponent;

/** The column at the left of the main window: four panels ("Devices", "Scenes",
    "Device Inputs", "Info") in the order and at the heights stored in "SidebarState",
    in a viewport without scroll bars. The main component gives it its bounds (at most
    334 px wide) and hands it each new current arrangement. Message thread.
*/
class DynamicSidebarComponent : public juce::Component
{
public:
    DynamicSidebarComponent();
    ~DynamicSidebarComponent() override;

    void paint (juce::Graphics&) override   {}
    void resized() override;

    /** Hands the new current arrangement to the content of every panel. */
    void arrangementChanged (const juce::ValueTree& arrangement);

    /** The content of the panel with that identifier; null when none. */
    SidebarPanelComponentChild* getPanelContent (const juce::String& identifier) const;

    /** Drops the entries of a stored state whose "Name" is none of the four panels, and
        later entries repeating a name (a damaged state), without undo. */
    static void removeUnknownEntries (juce::ValueTree& state);

    SidebarViewport viewport;
    SidebarPanelListComponent panelList;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicSidebarComponent)
};
