#pragma once

#include "ui/devices/DeviceComponentContainer.h"
#include "ui/toolkit/SidebarPanelComponentChild.h"

/** The content of the sidebar's "Devices" panel: the tile grid in a viewport without
    scroll bars. The add button opens the add-device menu; Delete or Backspace removes the
    current device (asking first when mappings use it). Message thread only.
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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceManagerComponent)
};
