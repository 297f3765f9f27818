/*
 * Keeps a device tile in step with its driver by two routes: the connection button shares the
 * driver's connected Value, while the signal bars are polled by a timer and are either full or
 * empty.
 */
#include "ui/devices/SpectaclesComponent.h"

#include "devices/drivers/Spectacles.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/devices/DevicePanelClock.h"
#include "ui/devices/SpectaclesInspectorComponent.h"

SpectaclesComponent::SpectaclesComponent (Spectacles& g)
    : DeviceComponent (g, true, false),
      glasses (g)
{
    connectionStateButton.state.referTo (glasses.getConnectedValue());
    startTimer (100);
}

SpectaclesComponent::~SpectaclesComponent()
{
    stopTimer();
    // Referring to a fresh Value detaches the button from the driver's.
    connectionStateButton.state.referTo (juce::Value());
}

InspectorComponent* SpectaclesComponent::createInspector()
{
    return new SpectaclesInspectorComponent (glasses);
}

void SpectaclesComponent::timerCallback()
{
    const bool fresh = isDataFresh (DevicePanelClock::nowMillis(), glasses.getLastMessageTime(), freshDataMs);
    signalStrength.setSignalStrength (fresh ? 1.0f : 0.0f);
}
