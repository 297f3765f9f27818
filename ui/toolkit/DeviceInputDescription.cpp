/*
 * Packs a device input into a five-element array for dragging and unpacks it again, rejecting
 * arrays of any other shape.
 */
#include "ui/toolkit/DeviceInputDescription.h"

juce::var DeviceInputDescription::toVar() const
{
    // read() picks the elements by position, so both must change together.
    return juce::Array<juce::var> { tag, deviceUniqueId, kind, inputId, inputSetIndex };
}

std::optional<DeviceInputDescription> DeviceInputDescription::read (const juce::var& description)
{
    auto* array = description.getArray();
    if (array == nullptr || array->size() != 5)
        return std::nullopt;

    const auto& first = array->getReference (0);
    if (! first.isString() || first.toString() != tag)
        return std::nullopt;

    DeviceInputDescription d;
    // Numbers are converted, not checked: text that is no number becomes 0.
    d.deviceUniqueId = (int) array->getReference (1);
    d.kind = (int) array->getReference (2);
    d.inputId = array->getReference (3).toString();
    d.inputSetIndex = (int) array->getReference (4);

    // An empty identifier names no input (and is no valid juce::Identifier).
    if (d.inputId.isEmpty())
        return std::nullopt;

    return d;
}
