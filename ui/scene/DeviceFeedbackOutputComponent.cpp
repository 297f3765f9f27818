/*
 * Turns the tree of a device-feedback output into two choosers and a value editor, and writes
 * choices back to it. setValueTree() and refresh() read the stored device id and output
 * identifier, look the live device up and show the editor of the matching output.
 * comboBoxChanged() goes the other way; its property writes call valueTreePropertyChanged() before
 * they return. The choosers are filled without notification, so a refresh never counts as a
 * choice. showValueEditor() expects the earlier editor to be gone and needs a resized() after it.
 */
#include "ui/scene/DeviceFeedbackOutputComponent.h"

#include "devices/DeviceFeedbackOutputDevice.h"
#include "devices/DeviceManager.h"
#include "ui/devices/widgets/DeviceOutputViews.h"
#include "ui/toolkit/HelpTextManager.h"

namespace ids = DeviceFeedbackIds;

namespace
{
    // Does not create the manager, so a refresh while none exists gives an empty pointer instead
    // of starting one up. Callers treat an empty pointer as having no device.
    std::shared_ptr<Device> findDevice (int id)
    {
        if (auto* manager = DeviceManager::getInstanceWithoutCreating())
            return manager->getDeviceWithId (id);
        return {};
    }
}

//==============================================================================
GenericDeviceOutputComponent::GenericDeviceOutputComponent()
{
    addAndMakeVisible (slider);
    slider.addListener (this);
}

GenericDeviceOutputComponent::~GenericDeviceOutputComponent()
{
    slider.removeListener (this);
}

void GenericDeviceOutputComponent::resized()
{
    slider.setBounds (10, 10, 300, 20);
}

void GenericDeviceOutputComponent::setValue (const juce::var& value)
{
    // Without notification, since sliderValueChanged() would write the value just received
    // straight back.
    slider.setValue ((double) value, juce::dontSendNotification);
}

void GenericDeviceOutputComponent::sliderValueChanged (juce::Slider* s)
{
    if (s == &slider)
        writeValue (slider.getValue());
}

//==============================================================================
DeviceFeedbackOutputComponent::DeviceFeedbackOutputComponent()
{
    deviceLabel.setText ("Device", juce::dontSendNotification);
    outputLabel.setText ("Output", juce::dontSendNotification);
    deviceLabel.setTooltip (HelpTextManager::getHelpText (23));
    deviceChooser.setTooltip (HelpTextManager::getHelpText (23));
    outputLabel.setTooltip (HelpTextManager::getHelpText (24));
    outputChooser.setTooltip (HelpTextManager::getHelpText (24));

    for (auto* c : std::initializer_list<juce::Component*> { &deviceLabel, &outputLabel, &deviceChooser, &outputChooser })
        addAndMakeVisible (c);

    deviceChooser.addListener (this);
    outputChooser.addListener (this);

    if (auto* manager = DeviceManager::getInstance())
        devices = manager->getDeviceListTree();
    devices.addListener (this);
}

DeviceFeedbackOutputComponent::~DeviceFeedbackOutputComponent()
{
    devices.removeListener (this);
    output.removeListener (this);
    // The device output may hold this editor too and keep it alive, so it is detached from this
    // component here.
    removeValueEditor();
}

void DeviceFeedbackOutputComponent::setValueTree (const juce::ValueTree& t)
{
    deviceChooser.clear (juce::dontSendNotification);
    outputChooser.clear (juce::dontSendNotification);

    // The listener sits on this ValueTree object, so it comes off before the assignment and goes
    // back on afterwards. Registering reports nothing by itself, hence the explicit refresh().
    output.removeListener (this);
    output = t;
    output.addListener (this);
    refresh();
}

std::shared_ptr<DeviceOutputComponent> DeviceFeedbackOutputComponent::getOutputEditor (DeviceOutput& deviceOutput)
{
    // The editor of the output's form; an output that describes none gets the slider.
    if (DeviceOutputViews::editorFor (deviceOutput) == nullptr)
        deviceOutput.editor = std::make_shared<GenericDeviceOutputComponent>();
    return deviceOutput.editor;
}

void DeviceFeedbackOutputComponent::removeValueEditor()
{
    if (valueEditor != nullptr)
    {
        valueEditor->setVisible (false);
        removeChildComponent (valueEditor.get());
        valueEditor.reset();
    }
}

void DeviceFeedbackOutputComponent::showValueEditor (DeviceOutput& deviceOutput)
{
    valueEditor = getOutputEditor (deviceOutput);
    valueEditor->setOutputTree (output);
    addAndMakeVisible (*valueEditor);
}

