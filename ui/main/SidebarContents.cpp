#include "ui/main/SidebarContents.h"

#include "ui/devices/DeviceManagerComponent.h"

#include "ui/toolkit/ThemeColours.h"

SidebarPanelComponentChild* SidebarContents::createDevicesPanel()
{
    return new DeviceManagerComponent();
}

SidebarPanelComponentChild* SidebarContents::createDeviceInputsPanel()
{
    return new SidebarPlaceholderComponent ("Device Inputs", "No device selected");
}

SidebarPlaceholderComponent::SidebarPlaceholderComponent (const juce::String& t, const juce::String& x)
    : title (t), text (x)
{
}

void SidebarPlaceholderComponent::paint (juce::Graphics& g)
{
    g.setColour (getThemeColour (23, 39));
    g.setFont (12.0f);
    g.drawText (text, getLocalBounds().reduced (8, 0), juce::Justification::centred, true);
}
