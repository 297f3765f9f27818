/*
 * Feeds three list boxes that narrow a choice from device to input set to input. The device and
 * set models store what was selected and broadcast a change, so that their owner can fill the next
 * list; the input model copies its rows from a device snapshot and reports through callbacks. A
 * drag or double-click does not rely on those copied rows: makeDeviceInputDescription() looks up
 * the stored device id, set and row again in a fresh snapshot.
 */
#include "ui/devices/DeviceInputListModels.h"

#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "ui/instruments/InstrumentInspectorComponent.h"
#include "ui/scene/MappingInputInspectorComponent.h"
#include "ui/toolkit/ArrowIcons.h"
#include "ui/toolkit/DeviceInputDescription.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/InspectorContainerComponent.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    constexpr int tooltipTopic = 22;

    juce::Colour rowTextColour (bool selected)
    {
        return selected ? getThemeColour (21, 20) : getThemeColour (23, 39);
    }

    juce::Colour selectedRowColour()
    {
        return getThemeColour (28, 35);
    }

    /** The text box of a device or input-set row, and its arrow's area. */
    juce::Rectangle<int> textBoxOf (int width, int height)
    {
        // Leaves 5 px free on both sides; a row narrower than 10 px gets an empty box, not a
        // negative width.
        return { 5, 0, juce::jmax (width - 10, 0), juce::jmax (height, 0) };
    }

    std::shared_ptr<Device> deviceWithId (int id)
    {
        // Asks for the manager without creating one, so a lookup while none exists yields null and
        // has no side effect.
        auto* manager = DeviceManager::getInstanceWithoutCreating();
        return manager != nullptr ? manager->getDeviceWithId (id) : nullptr;
    }

    /** Device and input-set rows: the row's fill, its name and the arrow. */
    void paintNameRow (juce::Graphics& g, const juce::String& name, int width, int height, bool selected,
                       float minimumHorizontalScale)
    {
        if (selected)
        {
            g.setColour (selectedRowColour());
            g.fillRect (0, 0, width, height);
        }

        const auto box = textBoxOf (width, height);
        g.setColour (rowTextColour (selected));
        g.setFont (juce::Font (12.0f));
        // Draws a single line. At a scale of 1.0 a name that is too long is cut with an ellipsis
        // instead of being squeezed.
        g.drawFittedText (name, box, juce::Justification::centredLeft, 1, minimumHorizontalScale);
        ArrowIcons::draw (g, box, selected);
    }
}

//==============================================================================
DeviceListBoxModel::DeviceListBoxModel (const juce::ValueTree& tree)
    : deviceListTree (tree)
{
}

int DeviceListBoxModel::getNumRows()
{
    // Rows are read live from the tree and not cached, so the owner has to call updateContent() on
    // its list box when children come or go.
    return deviceListTree.getNumChildren();
}

void DeviceListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Rows past the devices (the list box paints the whole visible height) stay empty.
    if (! juce::isPositiveAndBelow (row, deviceListTree.getNumChildren()))
        return;

    paintNameRow (g, deviceListTree.getChild (row)[DeviceIds::userDeviceName].toString(), width, height, selected, 1.0f);
}

juce::String DeviceListBoxModel::getNameForRow (int row)
{
    if (! juce::isPositiveAndBelow (row, deviceListTree.getNumChildren()))
        return {};
    return deviceListTree.getChild (row)[DeviceIds::userDeviceName].toString();
}

void DeviceListBoxModel::selectedRowsChanged (int row)
{
    // Stores the id rather than the row, so the choice still means the same device after rows
    // above it have gone. A deselection arrives as row -1 and stores -1.
    selectedDeviceId = juce::isPositiveAndBelow (row, deviceListTree.getNumChildren())
                         ? (int) deviceListTree.getChild (row)[DeviceIds::deviceUniqueId]
                         : -1;
    sendChangeMessage();
}

juce::String DeviceListBoxModel::getTooltipForRow (int)
{
    return HelpTextManager::getHelpText (tooltipTopic);
}

//==============================================================================
int InputSetListBoxModel::getNumRows()
{
    return inputSetNames.size();
}

void InputSetListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, inputSetNames.size()))
        return;

    // Long set names may be squashed (the look and feel's default), device names not.
    paintNameRow (g, inputSetNames[row], width, height, selected, 0.0f);
}

juce::String InputSetListBoxModel::getNameForRow (int row)
{
    return inputSetNames[row];   // empty out of range
}

void InputSetListBoxModel::selectedRowsChanged (int row)
{
    // Here the row itself is the set index, so it has meaning only together with the names of the
    // device now selected; -1 means no set.
    selectedInputSet = row;
    sendChangeMessage();
}

juce::String InputSetListBoxModel::getTooltipForRow (int)
{
    return HelpTextManager::getHelpText (tooltipTopic);
}

//==============================================================================
InputListBoxModel::~InputListBoxModel()
{
    rows.clear();
    onRowSelected = nullptr;
    onDeleteKeyPressed = nullptr;
}

