/*
 * Ties the tile to its driver: the button shares the driver's connection state and asks it to
 * connect, while a timer polls the signal strength.
 */
#include "ui/devices/KelmarDeviceComponent.h"

#include "devices/drivers/KelmarDevice.h"
#include "ui/devices/KelmarInspectorComponent.h"

KelmarDeviceComponent::KelmarDeviceComponent (KelmarDevice& g)
    : DeviceComponent (g, true, true),
      garment (g)
{
    connectionStateButton.state.referTo (garment.connectionState);
    connectionStateButton.onClick = [this] { garment.connect(); };
    startTimer (500);
}

KelmarDeviceComponent::~KelmarDeviceComponent()
{
    stopTimer();
    // The button is inherited and outlives this class's part of the object, so the lambda holding
    // this is dropped here.
    connectionStateButton.onClick = nullptr;
    connectionStateButton.state.referTo (juce::Value());
}

InspectorComponent* KelmarDeviceComponent::createInspector()
{
    return new KelmarInspectorComponent (garment);
}

void KelmarDeviceComponent::timerCallback()
{
    signalStrength.setSignalStrength (garment.signalStrength.load());
}
