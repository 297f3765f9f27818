#include "ui/devices/DeviceInspectorBindings.h"

void bindDeviceNameAndMute (InspectorComponent& inspector, juce::ValueTree deviceTree)
{
    inspector.titleBox.getTextValue().referTo (deviceTree.getPropertyAsValue ("UserDeviceName", nullptr));
    inspector.titleBox.setTooltip ("Device Name");
    inspector.titleBox.setEditable (true, false, false);

    inspector.powerButton.getToggleStateValue().referTo (deviceTree.getPropertyAsValue ("Mute", nullptr));
    inspector.addAndMakeVisible (inspector.powerButton);
    inspector.showPowerButton = true;
}
