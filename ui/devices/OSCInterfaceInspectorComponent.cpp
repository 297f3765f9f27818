/*
 * Assembles the OSC interface's inspector and connects its parts. A pick in the inputs panel
 * arrives at inputSelected, which records the identifier, hands the node to the details and
 * qualifier set panels and lays out again. Live values arrive for every input listened to, but the
 * handlers pass on only those matching the recorded identifier. shouldShowPanel picks the live
 * panel from the selected node's type, so changes to that type, the selection or the tree's
 * children trigger a new layout.
 */
#include "ui/devices/OSCInterfaceInspectorComponent.h"

#include "devices/OSCInterface.h"
#include "ui/devices/OSCInputDetailsPanel.h"
#include "ui/devices/OSCInterfaceInputPanel.h"
#include "ui/devices/OSCInterfaceLivePanels.h"

namespace ids = OscInterfaceIds;

OSCInterfaceInspectorComponent::OSCInterfaceInspectorComponent (OSCInterface& d)
    : InspectorComponent (d.getIconName()),
      DeviceInputMessageThreadReceiver (d),
      device (d),
      deviceTree (d.getValueTree())
{
    inputsPanel = addPanel<OSCInterfaceInputPanel> (deviceTree);
    detailsPanel = addPanel<OSCInputDetailsPanel>();
    movementPanel = addPanel<OSCInterfaceMovementPanel>();
    qualifierPanel = addPanel<OSCInterfaceQualifierPanel>();
    eventPanel = addPanel<OSCInterfaceEventPanel>();
    qualifierSetPanel = addPanel<OSCInterfaceQualifierSetPanel>();

    inputsPanel->onInputSelected = [this] (const juce::ValueTree& tree) { inputSelected (tree); };

    titleBox.getTextValue().referTo (deviceTree.getPropertyAsValue (DeviceIds::userDeviceName, nullptr));
    titleBox.setTooltip ("Device Name");

    powerButton.getToggleStateValue().referTo (deviceTree.getPropertyAsValue (DeviceIds::mute, nullptr));
    addAndMakeVisible (powerButton);
    showPowerButton = true;

    addInputButton.getProperties().set (styleProperty, ButtonStyleSecondary);
    addInputButton.setButtonText ("+ input");
    addAndMakeVisible (addInputButton);
    addInputButton.onClick = [this] { addInput(); };

    portBox.minimum = minimumPort;
    portBox.maximum = maximumPort;
    portBox.value.referTo (deviceTree.getPropertyAsValue (ids::receivePort, nullptr));
    addAndMakeVisible (portBox);

    portLabel.setText ("Port:", juce::dontSendNotification);
    portLabel.setJustificationType (juce::Justification::right);
    addAndMakeVisible (portLabel);

    // Registered after the panels exist, because the tree callbacks use them.
    deviceTree.addListener (this);
    listenToAllOscInputs();
    startReplayTimer (41);
}

OSCInterfaceInspectorComponent::~OSCInterfaceInspectorComponent()
{
    deviceTree.removeListener (this);
}

//==============================================================================
void OSCInterfaceInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    // A header area 200 wide gives 55 to the button, 50 to the port box, 3 to the gap and 60 to
    // the label, leaving 32 unused in the middle. When space runs out, the label shrinks first.
    addInputButton.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 55)));
    portBox.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 50)));
    area.removeFromRight (juce::jmin (area.getWidth(), 3));
    portLabel.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 60)));
}

