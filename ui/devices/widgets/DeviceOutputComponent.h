#pragma once

#include "ui/toolkit/Labels.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor of one device output's value ("OutputValue" of a mapping output's
    "DEVICEFEEDBACKOUTPUT" tree; forms in devices/DeviceOutputValue.h).

    A device makes one editor per output and keeps it in the output record
    (DeviceOutput::editor, a std::shared_ptr); a mapping output's device-feedback settings
    borrow it, point it at their tree with setOutputTree() and add it as a child. One
    editor may so be re-targeted between many trees during its life.

    Showing a value never writes it: setOutputTree() and setValue() update the controls
    without notification, and "OutputValue" is written (without undo manager) only by a
    user's edit, into the tree the editor showed when the edit was made. Nothing is
    written while no tree is set. Message thread only.
*/
class DeviceOutputComponent : public juce::Component
{
public:
    DeviceOutputComponent() = default;
    ~DeviceOutputComponent() override = default;

    /** Points the editor at `tree` and shows its "OutputValue" when it has one. An edit
        still pending for the former tree is written there first. */
    void setOutputTree (juce::ValueTree tree);

    /** Shows `value` in the controls without writing it. */
    virtual void setValue (const juce::var& value) = 0;

    /** The tree edits are written to; invalid until set. */
    juce::ValueTree outputTree;

    static const juce::Identifier outputValueProperty;   // "OutputValue"

protected:
    /** Writes "OutputValue" when a tree is set. */
    void writeValue (const juce::var& value);

    /** Called before the editor is re-targeted: a user edit whose change message has not
        arrived yet is written now, to the tree it was made for. */
    virtual void flushPendingEdit() {}

    /** Called when the editor is re-targeted: a colour call-out still open for the former
        tree stops editing. */
    virtual void detachFromOpenEditors() {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceOutputComponent)
};

/** The editor of an output without settings ("Set Forwards"): shows and writes nothing. */
class EmptyDeviceOutputComponent : public DeviceOutputComponent
{
public:
    EmptyDeviceOutputComponent() = default;
    void setValue (const juce::var&) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyDeviceOutputComponent)
};

/** A button that shows a colour: it fills its whole area with its
    juce::TextButton::buttonColourId. */
class LedColourSelectorButton : public juce::Button,
                                public juce::SettableTooltipClient
{
public:
    LedColourSelectorButton();

    void setColour (juce::Colour colour);

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedColourSelectorButton)
};

/** A drop-down of choices; the value is the 0-based index of the chosen item (-1 when
    none). */
class MultipleChoiceMenuDeviceOutputComponent : public DeviceOutputComponent,
                                                private juce::ComboBox::Listener
{
public:
    MultipleChoiceMenuDeviceOutputComponent (const juce::StringArray& choices, const juce::String& labelText);
    ~MultipleChoiceMenuDeviceOutputComponent() override;

    void setValue (const juce::var& value) override;
    void resized() override;

    RegularLabel label;
    juce::ComboBox comboBox;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void flushPendingEdit() override;

    int shownIndex = -1;   // the index the tree has (or last had written); edits differ from it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultipleChoiceMenuDeviceOutputComponent)
};
