/*
 * Builds an inspector whose brightness panel and name and mute bindings work on the same device
 * tree, so they share its state.
 */
#include "ui/devices/KelmarInspectorComponent.h"

#include "devices/drivers/KelmarDevice.h"
#include "ui/devices/DeviceInspectorBindings.h"

KelmarInspectorComponent::KelmarInspectorComponent (KelmarDevice& g)
    : InspectorComponent (g.getIconName()),
      garment (g)
{
    brightnessPanel = addPanel<BranchBrightnessPanelComponent> (garment.getValueTree());
    bindDeviceNameAndMute (*this, garment.getValueTree());
}
