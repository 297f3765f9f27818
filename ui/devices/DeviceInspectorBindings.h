#pragma once

#include "ui/toolkit/InspectorComponent.h"

/** What every device inspector's header shares: the title edits the device tree's
    "UserDeviceName" (tooltip "Device Name") and the power button, shown, switches its
    "Mute". No undo manager, as the tile's own name box. Message thread. */
void bindDeviceNameAndMute (InspectorComponent& inspector, juce::ValueTree deviceTree);

/** The time-out of the wall-clock data age: `ageMs` below `limitMs` is fresh data. */
inline bool isDataFresh (juce::int64 nowMs, juce::int64 lastDataMs, juce::int64 limitMs)
{
    return nowMs - lastDataMs < limitMs;
}
