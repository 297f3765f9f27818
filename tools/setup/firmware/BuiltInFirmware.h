#pragma once

#include <juce_core/juce_core.h>

/** The wrist firmware built into the program, which the firmware updater writes by
    default. The build embeds a real image when one is given (VORLET_WRIST_FIRMWARE_HEX),
    else a generated placeholder that runs nothing: the updater labels it as a test image
    and asks before writing it into a glove.
*/
namespace BuiltInFirmware
{
    /** The file name the image is known by: "pexa-Glove-Wrist-Firmware-" + version + ".hex". */
    juce::String getFileName();

    /** The version (the current glove's expected firmware version). */
    juce::String getVersion();

    /** The Intel HEX text. */
    const juce::MemoryBlock& getData();

    /** True when the embedded image is the generated placeholder. */
    bool isPlaceholder();
}
