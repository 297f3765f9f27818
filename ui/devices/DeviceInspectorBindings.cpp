/*
 * Ties an inspector's header controls straight to properties of a device's tree, and looks up the
 * display name of an input.
 */
#include "ui/devices/DeviceInspectorBindings.h"

#include "devices/Device.h"

void bindDeviceNameAndMute (InspectorComponent& inspector, juce::ValueTree deviceTree)
{
    inspector.titleBox.getTextValue().referTo (deviceTree.getPropertyAsValue ("UserDeviceName", nullptr));
    inspector.titleBox.setTooltip ("Device Name");
    inspector.titleBox.setEditable (true, false, false);

    inspector.powerButton.getToggleStateValue().referTo (deviceTree.getPropertyAsValue ("Mute", nullptr));
    inspector.addAndMakeVisible (inspector.powerButton);
    inspector.showPowerButton = true;
}

std::optional<juce::String> inputDisplayName (Device& device, const juce::Identifier& inputId)
{
    // The snapshot is held in a local so that it outlives the pointer from find; the name is
    // copied on return.
    const auto snapshot = device.getInputSnapshot();
    if (auto* input = snapshot.find (inputId))
        return input->displayName;

    return std::nullopt;
}
