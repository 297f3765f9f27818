/*
 * Creates the contents of two sidebar panels; each call hands back a new object that the caller
 * owns.
 */
#include "ui/main/SidebarContents.h"

#include "ui/devices/DeviceInputSelectorComponent.h"
#include "ui/devices/DeviceManagerComponent.h"

SidebarPanelComponentChild* SidebarContents::createDevicesPanel()
{
    return new DeviceManagerComponent();
}

SidebarPanelComponentChild* SidebarContents::createDeviceInputsPanel()
{
    return new DeviceInputSelectorComponent();
}
