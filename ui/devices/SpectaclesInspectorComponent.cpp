/*
 * Ties the inspector's name and mute controls to the device's ValueTree once, at construction.
 */
#include "ui/devices/SpectaclesInspectorComponent.h"

#include "devices/drivers/Spectacles.h"
#include "ui/devices/DeviceInspectorBindings.h"

SpectaclesInspectorComponent::SpectaclesInspectorComponent (Spectacles& g)
    : InspectorComponent (g.getIconName()),
      glasses (g)
{
    bindDeviceNameAndMute (*this, glasses.getValueTree());
}