bool OSCInterfaceInspectorComponent::shouldShowPanel (std::shared_ptr<InspectorPanelComponent> panel)
{
    if (panel == inputsPanel || panel == detailsPanel)
        return true;

    // An input deleted meanwhile has no live display any more.
    const auto& selected = inputsPanel->selectedInput;
    // A removed node stays valid while something still refers to it, so validity alone does not
    // prove it is in use. isAChildOf accepts any depth, which matters because inputs sit below the
    // set node and not directly under the device.
    if (! selected.isValid() || ! selected.isAChildOf (deviceTree))
        return false;

    // At most one live panel matches; an unknown type shows none.
    switch ((int) selected[ids::inputType])
    {
        case OSCInput::movement:     return panel == movementPanel;
        case OSCInput::qualifier:    return panel == qualifierPanel;
        case OSCInput::event:        return panel == eventPanel;
        case OSCInput::qualifierSet: return panel == qualifierSetPanel;
        default:                     return false;
    }
}

//==============================================================================
void OSCInterfaceInspectorComponent::addInput()
{
    device.addNewInput();   // the list follows through "DeviceInputsUpdated"
}

void OSCInterfaceInspectorComponent::inputSelected (const juce::ValueTree& inputTree)
{
    const auto text = inputTree[ids::identifier].toString();
    // An Identifier must not be built from an empty string. The default one is invalid and matches
    // nothing, since the handlers below test isValid before comparing.
    selectedInputId = text.isNotEmpty() ? juce::Identifier (text) : juce::Identifier();

    // Drops the curve of the previously selected input, which would otherwise run on into the new
    // one's.
    movementPanel->clearHistory();
    detailsPanel->setInputState (inputTree);
    qualifierSetPanel->setInputTree (inputTree);

    // The new input may have another type and so need a different live panel.
    resized();
}

void OSCInterfaceInspectorComponent::listenToAllOscInputs()
{
    // Inputs are grandchildren of the device node, hence two loops. Nodes without an identifier
    // are skipped.
    for (const auto& child : deviceTree)
        for (const auto& input : child)
        {
            const auto text = input[ids::identifier].toString();
            if (text.isNotEmpty())
                listenToInput (juce::Identifier (text));
        }
}

//==============================================================================
void OSCInterfaceInspectorComponent::movementValueReceived (const juce::Identifier& inputId, float value)
{
    // All inputs are listened to, so that changing the selection needs no new registration; values
    // of the others are dropped here.
    if (inputId.isValid() && inputId == selectedInputId)
        movementPanel->history.append (value);
}

void OSCInterfaceInspectorComponent::eventReceived (const juce::Identifier& inputId, float value)
{
    // Holds a single value: a second event before the panel takes the first replaces it.
    if (inputId.isValid() && inputId == selectedInputId)
        eventPanel->pendingEventValue = value;
}

void OSCInterfaceInspectorComponent::qualifierUpdate (const juce::Identifier& inputId, int state)
{
    if (! inputId.isValid() || inputId != selectedInputId)
        return;

    const bool on = state != 0;
    // Repeated updates with the same state cause no repaint; any nonzero state counts as on.
    if (qualifierPanel->state != on)
    {
        qualifierPanel->state = on;
        qualifierPanel->repaint();
    }
}

void OSCInterfaceInspectorComponent::qualifierSetValueReceived (const juce::Identifier& inputId, int index)
{
    if (inputId.isValid() && inputId == selectedInputId)
        qualifierSetPanel->setSelectedItem (index);
}

void OSCInterfaceInspectorComponent::listenersWereReset()
{
    // A reset discards the registrations, so they are made again from the tree as it stands now,
    // which takes in inputs added since.
    listenToAllOscInputs();
}

//==============================================================================
void OSCInterfaceInspectorComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener on the device node also hears its nested input nodes, so the node type tells an
    // input's change from the device's own.
    if (tree.hasType (ids::OSCINPUT) && property == ids::inputType)
        resized();
    else if (tree.hasType (DeviceIds::DEVICE) && property == ids::deviceInputsUpdated)
        requestResetOfListeners();
}

void OSCInterfaceInspectorComponent::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    // Any removal below the device node empties the details fields, whichever node went. The
    // invalid tree also releases their bindings to the old node.
    detailsPanel->setInputState ({});
    resized();   // a deleted input's live display goes with it
}
