#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class Device;
class DeviceComponent;

/** The table that answers Device::createDeviceComponent: one row per "DeviceType",
    filled by the device panels at start-up (registerDevicePanels), so devices, gloves and
    drivers never link the views that show them. A type without a row gets no tile.
    Message thread only.
*/
namespace DeviceTileMakers
{
    using Maker = std::function<DeviceComponent* (Device&)>;

    /** Sets (or, with an empty maker, clears) the row of a device type. */
    void set (const juce::String& deviceType, Maker maker);

    /** A new tile for the device from its type's row, owned by the caller; null without a row. */
    DeviceComponent* make (Device& device);

    /** Whether the type has a row. */
    bool has (const juce::String& deviceType);
}
