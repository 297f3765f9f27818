/*
 * Keeps one function per device type in a map and calls it to build that type's tile.
 */
#include "devices/DeviceTileMakers.h"
#include "devices/Device.h"

#include <map>

namespace DeviceTileMakers
{

namespace
{
    std::map<juce::String, Maker>& rows()
    {
        static std::map<juce::String, Maker> table;
        return table;
    }
}

void set (const juce::String& deviceType, Maker maker)
{
    if (maker)
        rows()[deviceType] = std::move (maker);
    else
        rows().erase (deviceType);
}

DeviceComponent* make (Device& device)
{
    // Uses find because operator[] would insert an empty maker, which has() would then report as a
    // row.
    const auto found = rows().find (device.getDeviceType());
    return found != rows().end() ? found->second (device) : nullptr;
}

bool has (const juce::String& deviceType)
{
    return rows().count (deviceType) != 0;
}

} // namespace DeviceTileMakers
