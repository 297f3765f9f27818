#pragma once

#include "ui/toolkit/SidebarPanelComponentChild.h"

/** The contents of the sidebar's "Devices" and "Device Inputs" panels. */
namespace SidebarContents
{
    SidebarPanelComponentChild* createDevicesPanel();
    SidebarPanelComponentChild* createDeviceInputsPanel();
}
