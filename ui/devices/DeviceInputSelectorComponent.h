#pragma once

#include "ui/devices/DeviceInputListModels.h"
#include "ui/toolkit/SidebarPanelComponentChild.h"

/** The sidebar's "Device Inputs" panel: devices, the input sets of the selected device
    and the inputs of the selected set, side by side. An input row is dragged onto the
    scene canvas or an open inspector's input box; a double-click hands it to the
    inspector that is open.

    Listens to the device-list tree of the DeviceManager (and so to every device node
    below it) and to the change messages of the first two models; every notification
    reads the devices again. Nothing is selected at start. Message thread only.
*/
class DeviceInputSelectorComponent : public SidebarPanelComponentChild,
                                     public juce::ChangeListener,
                                     public juce::DragAndDropContainer,
                                     public juce::ValueTree::Listener,
                                     public juce::SettableTooltipClient
{
public:
    DeviceInputSelectorComponent();
    ~DeviceInputSelectorComponent() override;

    juce::String getPanelTitle() override               { return "Device Inputs"; }

    /** The selected device's input-set names into the second list (the selected set index
        stays); no device: the set list empties and its selection goes. */
    void refreshInputSets();

    /** The selected set's inputs into the third list; empty unless a device and a set
        are selected. */
    void refreshInputs();

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ListBox deviceList, inputSetList, inputList;
    DeviceListBoxModel deviceListModel;
    InputSetListBoxModel inputSetListModel;
    InputListBoxModel inputListModel;

private:
    /** The input list box drops a highlighted row the model no longer has selected. */
    void matchInputListSelection();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceInputSelectorComponent)
};