void InputListBoxModel::setInputSet (const std::shared_ptr<Device>& device, int setIndex)
{
    // No device is stored as id -1, the same value makeDeviceInputDescription() tests for.
    const int newDeviceId = device != nullptr ? device->getUniqueId() : -1;

    // The rows are about to name other inputs: the old row number means nothing there.
    if (newDeviceId != deviceId || setIndex != inputSetIndex)
        selectedRow = -1;

    // The new device and set are stored and the old rows dropped before the early returns, so a
    // missing device or set leaves an empty list and not the previous one's inputs.
    deviceId = newDeviceId;
    inputSetIndex = setIndex;
    rows.clear();

    if (device == nullptr || setIndex < 0)
        return;

    // The range check and the rows use one snapshot, so they agree with each other even if the
    // device's inputs change later.
    const auto snapshot = device->getInputSnapshot();
    if (setIndex >= snapshot.inputSetNames.size())
        return;

    // Row numbers count only the inputs of this set: if three inputs belong to sets 0, 1 and 0,
    // set 0 shows the first and third as rows 0 and 1.
    for (const auto& input : snapshot.inputs)
        if (input.inputSetIndex == setIndex)
            rows.push_back ({ input.getListName(), input.kind });
}

juce::var InputListBoxModel::makeDeviceInputDescription() const
{
    if (deviceId == -1 || inputSetIndex == -1 || selectedRow == -1)
        return {};

    // The model holds an id and no pointer, so a device removed since the selection simply gives a
    // void description.
    auto device = deviceWithId (deviceId);
    if (device == nullptr)
        return {};

    const auto snapshot = device->getInputSnapshot();
    if (inputSetIndex >= snapshot.inputSetNames.size())
        return {};

    // selectedRow is a position within the set, so inputsOfSet() has to list the inputs in the
    // order setInputSet() used for the rows. A row past the end, as when the set has shrunk since,
    // gives void.
    const auto inputs = snapshot.inputsOfSet (inputSetIndex);
    if (! juce::isPositiveAndBelow (selectedRow, (int) inputs.size()))
        return {};

    const auto& input = inputs[(size_t) selectedRow];
    return DeviceInputDescription { snapshot.deviceUniqueId, input.kind, input.identifier.toString(), input.inputSetIndex }.toVar();
}

int InputListBoxModel::getNumRows()
{
    return (int) rows.size();
}

juce::Colour InputListBoxModel::stripeColourForKind (int kind)
{
    switch (kind)
    {
        case 1:  return getThemeColour (48);   // events
        case 2:  return getThemeColour (47);   // qualifiers
        case 3:  return getThemeColour (46);   // movements
        default: return getThemeColour (44);   // qualifier sets: apart from the three others
    }
}

void InputListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;

    const auto& item = rows[(size_t) row];
    const int stripe = width > 0 ? juce::jmin (width, 2) : 0;

    g.setColour (stripeColourForKind (item.kind));
    // Leaving out one pixel at the top and bottom keeps the stripes of neighbouring rows apart.
    g.fillRect (0, 1, stripe, juce::jmax (height - 2, 0));

    if (selected)
    {
        g.setColour (selectedRowColour());
        // The fill starts beside the stripe, so the kind's colour stays visible on a selected row.
        g.fillRect (stripe, 0, width - stripe, height);
    }

    // In a row 100 px wide the text starts at 2 + 5 = 7 and is 93 wide; at 4 px the inset shrinks
    // to 2 and the text width to 0, never below.
    const int inset = juce::jmin (width - stripe, 5);
    g.setColour (rowTextColour (selected));
    g.setFont (juce::Font (12.0f));
    g.drawFittedText (item.name, stripe + inset, 0, (width - stripe) - inset, height,
                      juce::Justification::centredLeft, 1, 1.0f);
}

juce::String InputListBoxModel::getNameForRow (int row)
{
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? rows[(size_t) row].name : juce::String();
}

void InputListBoxModel::selectedRowsChanged (int row)
{
    // Stored before the callback, so that an owner asking for the description from inside
    // onRowSelected gets the new row.
    selectedRow = row;
    if (onRowSelected)
        onRowSelected (row);
}

void InputListBoxModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A click on the row already selected tells the owner again.
    selectedRowsChanged (row);
}

void InputListBoxModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    sendRowToOpenInspector (row);
}

void InputListBoxModel::sendRowToOpenInspector (int row)
{
    auto* container = InspectorContainerComponent::getInstanceWithoutCreating();
    if (container == nullptr)
        return;

    auto inspector = container->getCurrentInspector();   // kept alive while it takes the input

    if (auto* mappingInput = dynamic_cast<MappingInputInspectorComponent*> (inspector.get()))
    {
        // makeDeviceInputDescription() reads selectedRow, so it must be set first. onRowSelected
        // is not called here, and with another kind of inspector open the selection stays as it
        // was.
        selectedRow = row;
        const auto description = makeDeviceInputDescription();
        // Passes the input to the box as a drop with no source component, so a double-click takes
        // the same path as a drag.
        if (! description.isVoid() && mappingInput->inputsPanel != nullptr)
            mappingInput->inputsPanel->getBox().itemDropped ({ description, nullptr, {} });
    }
    else if (auto* instrument = dynamic_cast<InstrumentInspectorComponent*> (inspector.get()))
    {
        selectedRow = row;
        const auto description = makeDeviceInputDescription();
        // A void description means the input can no longer be found, and the instrument is then
        // not called.
        if (! description.isVoid())
            instrument->deviceInputDropped (description);
    }
}

void InputListBoxModel::deleteKeyPressed (int row)
{
    // The model removes nothing itself; what the key does is up to the owner that set the
    // callback.
    if (onDeleteKeyPressed)
        onDeleteKeyPressed (row);
}

juce::var InputListBoxModel::getDragSourceDescription (const juce::SparseSet<int>&)
{
    // Ignores the rows passed in and describes selectedRow, so one input at most is dragged. JUCE
    // starts no drag when the description is void.
    return makeDeviceInputDescription();
}

juce::String InputListBoxModel::getTooltipForRow (int)
{
    return HelpTextManager::getHelpText (tooltipTopic);
}
