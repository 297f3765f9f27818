#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class Device;

/** The models of the three device-input lists: devices, the input sets of one device and
    the inputs of one set. The device-input panel shows all three; the OSC interface's
    input panel reuses the input list. They hold no reference to the component that shows
    them and read the device again (through Device::getInputSnapshot) on every refresh,
    drag and double-click. Message thread only.
*/

/** The rows of the device list: one per child of the device-list tree ("DEVICEMANGER"),
    showing its "UserDeviceName". A selection change stores the row's "DeviceUniqueId"
    and sends an (asynchronous) change message. Its rows cannot be dragged. */
class DeviceListBoxModel : public juce::ListBoxModel,
                           public juce::ChangeBroadcaster
{
public:
    explicit DeviceListBoxModel (const juce::ValueTree& deviceListTree);

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    juce::String getNameForRow (int row) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;

    juce::ValueTree deviceListTree;
    int selectedDeviceId = -1;   // the selected row's "DeviceUniqueId"; -1 for none

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceListBoxModel)
};

//==============================================================================
/** The rows of the input-set list: the names of the selected device's input sets, in the
    device's order. A selection change stores the row and sends an (asynchronous) change
    message. Its rows cannot be dragged. */
class InputSetListBoxModel : public juce::ListBoxModel,
                             public juce::ChangeBroadcaster
{
public:
    InputSetListBoxModel() = default;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    juce::String getNameForRow (int row) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;

    int selectedInputSet = -1;
    juce::StringArray inputSetNames;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputSetListBoxModel)
};

//==============================================================================
/** The rows of the input list: the inputs of one input set of one device, each with a
    stripe in its kind's colour. The only one of the three lists whose rows are dragged:
    the drag description is a DeviceInputDescription of the selected row. A double-click
    hands the same description to the inspector that is open (a mapping input's input box,
    or an instrument inspector's deviceInputDropped). */
class InputListBoxModel : public juce::ListBoxModel
{
public:
    struct Row
    {
        juce::String name;   // the display name, or the identifier when that is empty
        int kind = 0;
    };

    InputListBoxModel() = default;
    ~InputListBoxModel() override;

    /** Shows the inputs of one set of `device` (rows stay empty for a set index the
        device does not have, or no device). A change of device or set clears the
        selected row (selectedRow -1) without calling onRowSelected; the owner then
        deselects its list box's rows as well. */
    void setInputSet (const std::shared_ptr<Device>& device, int setIndex);

    /** Clears the rows (the device and set stay). */
    void clearRows()                                { rows.clear(); }

    /** The drag description of the selected row: void unless a device, a set and a row
        are selected and the device (still) has that input. */
    juce::var makeDeviceInputDescription() const;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    juce::String getNameForRow (int row) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;
    juce::String getTooltipForRow (int row) override;

    /** What a double-click does with row `row`: selects it and hands its description to
        the inspector shown in the inspector container, when that takes device inputs. */
    void sendRowToOpenInspector (int row);

    /** The theme colour of the stripe of an input kind. */
    static juce::Colour stripeColourForKind (int kind);

    std::function<void (int)> onRowSelected;        // a row (or -1) was selected
    std::function<void (int)> onDeleteKeyPressed;   // Delete/Backspace on a row

    int selectedRow = -1, inputSetIndex = -1, deviceId = -1;
    std::vector<Row> rows;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputListBoxModel)
};
