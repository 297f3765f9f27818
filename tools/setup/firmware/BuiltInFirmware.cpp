/*
 * Supplies the embedded wrist firmware with its version and file name.
 */
#include "tools/setup/firmware/BuiltInFirmware.h"

#include "gloves/PexaGlove.h"

#include <WristFirmwareData.h>

namespace BuiltInFirmware
{

juce::String getVersion()
{
    return PexaGloveFirmware::builtInVersion;
}

juce::String getFileName()
{
    return "pexa-Glove-Wrist-Firmware-" + getVersion() + ".hex";
}

const juce::MemoryBlock& getData()
{
    // Loaded at the first call and kept until the program ends. Only the first embedded resource
    // is used; if there is none or it cannot be found, the block is empty and no error is raised.
    static const juce::MemoryBlock data = []
    {
        int size = 0;
        const char* bytes = WristFirmwareData::namedResourceListSize > 0
                                ? WristFirmwareData::getNamedResource (WristFirmwareData::namedResourceList[0], size)
                                : nullptr;
        return bytes != nullptr ? juce::MemoryBlock (bytes, (size_t) size) : juce::MemoryBlock();
    }();
    return data;
}

bool isPlaceholder()
{
   #if VORLET_WRIST_FIRMWARE_IS_PLACEHOLDER
    return true;
   #else
    return false;
   #endif
}

} // namespace BuiltInFirmware
