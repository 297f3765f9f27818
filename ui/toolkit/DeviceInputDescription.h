#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The drag description of one device input: the one format that the device-input lists
    make and every drop target of device inputs (input boxes, the scene canvas) reads.

    As a juce::var it is an array of five: "DeviceInput", the device's "DeviceUniqueId",
    the input's kind (1 event, 2 qualifier, 3 movement, 4 qualifier set), the input's
    identifier (never its display name) and the input's input-set index. The set index is
    informative; targets take the device type from the device's node.
*/
struct DeviceInputDescription
{
    int deviceUniqueId = -1;
    int kind = 0;
    juce::String inputId;
    int inputSetIndex = -1;

    /** Element 0 of every description. */
    static inline const juce::String tag { "DeviceInput" };

    /** The five-element array. */
    juce::var toVar() const;

    /** The description a var holds: an array of five whose element 0 is "DeviceInput"
        and whose identifier is not empty. Anything else (not an array, another tag,
        another length) is no device input, so drop targets ignore it. */
    static std::optional<DeviceInputDescription> read (const juce::var& description);

    static bool isDeviceInputDescription (const juce::var& description)   { return read (description).has_value(); }
};
