/*
 * Shows a device's input sets and inputs in two list boxes and translates a row back to the value
 * tree node that defines it. Picking a set makes its model broadcast a change, which leads to
 * refreshInputs; picking an input resolves its node and passes it to onInputSelected. Tree
 * callbacks refresh or clear the lists. The device is looked up by id each time, and its snapshot
 * supplies both the names and the identifiers used to find nodes.
 */
#include "ui/devices/OSCInterfaceInputPanel.h"

#include "devices/DeviceManager.h"
#include "devices/OSCInterface.h"

namespace ids = OscInterfaceIds;

namespace
{
    // Callers hold the returned shared pointer while they work, which keeps the device alive until
    // they finish. Null means no manager or no such device.
    std::shared_ptr<Device> findDevice (int id)
    {
        auto* manager = DeviceManager::getInstanceWithoutCreating();
        return manager != nullptr ? manager->getDeviceWithId (id) : nullptr;
    }

    /** A qualifier-set item's identifier ("OSC_<hex>_<n>") leads back to its set's. */
    juce::String oscInputIdentifierOf (const juce::String& inputIdentifier)
    {
        juce::StringArray parts;
        parts.addTokens (inputIdentifier, "_", {});

        // "OSC_1f_2" has three parts and a numeric tail, so it becomes "OSC_1f". "OSC_1f" has only
        // two parts and is returned unchanged.
        if (parts.size() == 3 && parts[0] == "OSC" && parts[2].containsOnly ("0123456789"))
            return inputIdentifier.upToLastOccurrenceOf ("_", false, false);

        return inputIdentifier;
    }
}

OSCInterfaceInputPanel::OSCInterfaceInputPanel (const juce::ValueTree& tree)
    : InspectorPanelComponent ("Inputs"),
      deviceTree (tree),
      deviceId ((int) tree[DeviceIds::deviceUniqueId])
{
    if (auto* manager = DeviceManager::getInstance())
        deviceListTree = manager->getDeviceListTree();
    deviceListTree.addListener (this);

    inputSetModel.addChangeListener (this);

    for (auto* list : { &inputSetList, &inputList })
    {
        list->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
        list->setColour (juce::ListBox::textColourId, juce::Colour (0xffffffff));
        addAndMakeVisible (*list);
    }

    inputSetList.setModel (&inputSetModel);
    inputList.setModel (&inputModel);

    inputModel.onRowSelected = [this] (int row) { inputRowSelected (row); };
    inputModel.onDeleteKeyPressed = [this] (int row) { deleteInputRow (row); };

    // Sets come first, because refreshInputs depends on the picked set.
    refreshInputSets();
    refreshInputs();
}

OSCInterfaceInputPanel::~OSCInterfaceInputPanel()
{
    deviceListTree.removeListener (this);
    inputSetModel.removeChangeListener (this);
    // The models are declared after the list boxes and so are destroyed before them; detaching
    // here keeps the boxes from pointing at dead models.
    inputList.setModel (nullptr);
    inputSetList.setModel (nullptr);
}

void OSCInterfaceInputPanel::layOutContent (juce::Rectangle<int> body)
{
    // The set list gets half the panel's width, not half the body's: 150 in a panel 300 wide, or
    // the whole body if that is narrower.
    inputSetList.setBounds (body.removeFromLeft (juce::jmin (body.getWidth(), getWidth() / 2)));
    inputList.setBounds (body);
}

//==============================================================================
void OSCInterfaceInputPanel::refreshInputSets()
{
    if (auto device = findDevice (deviceId))
    {
        inputSetModel.inputSetNames = device->getInputSnapshot().inputSetNames;
        inputSetList.updateContent();
        repaint();

        // Selecting a row that is already the only selected one notifies nobody, so this does not
        // relist the inputs on every refresh.
        if (inputSetModel.inputSetNames.size() == 1)
            inputSetList.selectRow (0);   // the model's change message lists its inputs
    }
    else
    {
        inputSetModel.selectedInputSet = -1;
        inputSetModel.inputSetNames.clear();
        inputSetList.updateContent();
        repaint();
    }
}

void OSCInterfaceInputPanel::refreshInputs()
{
    auto device = findDevice (deviceId);
    if (device == nullptr)
        return;

    if (inputSetModel.selectedInputSet >= 0)
        inputModel.setInputSet (device, inputSetModel.selectedInputSet);

    // The box must learn the new row count before its selection is compared with the model's.
    inputList.updateContent();
    matchInputListSelection();
    repaint();
}

void OSCInterfaceInputPanel::matchInputListSelection()
{
    // Deselecting reports row -1 back through the model; inputRowSelected ignores negative rows,
    // so the displayed input stays.
    if (inputModel.selectedRow == -1 && inputList.getNumSelectedRows() > 0)
        inputList.deselectAllRows();
}

// Goes from row to snapshot input to identifier to node. A fresh snapshot is read each time, and
// the range checks reject a set or row that has vanished since the list was filled.
juce::ValueTree OSCInterfaceInputPanel::findInputTreeForRow (int row)
{
    auto device = findDevice (deviceId);
    if (device == nullptr)
        return {};

    const auto snapshot = device->getInputSnapshot();
    const int set = inputSetModel.selectedInputSet;
    if (! juce::isPositiveAndBelow (set, snapshot.inputSetNames.size()))
        return {};

    const auto inputs = snapshot.inputsOfSet (set);
    if (! juce::isPositiveAndBelow (row, (int) inputs.size()))
        return {};

    const auto identifier = oscInputIdentifierOf (inputs[(size_t) row].identifier.toString());
    // Lookups on an invalid tree give another invalid tree, so a missing set node or identifier
    // needs no check of its own.
    return deviceTree.getChildWithName (ids::OSCINPUTSET).getChildWithProperty (ids::identifier, identifier);
}

void OSCInterfaceInputPanel::inputRowSelected (int row)
{
    // A list that lost its selection (another set was picked) selects nothing: the
    // inspector keeps showing the input it shows.
    if (row < 0)
        return;

    // Stored even when invalid, whereas the callback hears only of valid nodes.
    selectedInput = findInputTreeForRow (row);

    if (selectedInput.isValid() && onInputSelected)
        onInputSelected (selectedInput);
}

void OSCInterfaceInputPanel::deleteInputRow (int row)
{
    const auto tree = findInputTreeForRow (row);
    auto set = deviceTree.getChildWithName (ids::OSCINPUTSET);
    const int index = set.indexOf (tree);

    // Removed without undo. The index check confirms that the node is a direct child of the set
    // node.
    if (tree.isValid() && index >= 0)
        set.removeChild (index, nullptr);
}

//==============================================================================
void OSCInterfaceInputPanel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // A ValueTree listener also hears changes in nested nodes, so a property change on any device
    // in the list refreshes this panel.
    refreshInputSets();
    refreshInputs();
}

void OSCInterfaceInputPanel::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    refreshInputSets();
}

void OSCInterfaceInputPanel::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    inputSetList.updateContent();
    // The model is emptied before updateContent so that the box sees zero rows; a later refresh
    // fills it again.
    inputModel.clearRows();
    inputList.updateContent();
    repaint();
    layOutContent (getBodyArea());
}

void OSCInterfaceInputPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &inputSetModel)
        refreshInputs();
}
