/*
 * Connects the controls of a device output's editor to a ValueTree property. setOutputTree()
 * settles pending edits on the old tree, switches, then passes a stored value to setValue(); user
 * edits return through writeValue(). The menu editor remembers the index last shown or written, so
 * a repeated or late message writes nothing.
 */
#include "ui/devices/widgets/DeviceOutputComponent.h"

const juce::Identifier DeviceOutputComponent::outputValueProperty { "OutputValue" };

void DeviceOutputComponent::setOutputTree (juce::ValueTree tree)
{
    if (tree != outputTree)
    {
        // Both calls precede the switch because writeValue() targets outputTree. The flush comes
        // first because a colour editor forgets its selector when it detaches and could no longer
        // read the picked colour.
        flushPendingEdit();
        detachFromOpenEditors();
    }

    outputTree = tree;

    const auto& value = outputTree[outputValueProperty];
    if (! value.isVoid())
        setValue (value);
}

void DeviceOutputComponent::writeValue (const juce::var& value)
{
    // Without undo manager: listeners hear of it only when the value really changes.
    if (outputTree.isValid())
        outputTree.setProperty (outputValueProperty, value, nullptr);
}

//==============================================================================
LedColourSelectorButton::LedColourSelectorButton()
    : juce::Button ("LedColourSelectorButton")
{
}

void LedColourSelectorButton::setColour (juce::Colour colour)
{
    // Qualified because this one-argument setColour() hides the base class's version.
    juce::Component::setColour (juce::TextButton::buttonColourId, colour);
    repaint();
}

void LedColourSelectorButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.fillAll (findColour (juce::TextButton::buttonColourId));
}

//==============================================================================
MultipleChoiceMenuDeviceOutputComponent::MultipleChoiceMenuDeviceOutputComponent (const juce::StringArray& choices,
                                                                                const juce::String& labelText)
{
    label.setText (labelText, juce::dontSendNotification);
    // Item ids start at 1 because a combo box reserves 0 for "nothing selected".
    comboBox.addItemList (choices, 1);
    comboBox.addListener (this);
    addAndMakeVisible (label);
    addAndMakeVisible (comboBox);
}

MultipleChoiceMenuDeviceOutputComponent::~MultipleChoiceMenuDeviceOutputComponent()
{
    comboBox.removeListener (this);
}

// Index 2 selects id 3. In a list of three, index 7 yields id 0, which clears the selection and
// leaves shownIndex at -1.
void MultipleChoiceMenuDeviceOutputComponent::setValue (const juce::var& value)
{
    const int index = (int) value;
    const int id = comboBox.getItemId (index);   // 0 for an index outside the list

    if (id != 0)
        comboBox.setSelectedId (id, juce::dontSendNotification);
    else
        comboBox.setSelectedId (0, juce::dontSendNotification);

    shownIndex = comboBox.getSelectedItemIndex();
}

void MultipleChoiceMenuDeviceOutputComponent::comboBoxChanged (juce::ComboBox*)
{
    // The combo box reports a user's choice asynchronously: by then it may already have
    // been written (flushPendingEdit) or the editor may show another tree's value.
    const int index = comboBox.getSelectedItemIndex();
    if (index == shownIndex)
        return;

    shownIndex = index;
    writeValue (index);
}

// Handles the selection as if its message had arrived; the real message then finds shownIndex
// equal.
void MultipleChoiceMenuDeviceOutputComponent::flushPendingEdit()
{
    comboBoxChanged (&comboBox);
}

void MultipleChoiceMenuDeviceOutputComponent::resized()
{
    label.setBounds (0, 0, 100, 20);
    comboBox.setBounds (110, 0, 150, 20);
}
