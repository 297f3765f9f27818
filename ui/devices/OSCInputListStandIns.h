#pragma once

// Stand-ins for the device-input list models and the device's locked input snapshot,
// which the device input selector brings. The OSC interface's "Inputs" panel uses these
// until then; each has the shape of the one it stands for, so the swap is a rename.

#include "devices/Device.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A copy of a device's inputs and input-set names, taken under the device-list lock, so
    that it never sees half of a rebuild on the device-manager thread. Message thread. */
struct OSCInputSnapshotStandIn
{
    struct Input
    {
        juce::Identifier identifier;
        juce::String displayName;
        int kind = 0;
        int inputSetIndex = -1;
    };

    static OSCInputSnapshotStandIn take (const Device& device);

    /** The inputs of one set, in the device's order. */
    std::vector<Input> inputsOfSet (int setIndex) const;

    juce::StringArray inputSetNames;
    std::vector<Input> inputs;
};

/** The input-set list: the set names of one device and the picked set (-1 for none);
    a change message tells the owner that the user picked another set. */
class OSCInputSetListModelStandIn : public juce::ListBoxModel,
                                    public juce::ChangeBroadcaster
{
public:
    int getNumRows() override                                   { return inputSetNames.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getNameForRow (int row) override               { return inputSetNames[row]; }
    void selectedRowsChanged (int lastRowSelected) override;

    int selectedInputSet = -1;
    juce::StringArray inputSetNames;
};

/** The input list: the inputs of one set of one device, with selection and delete
    actions for the owner. */
class OSCInputListModelStandIn : public juce::ListBoxModel
{
public:
    struct Row { juce::String name; int kind; };

    /** Lists the inputs of set `setIndex` (none when the device has no such set). */
    void setInputSet (const Device& device, int setIndex);

    int getNumRows() override                                   { return (int) rows.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getNameForRow (int row) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override   { selectedRowsChanged (row); }
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    std::function<void (int)> onRowSelected;
    std::function<void (int)> onDeleteKeyPressed;
    int selectedRow = -1;
    int inputSetIndex = -1;
    int deviceId = -1;
    std::vector<Row> rows;
};
