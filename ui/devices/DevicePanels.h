#pragma once

#include <juce_core/juce_core.h>

/** Fills the tile-maker table (devices/DeviceTileMakers.h) with the device panels' tiles,
    the output views' tables (ui/devices/widgets/DeviceOutputViews.h) with the editors and
    summaries of the output forms, and installs the device chooser and the glove-type dialog. The application calls it once at start-up;
    calling it again changes nothing. */
void registerDevicePanels();

/** The glove tile for a device type of a glove kind (tests register their fake gloves). */
void registerGloveTile (const juce::String& deviceType);
