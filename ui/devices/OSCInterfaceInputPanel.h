#pragma once

#include "ui/devices/DeviceInputListModels.h"
#include "ui/toolkit/InspectorPanelComponent.h"

#include <functional>

/** "Inputs" of the OSC interface's inspector: the device's input sets on the left, the
    inputs of the picked set on the right. Picking an input hands its "OSCINPUT" node to
    the inspector (onInputSelected); the delete key removes the node, after which the
    device drops the input and rebuilds. Rows of a qualifier set's items lead back to the
    set's node.

    It follows the whole device list node and keeps only the device's id, looking the
    device up again for every refresh, so a removed device simply empties the lists.
    Message thread only.
*/
class OSCInterfaceInputPanel : public InspectorPanelComponent,
                               public juce::ValueTree::Listener,
                               public juce::ChangeListener,
                               public juce::DragAndDropContainer
{
public:
    explicit OSCInterfaceInputPanel (const juce::ValueTree& deviceTree);
    ~OSCInterfaceInputPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override                    { return 300; }

    /** Reads the device's set names again; with exactly one set, picks it. */
    void refreshInputSets();

    /** Lists the inputs of the picked set again. */
    void refreshInputs();

    /** The "OSCINPUT" node behind a row of the input list; invalid when there is none. */
    juce::ValueTree findInputTreeForRow (int row);

    /** The input list's selection and delete actions. */
    void inputRowSelected (int row);
    void deleteInputRow (int row);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::function<void (const juce::ValueTree&)> onInputSelected;
    juce::ValueTree deviceTree;
    juce::ValueTree selectedInput;
    const int deviceId;
    juce::ListBox inputSetList;
    juce::ListBox inputList;
    InputSetListBoxModel inputSetModel;
    InputListBoxModel inputModel;

private:
    /** A set change drops the model's selected row; the list box drops its highlight too. */
    void matchInputListSelection();

    juce::ValueTree deviceListTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCInterfaceInputPanel)
};