void DeviceFeedbackOutputComponent::refresh()
{
    // The default is -1 here but -2 in the device loop below, so an output without a device id
    // never matches a list entry without one.
    deviceId = (int) output.getProperty (ids::deviceUniqueId, -1);
    const auto identifierText = output[ids::outputIdentifier].toString();
    // An Identifier must not be built from an empty string; empty text gives the null one, which
    // the isValid() checks keep from matching.
    outputIdentifier = identifierText.isNotEmpty() ? juce::Identifier (identifierText) : juce::Identifier();

    removeValueEditor();

    if (auto device = findDevice (deviceId))
        for (auto* deviceOutput : device->getOutputs())
            if (outputIdentifier.isValid() && deviceOutput->identifier == outputIdentifier)
            {
                showValueEditor (*deviceOutput);
                break;
            }

    deviceChooser.clear (juce::dontSendNotification);
    for (int i = 0; i < devices.getNumChildren(); ++i)
    {
        const auto device = devices.getChild (i);
        // A ComboBox reserves id 0 for no selection, so ids are the child index plus one: the
        // device at index 2 gets id 3, and getSelectedItemIndex() gives 2 again.
        deviceChooser.addItem (device["UserDeviceName"].toString(), i + 1);
        if ((int) device.getProperty ("DeviceUniqueId", -2) == deviceId)
            deviceChooser.setSelectedId (i + 1, juce::dontSendNotification);
    }

    rebuildOutputList();
    resized();
}

// Looks the device up by the deviceId member, not by the id in the tree, so whoever changes the
// device must set deviceId first.
void DeviceFeedbackOutputComponent::rebuildOutputList()
{
    outputChooser.clear (juce::dontSendNotification);
    const auto identifierText = output[ids::outputIdentifier].toString();
    outputIdentifier = identifierText.isNotEmpty() ? juce::Identifier (identifierText) : juce::Identifier();

    if (auto device = findDevice (deviceId))
    {
        const auto& outputs = device->getOutputs();
        for (int i = 0; i < outputs.size(); ++i)
        {
            outputChooser.addItem (outputs[i]->displayName, i + 1);
            if (outputIdentifier.isValid() && outputs[i]->identifier == outputIdentifier)
                outputChooser.setSelectedId (i + 1, juce::dontSendNotification);
        }
    }
}

void DeviceFeedbackOutputComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (! output.isValid())
        return;

    if (box == &deviceChooser)
    {
        const int index = deviceChooser.getSelectedItemIndex();
        if (juce::isPositiveAndBelow (index, devices.getNumChildren()))
        {
            const int id = (int) devices.getChild (index)["DeviceUniqueId"];
            if (id != deviceId)
            {
                // Set before the writes, because the deviceUniqueId write runs rebuildOutputList()
                // through the listener. Writing "NULL" first drops the old output and its editor:
                // going from device 4 to 7, the tree never pairs 7 with an output of 4.
                deviceId = id;
                output.setProperty (ids::outputIdentifier, "NULL", nullptr);
                output.setProperty (ids::deviceUniqueId, id, nullptr);
            }
        }
        else
        {
            deviceId = -1;
        }

        // After a change of device the listener has already done this, but it is the only rebuild
        // when the same device is chosen again or the index is out of range.
        rebuildOutputList();
    }
    else if (box == &outputChooser)
    {
        const int index = outputChooser.getSelectedItemIndex();
        removeValueEditor();
        auto device = findDevice (deviceId);

        if (device == nullptr)
        {
            output.setProperty (ids::outputIdentifier, "NULL", nullptr);
        }
        else if (auto* deviceOutput = device->getOutputs()[index])
        {
            output.setProperty (ids::outputIdentifier, deviceOutput->identifier.toString(), nullptr);
            // Stored before showValueEditor() hands the tree over, so the new editor does not
            // start from the previous output's value.
            output.setProperty (ids::outputValue, deviceOutput->defaultValue, nullptr);
            showValueEditor (*deviceOutput);
        }

        resized();
    }
}

// Hears both the output and the device list, so `t` decides the branch. A switch to a real output
// is not acted on here, as comboBoxChanged() shows that editor itself.
void DeviceFeedbackOutputComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    if (t == output)
    {
        if (property == ids::deviceUniqueId)
            rebuildOutputList();
        else if (property == ids::valid)
            refresh();
        else if (property == ids::outputIdentifier && output[property].toString() == "NULL")
            removeValueEditor();
    }
    else if (t.hasType ("DEVICE") && property == DeviceManagerIds::deviceAdded)
    {
        refresh();
    }
}

void DeviceFeedbackOutputComponent::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == devices && child.hasType ("DEVICE"))
        refresh();
}

void DeviceFeedbackOutputComponent::resized()
{
    deviceLabel.setBounds (0, 10, 100, 20);
    deviceChooser.setBounds (110, 10, 150, 20);
    outputLabel.setBounds (0, 40, 100, 20);
    outputChooser.setBounds (110, 40, 150, 20);

    // The editor starts 10 below the second row, which ends at 60. At a height of 50, jmax turns
    // -20 into 0.
    if (valueEditor != nullptr)
        valueEditor->setBounds (0, 70, getWidth(), juce::jmax (0, getHeight() - 70));
}
