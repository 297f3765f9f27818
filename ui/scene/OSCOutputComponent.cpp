/*
 * Binds a form to the tree of one OSC output: setValueTree points the controls' Values at the
 * tree's properties, so edits go into the tree and changes there come back to the controls. The
 * named destination takes another path: destinationChosen stores its unique id, and setValueTree
 * turns that id back into a name for display. The output type decides which group of controls
 * resized makes visible, so a change of type runs the layout again. The list of destinations is
 * fetched from its manager whenever it is needed, not kept here.
 */
#include "ui/scene/OSCOutputComponent.h"

#include "devices/OscDestinationManager.h"
#include "devices/OscOutputDevice.h"
#include "model/UndoController.h"
#include "model/ValueConversion.h"
#include "ui/scene/OscDestinationListComponent.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = OscOutputIds;
namespace dids = OscDestinationIds;

namespace
{
    // Shared by all forms and not owned. The edit button reads it at each click, so it may be set
    // after a form is built.
    juce::ApplicationCommandManager* commandManager = nullptr;

    // Without a manager this is an invalid tree, which has no children, so callers can loop over
    // it or count it without a check.
    juce::ValueTree destinationList()
    {
        if (auto* manager = OscDestinationManager::getInstance())
            return manager->getDestinationList();
        return {};
    }
}

//==============================================================================
void OscDestinationComboBox::fillItems()
{
    // Without this, a second opening would list the names twice. A notification here would run
    // destinationChosen.
    clear (juce::dontSendNotification);

    // Ids start at 1 because a combo box keeps 0 for "nothing selected".
    int id = 1;
    for (const auto& destination : destinationList())
    {
        if (destination.hasType (dids::OSCDESTINATION))
            addItem (destination[dids::name].toString(), id);
        ++id;
    }
}

void OscDestinationComboBox::showPopup()
{
    // Filled before the base class shows its menu, so names changed since the last opening are up
    // to date.
    fillItems();
    juce::ComboBox::showPopup();
}

//==============================================================================
void OSCOutputComponent::setCommandManager (juce::ApplicationCommandManager* manager)
{
    commandManager = manager;
}

OSCOutputComponent::OSCOutputComponent()
{
    addressField.setText ("/message/1", juce::dontSendNotification);
    addressLabel.setText ("Address Pattern", juce::dontSendNotification);

    ipField.label.style = TextBoxStyleOutlined;
    ipField.label.lookAndFeelChanged();
    // A starting value only: setValueTree later points the field at the output's own address, and
    // does the same for the port.
    ipField.value = "127.0.0.1";
    ipLabel.setText ("IP Address", juce::dontSendNotification);

    // Ports above 65535 cannot be sent to: the box stops there (larger stored values still show).
    portBox.minimum = 1024;
    portBox.maximum = 65535;
    portBox.value = 9050;
    portLabel.setText ("Port", juce::dontSendNotification);

    destinationTypeLabel.setText ("Destination Type", juce::dontSendNotification);
    // The item ids are the values stored as the output type: setValueTree binds the selected id to
    // that property, and resized compares it with 1 and 2. Renumbering the items would change what
    // stored outputs mean.
    destinationTypeBox.addItem ("Manual IP / Port", 1);
    destinationTypeBox.addItem ("OSC Destination", 2);

    destinationLabel.setText ("Destination", juce::dontSendNotification);
    editButton.noBackground = true;
    editButton.setTitle ("Edit OSC Destinations");
    editButton.onClick = []
    {
        if (commandManager != nullptr)
            commandManager->invokeDirectly (oscDestinationsCommand, true);
        else
            OscDestinationListComponent::open();
    };

    destinationChooser.onChange = [this] { destinationChosen(); };

    ignoreValueButton.setClickingTogglesState (true);
    valueTypeButton.setClickingTogglesState (true);
    // Follows the toggle state whether a click or the bound property changed it: on reads "Int",
    // off reads "Float".
    valueTypeButton.onStateChange = [this]
    {
        valueTypeButton.setButtonText (valueTypeButton.getToggleState() ? "Int" : "Float");
    };

    auto tip = [] (int topic) { return HelpTextManager::getHelpText (topic); };
    addressLabel.setTooltip (tip (96));
    addressField.setTooltip (tip (96));
    ipLabel.setTooltip (tip (97));
    ipField.label.setTooltip (tip (97));
    portLabel.setTooltip (tip (98));
    portBox.label.setTooltip (tip (98));
    destinationTypeLabel.setTooltip (tip (99));
    destinationTypeBox.setTooltip (tip (99));
    destinationLabel.setTooltip (tip (100));
    editButton.setTooltip (tip (100));
    destinationChooser.setTooltip (tip (100));

    for (auto* c : std::initializer_list<juce::Component*> { &addressField, &addressLabel, &ipField, &ipLabel, &portBox, &portLabel,
                                                            &destinationTypeBox, &destinationTypeLabel, &destinationChooser,
                                                            &destinationLabel, &editButton, &ignoreValueButton, &valueTypeButton })
        addAndMakeVisible (c);
}

