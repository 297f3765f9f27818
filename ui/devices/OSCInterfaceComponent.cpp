/*
 * Runs the tile's repaint timer from construction to destruction and creates the inspector for the
 * same OSC interface.
 */
#include "ui/devices/OSCInterfaceComponent.h"

#include "devices/OSCInterface.h"
#include "ui/devices/OSCInterfaceInspectorComponent.h"

OSCInterfaceComponent::OSCInterfaceComponent (OSCInterface& d)
    : DeviceComponent (d, false, false),
      oscInterface (d)
{
    startTimer (intervalMs);
}

OSCInterfaceComponent::~OSCInterfaceComponent()
{
    stopTimer();
}

InspectorComponent* OSCInterfaceComponent::createInspector()
{
    return new OSCInterfaceInspectorComponent (oscInterface);
}
