#pragma once

#include "devices/DiscoveredDevice.h"

#include <functional>
#include <memory>

/** Opens the device chooser of a discoverer in a dialog window (DeviceChooser::open;
    nothing opens while the interface has registered no chooser). The entry the user connects to goes to
    `onChosen`, which drivers give a weak reference to themselves: the chooser may
    outlive the device that opened it. Message thread. */
void openDeviceChooserDialog (const juce::String& title, DiscoveredDeviceManager& discoverer,
                              const juce::String& iconName, float iconScale, int serialNumberLength,
                              std::function<void (std::shared_ptr<DiscoveredDevice>)> onChosen);
