#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class InputCombinationComponent;

/** One device input of an input combination box: a 100 x 20 row with a strip in the
    input kind's colour at its left edge, the input's name ("Not " before an inverted
    one, "Error: <id>" when the device or the input is gone), and its menu (Invert for a
    qualifier; Assign To... for an input whose device has left the project). Owned by its
    column. Message thread only.
*/
class DeviceInputComponent : public juce::Component
{
public:
    DeviceInputComponent (InputCombinationComponent& owner, const juce::ValueTree& inputIdentifier);
    ~DeviceInputComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Marks the row when the dragged input (device, input set, kind) would replace it:
        same device, and the row's input on that device has that kind and set. Returns
        whether the row is marked (also when it was before). */
    bool markIfReplacedBy (int deviceUniqueId, int inputSetIndex, int kind);

    void setReplacedMark (bool marked);
    bool isMarkedAsReplaced() const noexcept      { return replacedMark; }

    /** The text the row shows. */
    juce::String getDisplayText() const;

    juce::ValueTree getInputIdentifier() const    { return inputIdentifier; }
    int getDeviceUniqueId() const;
    int getInputKind() const;

private:
    void showMenu();
    void repairFromMissingDevice();

    InputCombinationComponent& owner;
    juce::ValueTree inputIdentifier;
    bool replacedMark = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceInputComponent)
};

//==============================================================================
/** The column of one device in an input combination box: the device's icon and its
    "UserDeviceName" in a 60-px header, then one row per input of that device. The name
    follows the device node through a bound Value. Message thread only.
*/
class DeviceInputCombinationComponent : public juce::Component,
                                        private juce::Value::Listener
{
public:
    DeviceInputCombinationComponent (InputCombinationComponent& owner, const juce::ValueTree& combination, int deviceUniqueId);
    ~DeviceInputCombinationComponent() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void addRow (std::unique_ptr<DeviceInputComponent> row);

    int getDeviceUniqueId() const noexcept        { return deviceUniqueId; }
    juce::String getDeviceName() const            { return deviceName.toString(); }
    const juce::OwnedArray<DeviceInputComponent>& getRows() const noexcept { return rows; }

    /** The dashed place under the last row where a dragged input of this device would go. */
    bool placeholderShown = false;

private:
    void valueChanged (juce::Value&) override;

    InputCombinationComponent& owner;
    juce::ValueTree combination;
    int deviceUniqueId;
    juce::Value deviceName;
    juce::OwnedArray<DeviceInputComponent> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceInputCombinationComponent)
};

//==============================================================================
/** The box of an input combination: one column per device, device inputs dropped from
    the device lists (descriptions "DeviceInput", device id, kind, input id, input-set
    index), refusal of kinds the box does not take, marks on the rows a drop would
    replace, row selection with Delete/Backspace. Edits go into the "INPUTCOMBINATION"
    tree without undo; the columns are rebuilt from the tree, never edited in place.
    Message thread only.
*/
class InputCombinationComponent : public juce::Component,
                                  public juce::DragAndDropTarget,
                                  private juce::ValueTree::Listener,
                                  public juce::SettableTooltipClient
{
public:
    /** `acceptedKinds`: input kinds 1 (event), 2 (qualifier), 3 (movement) in order. */
    explicit InputCombinationComponent (juce::Array<int> acceptedKinds);
    ~InputCombinationComponent() override;

    /** Takes another combination (an invalid tree is allowed) and rebuilds. */
    void setInputCombination (const juce::ValueTree& combination);
    juce::ValueTree getInputCombination() const                 { return combination; }

    /** Rebuilds columns and rows from the tree: the selection and all marks go. */
    void rebuildColumns();

    /** The width for n columns: max (105 n + 10, 250). */
    static int widthForColumns (int numColumns) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** True for a device-input drag description (see DeviceInputDescription). */
    static bool isDeviceInputDescription (const juce::var& description);

    /** The refusal text for a kind this box does not take. */
    juce::String getRefusalMessage() const;

    const std::vector<std::shared_ptr<DeviceInputCombinationComponent>>& getColumns() const noexcept { return columns; }
    const juce::Array<int>& getAcceptedKinds() const noexcept   { return acceptedKinds; }
    juce::SelectedItemSet<DeviceInputComponent*>& getSelection() noexcept { return selection; }

    bool isHintHidden() const noexcept                          { return hintHidden; }
    bool isNewColumnPlaceholderShown() const noexcept           { return newColumnPlaceholder; }

    /** Where the dashed place of a new column is drawn while it is shown. */
    juce::Rectangle<int> getNewColumnPlaceholderArea() const;

    /** The dashed outline of a drop place. */
    static void drawDropPlaceholder (juce::Graphics&, juce::Rectangle<float> area);

private:
    void clearDragMarks();
    DeviceInputCombinationComponent* findColumn (int deviceUniqueId) const;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ValueTree combination;
    std::vector<std::shared_ptr<DeviceInputCombinationComponent>> columns;
    bool hintHidden = false, newColumnPlaceholder = false;
    juce::Array<int> acceptedKinds;
    juce::SelectedItemSet<DeviceInputComponent*> selection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputCombinationComponent)
};

//==============================================================================
/** The horizontally scrolling view that owns a box and gives it the viewport's height. */
class InputCombinationViewport : public juce::Viewport
{
public:
    explicit InputCombinationViewport (juce::Array<int> acceptedKinds);
    ~InputCombinationViewport() override;

    void resized() override;

    InputCombinationComponent box;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputCombinationViewport)
};
