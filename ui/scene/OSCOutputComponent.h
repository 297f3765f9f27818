#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"

#include <functional>

/** A drop-down of the named OSC destinations, listed afresh each time it opens (item id =
    position in the list + 1). */
class OscDestinationComboBox : public juce::ComboBox
{
public:
    OscDestinationComboBox() = default;
    void showPopup() override;

    /** Refills the items from the destination list without notification. */
    void fillItems();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscDestinationComboBox)
};

/** The settings of an OSC output ("OSCOUTPUT"): address pattern, destination type (an
    address and port typed in, or a named destination with the button that opens the
    destination list), whether received values are ignored, and Float or Int.

    Built once with the settings panel and bound to whichever OSC output is shown. All
    fields but the named destination are written through the undo controller. Message
    thread only.
*/
class OSCOutputComponent : public juce::Component,
                           private juce::ValueTree::Listener
{
public:
    OSCOutputComponent();
    ~OSCOutputComponent() override;

    /** Binds the form to an "OSCOUTPUT" tree and lays it out. */
    void setValueTree (const juce::ValueTree& outputTree);
    const juce::ValueTree& getValueTree() const noexcept   { return output; }

    void resized() override;

    /** The application's command that opens the OSC destination list. */
    static constexpr int oscDestinationsCommand = 8220;

    /** Where the edit button sends its command (the application's command manager); set
        by the application. Without one the button opens the destination list itself. */
    static void setCommandManager (juce::ApplicationCommandManager* manager);

    TextBox addressField { "TextBoxStyleOutlined" };
    PanelLabel addressLabel;
    IPAddressLabel<TextBox> ipField;
    PanelLabel ipLabel;
    IntegerNumberBox portBox;
    PanelLabel portLabel;
    juce::ComboBox destinationTypeBox;
    PanelLabel destinationTypeLabel;
    OscDestinationComboBox destinationChooser;
    PanelLabel destinationLabel;
    IconButton editButton { "edit_24px", "ButtonStylePrimary", 0.5f };
    juce::TextButton ignoreValueButton { "Ignore Value" };
    juce::TextButton valueTypeButton { "Float" };

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void destinationChosen();

    juce::ValueTree output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCOutputComponent)
};
