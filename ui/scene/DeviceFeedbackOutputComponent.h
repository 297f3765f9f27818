#pragma once

#include "ui/devices/widgets/DeviceOutputComponent.h"
#include "ui/toolkit/Labels.h"

#include <memory>

class DeviceOutput;

/** The value editor of a device output that comes without one: a slider whose moves
    are stored as "OutputValue" (without undo). Made once per such output and kept by
    the output, so the same slider comes back each time the output is shown. */
class GenericDeviceOutputComponent : public DeviceOutputComponent,
                                     private juce::Slider::Listener
{
public:
    GenericDeviceOutputComponent();
    ~GenericDeviceOutputComponent() override;

    void resized() override;
    void setValue (const juce::var& value) override;

    juce::Slider slider;

private:
    void sliderValueChanged (juce::Slider*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenericDeviceOutputComponent)
};

/** The settings of a device-feedback output ("DEVICEFEEDBACKOUTPUT"): the device, one of
    its outputs, and below them the output's value editor (the device's own, or the
    slider). Nothing it writes is undoable. It follows the project's device list (a
    device added or removed refreshes it) and the output's "Valid". Message thread only.
*/
class DeviceFeedbackOutputComponent : public juce::Component,
                                      private juce::ValueTree::Listener,
                                      private juce::ComboBox::Listener
{
public:
    DeviceFeedbackOutputComponent();
    ~DeviceFeedbackOutputComponent() override;

    void setValueTree (const juce::ValueTree& outputTree);
    const juce::ValueTree& getValueTree() const noexcept   { return output; }

    /** Re-reads the output and the device list. */
    void refresh();

    /** Refills the output chooser from the chosen device. */
    void rebuildOutputList();

    /** The output's value editor, making it a slider editor kept by the output when the
        device gave it none. */
    static std::shared_ptr<DeviceOutputComponent> getOutputEditor (DeviceOutput& deviceOutput);

    void resized() override;

    int deviceId = -1;
    juce::Identifier outputIdentifier;
    PanelLabel deviceLabel, outputLabel;
    juce::ComboBox deviceChooser, outputChooser;
    std::shared_ptr<DeviceOutputComponent> valueEditor;

private:
    void removeValueEditor();
    void showValueEditor (DeviceOutput& deviceOutput);

    void comboBoxChanged (juce::ComboBox*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ValueTree output;
    juce::ValueTree devices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceFeedbackOutputComponent)
};
