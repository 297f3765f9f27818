#pragma once

#include "ui/toolkit/SidebarPanelComponentChild.h"

/** The contents of the sidebar's "Devices" and "Device Inputs" panels. Until the device
    inputs panel takes its place, that one is a small placeholder with the panel's title. */
namespace SidebarContents
{
    SidebarPanelComponentChild* createDevicesPanel();
    SidebarPanelComponentChild* createDeviceInputsPanel();
}

/** Stands in for a device panel: its title and a line saying what will be there. */
class SidebarPlaceholderComponent : public SidebarPanelComponentChild
{
public:
    SidebarPlaceholderComponent (const juce::String& title, const juce::String& text);

    juce::String getPanelTitle() override   { return title; }
    void paint (juce::Graphics&) override;

    const juce::String title, text;
    int addButtonClicks = 0;

    void addButtonClicked() override        { ++addButtonClicks; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarPlaceholderComponent)
};
