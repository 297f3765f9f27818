/*
 * Binds the header's editors directly to properties of the device's value tree, so an edit lands
 * in the tree with no copying code here.
 */
#include "ui/devices/MidiInterfaceInspectorComponent.h"

#include "devices/Device.h"
#include "devices/MidiInterface.h"

MidiInterfaceInspectorComponent::MidiInterfaceInspectorComponent (MidiInterface& d)
    : InspectorComponent (d.getIconName()),
      device (d)
{
    auto tree = device.getValueTree();

    titleBox.getTextValue().referTo (tree.getPropertyAsValue (DeviceIds::userDeviceName, nullptr));
    titleBox.setTooltip ("Device Name");

    powerButton.getToggleStateValue().referTo (tree.getPropertyAsValue (DeviceIds::mute, nullptr));
    addAndMakeVisible (powerButton);
    showPowerButton = true;

    portBox.portName.referTo (tree.getPropertyAsValue (MidiInterface::midiDeviceNameId, nullptr));
    addAndMakeVisible (portBox);

    portLabel.setText ("MIDI Device:", juce::dontSendNotification);
    portLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (portLabel);
}

MidiInterfaceInspectorComponent::~MidiInterfaceInspectorComponent() = default;

void MidiInterfaceInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    // The port box is carved off first and so has priority: an area 200 wide gives it 150 and
    // leaves the label 50. jmin stops either from asking for more than is left.
    portBox.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 150)));
    portLabel.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 100)));
}