OSCOutputComponent::~OSCOutputComponent()
{
    output.removeListener (this);
}

void OSCOutputComponent::setValueTree (const juce::ValueTree& t)
{
    output.removeListener (this);
    output = t;
    output.addListener (this);

    // Each referTo replaces the source behind a control's value, so the control shows the new
    // output and its edits no longer reach the one shown before.
    auto* undo = UndoController::getInstance();
    addressField.getTextValue().referTo (output.getPropertyAsValue (ids::addressPattern, undo));
    ipField.value.referTo (output.getPropertyAsValue (ids::ipAddress, undo));
    portBox.value.referTo (output.getPropertyAsValue (ids::sendPort, undo));
    destinationTypeBox.getSelectedIdAsValue().referTo (output.getPropertyAsValue (ids::oscOutputType, undo));
    ignoreValueButton.getToggleStateValue().referTo (output.getPropertyAsValue (ids::ignoreReceivedValue, undo));
    valueTypeButton.getToggleStateValue().referTo (output.getPropertyAsValue (ids::sendValueType, undo));

    // Showing the stored destination is no choice: nothing is written. An output without
    // one shows none (not the destination of the output shown before).
    const auto stored = output[ids::oscDestination].toString();
    // There are three outcomes: no stored id gives an empty text, an id found in the list gives
    // that destination's current name, and an id no longer there gives the "Missing" text while
    // the stored id stays as it is.
    juce::String text;
    if (stored.isNotEmpty())
    {
        text = "Missing OSC Destination";
        for (const auto& destination : destinationList())
            if (destination[dids::uniqueId].toString() == stored)
                text = destination[dids::name].toString();
    }
    // With the old items gone, setText cannot match one of them and select it; the text stands
    // alone with no item selected.
    destinationChooser.clear (juce::dontSendNotification);
    destinationChooser.setText (text, juce::dontSendNotification);

    // Called directly because the form's size may not have changed, while the new output's type
    // may need other controls visible.
    resized();
}

void OSCOutputComponent::destinationChosen()
{
    const int index = destinationChooser.getSelectedItemIndex();
    const auto list = destinationList();

    // An index of -1, meaning no item is selected, fails the range check and writes nothing.
    // Storing the id rather than the name keeps the link when a destination is renamed.
    if (output.isValid() && juce::isPositiveAndBelow (index, list.getNumChildren()))
        output.setProperty (ids::oscDestination, list.getChild (index)[dids::uniqueId].toString(), nullptr);
}

void OSCOutputComponent::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property)
{
    // A tree listener also hears of changes in nested trees. Trees compare by identity, so only
    // the output's own properties get past this.
    if (t != output)
        return;

    if (property == ids::addressPattern)
        addressField.setText (output[property].toString(), juce::dontSendNotification);
    else if (property == ids::oscOutputType)
        resized();
}

void OSCOutputComponent::resized()
{
    const int W = getWidth();
    const int k = varToInt (output[ids::oscOutputType], 1);

    addressLabel.setBounds (0, 10, 100, 20);
    addressField.setBounds (110, 10, 220, 20);
    destinationTypeLabel.setBounds (0, 40, 100, 20);
    destinationTypeBox.setBounds (110, 40, 150, 20);

    // Both groups use the row at y = 70, so they must not be visible together. Type 1 shows the
    // address and port, type 2 the chooser and its edit button, and any other value neither.
    for (auto* c : std::initializer_list<juce::Component*> { &ipLabel, &ipField, &portLabel, &portBox })
        c->setVisible (k == 1);
    for (auto* c : std::initializer_list<juce::Component*> { &destinationLabel, &destinationChooser, &editButton })
        c->setVisible (k == 2);

    ipLabel.setBounds (0, 70, 100, 20);
    ipField.setBounds (110, 70, 150, 20);
    portLabel.setBounds (0, 100, 100, 20);
    portBox.setBounds (110, 100, 50, 20);

    destinationLabel.setBounds (0, 70, 100, 20);
    destinationChooser.setBounds (110, 70, 150, 20);
    editButton.setBounds (270, 70, 13, 20);

    // Keeps a 10 pixel gap to the right edge: in a form 400 wide it spans x = 310 to 390.
    ignoreValueButton.setBounds (W - 90, 100, 80, 20);
    valueTypeButton.setBounds (270, 40, 60, 20);
}
