/*
 * Copies a device's inputs under a lock and feeds two list box models from such data. The set
 * model holds names and the picked index, and broadcasts a change when the selection moves; the
 * input model takes a snapshot in setInputSet, keeps the rows of one set and reports selection and
 * deletion through callbacks. Both paint through the shared paintRow.
 */
#include "ui/devices/OSCInputListStandIns.h"

#include "devices/DeviceManager.h"
#include "ui/toolkit/ThemeColours.h"

OSCInputSnapshotStandIn OSCInputSnapshotStandIn::take (const Device& device)
{
    OSCInputSnapshotStandIn s;
    auto* manager = DeviceManager::getInstanceWithoutCreating();
    const juce::CriticalSection none;
    // Without a manager there is no list lock to take; the local one only gives ScopedLock an
    // object to hold.
    const juce::ScopedLock sl (manager != nullptr ? manager->getDeviceListLock() : none);

    s.inputSetNames = device.getInputSetNames();
    for (auto* input : device.getInputs())
        if (input != nullptr)
            s.inputs.push_back ({ input->identifier, input->displayName, input->kind, input->inputSetIndex });
    return s;
}

// Filters without sorting, so a position in the result matches the row number of a list filled
// from the same snapshot.
std::vector<OSCInputSnapshotStandIn::Input> OSCInputSnapshotStandIn::inputsOfSet (int setIndex) const
{
    std::vector<Input> result;
    for (auto& input : inputs)
        if (input.inputSetIndex == setIndex)
            result.push_back (input);
    return result;
}

//==============================================================================
namespace
{
    void paintRow (juce::Graphics& g, const juce::String& text, int w, int h, bool selected, int stripeKind)
    {
        const bool light = currentUITheme != 0;
        // Only kinds 1 to 3 get a stripe; the set list passes 0 for none. Limiting it to the row
        // width keeps w - stripe from going negative below.
        const int stripe = stripeKind >= 1 && stripeKind <= 3 ? juce::jmin (w, 2) : 0;

        if (stripe > 0)
        {
            // Kind 1 takes theme colour 48, kind 2 takes 47 and kind 3 takes 46.
            g.setColour (getThemeColour (49 - stripeKind));
            g.fillRect (0, 1, stripe, juce::jmax (h - 2, 0));
        }

        if (selected)
        {
            g.setColour (getThemeColour (light ? 28 : 35));
            g.fillRect (stripe, 0, w - stripe, h);
        }

        g.setColour (getThemeColour (light ? (selected ? 21 : 23) : (selected ? 20 : 39)));
        g.setFont (juce::Font (12.0f));
        // A row 100 wide with a stripe starts its text at 7 and gives it 88, leaving 5 free on the
        // right.
        g.drawFittedText (text, stripe + 5, 0, juce::jmax (w - stripe - 10, 0), h, juce::Justification::centredLeft, 1, 1.0f);
    }
}

void OSCInputSetListModelStandIn::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (juce::isPositiveAndBelow (row, inputSetNames.size()))
        paintRow (g, inputSetNames[row], w, h, selected, 0);
}

void OSCInputSetListModelStandIn::selectedRowsChanged (int lastRowSelected)
{
    // Stored before the message goes out: change messages are delivered asynchronously, and the
    // listener reads the picked set from this field.
    selectedInputSet = lastRowSelected;
    sendChangeMessage();
}

//==============================================================================
void OSCInputListModelStandIn::setInputSet (const Device& device, int setIndex)
{
    // Another set or device: the row picked in the old one means nothing now. The owner
    // is not told; a row of the new list is picked only by the user.
    if (device.getUniqueId() != deviceId || setIndex != inputSetIndex)
        selectedRow = -1;

    deviceId = device.getUniqueId();
    inputSetIndex = setIndex;
    // Cleared before the range check, so a set that no longer exists leaves an empty list, not the
    // old rows.
    rows.clear();

    const auto snapshot = OSCInputSnapshotStandIn::take (device);
    if (setIndex >= snapshot.inputSetNames.size())
        return;

    for (auto& input : snapshot.inputsOfSet (setIndex))
        rows.push_back ({ input.displayName.isNotEmpty() ? input.displayName : input.identifier.toString(), input.kind });
}

void OSCInputListModelStandIn::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    if (juce::isPositiveAndBelow (row, (int) rows.size()))
        paintRow (g, rows[(size_t) row].name, w, h, selected, rows[(size_t) row].kind);
}

juce::String OSCInputListModelStandIn::getNameForRow (int row)
{
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? rows[(size_t) row].name : juce::String();
}

void OSCInputListModelStandIn::selectedRowsChanged (int lastRowSelected)
{
    // Clicks also arrive here through listBoxItemClicked, so the callback can run twice for one
    // pick and has to tolerate the repeat.
    selectedRow = lastRowSelected;
    if (onRowSelected)
        onRowSelected (lastRowSelected);
}

void OSCInputListModelStandIn::deleteKeyPressed (int lastRowSelected)
{
    if (onDeleteKeyPressed)
        onDeleteKeyPressed (lastRowSelected);
}
