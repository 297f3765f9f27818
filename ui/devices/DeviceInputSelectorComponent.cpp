#include "ui/devices/DeviceInputSelectorComponent.h"

#include "devices/DeviceManager.h"
#include "ui/toolkit/HelpTextManager.h"

namespace
{
    juce::ValueTree currentDeviceListTree()
    {
        auto* manager = DeviceManager::getInstance();
        return manager != nullptr ? manager->getDeviceListTree() : juce::ValueTree();
    }

    std::shared_ptr<Device> deviceWithId (int id)
    {
        auto* manager = DeviceManager::getInstanceWithoutCreating();
        return manager != nullptr ? manager->getDeviceWithId (id) : nullptr;
    }
}

DeviceInputSelectorComponent::DeviceInputSelectorComponent()
    : deviceList ({}, nullptr),
      inputSetList ({}, nullptr),
      inputList ({}, nullptr),
      deviceListModel (currentDeviceListTree())
{
    deviceListModel.deviceListTree.addListener (this);
    deviceListModel.addChangeListener (this);
    inputSetListModel.addChangeListener (this);

    const std::pair<juce::ListBox*, juce::ListBoxModel*> lists[] {
        { &deviceList, &deviceListModel }, { &inputSetList, &inputSetListModel }, { &inputList, &inputListModel }
    };
    const char* titles[] { "Devices", "Input Sets", "Device Inputs" };

    for (int i = 0; i < 3; ++i)
    {
        auto& [list, model] = lists[i];
        list->setTitle (titles[i]);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
        list->setColour (juce::ListBox::textColourId, juce::Colour (0xffffffff));
        list->setModel (model);
        addAndMakeVisible (*list);
    }

    for (auto* list : { &deviceList, &inputSetList, &inputList })
        list->setTooltip (HelpTextManager::getHelpText (22));
}

DeviceInputSelectorComponent::~DeviceInputSelectorComponent()
{
    deviceListModel.deviceListTree.removeListener (this);
    deviceListModel.removeChangeListener (this);
    inputSetListModel.removeChangeListener (this);

    // The list boxes outlive the models they were given: let go of them first.
    for (auto* list : { &deviceList, &inputSetList, &inputList })
        list->setModel (nullptr);
}

//==============================================================================
void DeviceInputSelectorComponent::refreshInputSets()
{
    if (auto device = deviceWithId (deviceListModel.selectedDeviceId))
    {
        inputSetListModel.inputSetNames = device->getInputSnapshot().inputSetNames;
    }
    else
    {
        inputSetListModel.selectedInputSet = -1;
        inputSetListModel.inputSetNames.clear();
    }

    inputSetList.updateContent();
    repaint();
}

void DeviceInputSelectorComponent::refreshInputs()
{
    // Without a device and a set the list is empty: it never shows (or drags) inputs of
    // a selection that has gone, such as the set the list box dropped because the newly
    // chosen device has fewer sets.
    auto device = deviceWithId (deviceListModel.selectedDeviceId);
    const int set = device != nullptr ? inputSetListModel.selectedInputSet : -1;

    inputListModel.setInputSet (device, set);
    inputList.updateContent();
    matchInputListSelection();
    repaint();
}

void DeviceInputSelectorComponent::matchInputListSelection()
{
    if (inputListModel.selectedRow == -1 && inputList.getNumSelectedRows() > 0)
        inputList.deselectAllRows();
}

//==============================================================================
void DeviceInputSelectorComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &deviceListModel)
    {
        refreshInputSets();
        refreshInputs();
    }
    else if (source == &inputSetListModel)
    {
        refreshInputs();
    }
}

void DeviceInputSelectorComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    deviceList.updateContent();
    repaint();
    refreshInputSets();
    refreshInputs();
}

void DeviceInputSelectorComponent::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    deviceList.updateContent();
    repaint();
    refreshInputSets();
}

void DeviceInputSelectorComponent::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    deviceList.updateContent();
    repaint();

    inputSetListModel.selectedInputSet = -1;
    inputSetListModel.inputSetNames.clear();
    inputSetList.updateContent();

    inputListModel.clearRows();
    inputListModel.selectedRow = -1;
    inputList.updateContent();

    // The list boxes drop their highlighted rows too, so what looks selected is what a
    // drag or double-click would use. A selected device that has gone leaves no row
    // highlighted either: the row would now name another device, and a click on it
    // would not select it again.
    if (inputSetList.getNumSelectedRows() > 0)
        inputSetList.deselectAllRows();
    matchInputListSelection();

    if (deviceListModel.selectedDeviceId != -1
        && ! DeviceManager::findDeviceTree (deviceListModel.deviceListTree, deviceListModel.selectedDeviceId).isValid())
    {
        deviceList.deselectAllRows();
        deviceListModel.selectedDeviceId = -1;
    }

    repaint();
    resized();
}

//==============================================================================
void DeviceInputSelectorComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int third = W / 3;

    const int deviceWidth = juce::jmin (W, third);
    deviceList.setBounds (0, 0, deviceWidth, H);

    const int setWidth = juce::jmin (W - deviceWidth, third);
    inputSetList.setBounds (deviceWidth, 0, setWidth, H);

    inputList.setBounds (deviceWidth + setWidth, 0, W - deviceWidth - setWidth, H);
}
