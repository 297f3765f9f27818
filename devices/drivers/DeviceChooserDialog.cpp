/*
 * Packs its arguments into a DeviceChooser request and opens it, so that callers need not include
 * the chooser's own header.
 */
#include "devices/drivers/DeviceChooserDialog.h"

#include "devices/DeviceChooser.h"

void openDeviceChooserDialog (const juce::String& title, DiscoveredDeviceManager& discoverer,
                              const juce::String& iconName, float iconScale, int serialNumberLength,
                              std::function<void (std::shared_ptr<DiscoveredDevice>)> onChosen)
{
    DeviceChooser::Request request;
    request.title = title;
    // Stored as a pointer: the request refers to the caller's discoverer and does not own it.
    request.discoverer = &discoverer;
    request.onChosen = std::move (onChosen);
    request.iconName = iconName;
    request.iconScale = iconScale;
    request.serialNumberLength = serialNumberLength;
    DeviceChooser::open (request);
}
