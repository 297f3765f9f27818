#include "ui/devices/DeviceInspectorBindings.h"

#include "devices/Device.h"
#include "devices/DeviceManager.h"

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
    auto read = [&]() -> std::optional<juce::String>
    {
        for (auto* input : device.getInputs())
            if (input->identifier == inputId)
                return input->displayName;
        return std::nullopt;
    };

    if (auto* manager = DeviceManager::getInstanceWithoutCreating())
    {
        const juce::ScopedLock sl (manager->getDeviceListLock());
        return read();
    }

    return read();
}
