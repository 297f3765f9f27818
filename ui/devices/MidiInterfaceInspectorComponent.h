#pragma once

#include "ui/toolkit/InspectorComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/MidiPortComboBox.h"

class MidiInterface;

/** The inspector of a MIDI interface: its name, mute switch and the MIDI input port it
    listens to ("MidiDeviceName"); no panels. Message thread only. */
class MidiInterfaceInspectorComponent : public InspectorComponent
{
public:
    explicit MidiInterfaceInspectorComponent (MidiInterface& device);
    ~MidiInterfaceInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;

    MidiInterface& device;
    MidiInputComboBox portBox;
    RegularLabel portLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInterfaceInspectorComponent)
};
