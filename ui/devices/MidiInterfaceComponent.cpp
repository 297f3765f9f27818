/*
 * Polls the time of the interface's last MIDI message on a timer and turns its age into a full or
 * empty signal display.
 */
#include "ui/devices/MidiInterfaceComponent.h"

#include "devices/MidiInterface.h"
#include "ui/devices/MidiInterfaceInspectorComponent.h"

MidiInterfaceComponent::MidiInterfaceComponent (MidiInterface& d)
    : DeviceComponent (d, false, false),
      wallClock ([] { return juce::Time::currentTimeMillis(); }),
      midiInterface (d)
{
    startTimer (intervalMs);
}

MidiInterfaceComponent::~MidiInterfaceComponent()
{
    stopTimer();
}

InspectorComponent* MidiInterfaceComponent::createInspector()
{
    return new MidiInterfaceInspectorComponent (midiInterface);
}

void MidiInterfaceComponent::timerCallback()
{
    const auto age = wallClock() - midiInterface.getLastMessageTime();
    // An age of 999 ms still fills the bars; 1000 ms empties them.
    signalStrength.setSignalStrength (age < activeForMs ? 1.0f : 0.0f);
}
