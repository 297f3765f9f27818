#pragma once

#include "ui/devices/DeviceComponentContainer.h"
#include "ui/toolkit/SidebarPanelComponentChild.h"

/** The content of the sidebar's "Devices" panel: the tile grid in a viewport without
    scroll bars. The add button opens the add-device menu; Delete or Backspace removes the
    current device (asking first when mappings use it) when the inspector shows its page,
    and nothing otherwise. Message thread only.
*/
class DeviceManagerComponent : public SidebarPanelComponentChild
{
public:
    DeviceManagerComponent();
    ~DeviceManagerComponent() override;

    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    void addButtonClicked() override;
    juce::String getPanelTitle() override   { return "Devices"; }

    DeviceComponentContainer deviceComponentContainer;
    juce::Viewport viewport;

    /** True when the inspector shows the page of that device's tile. */
    static bool isPageShown (const juce::ValueTree& deviceNode);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceManagerComponent)
};
