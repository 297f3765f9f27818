#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/toolkit/InspectorComponent.h"
#include "ui/toolkit/NumberBoxes.h"

class OSCInterface;
class OSCInterfaceInputPanel;
class OSCInputDetailsPanel;
class OSCInterfaceMovementPanel;
class OSCInterfaceQualifierPanel;
class OSCInterfaceEventPanel;
class OSCInterfaceQualifierSetPanel;

/** The inspector of an OSC interface: its name, mute switch, "+ input" and the receive
    port in the header; the panels "Inputs" (the device's inputs, to pick or delete) and
    "Input" (the picked input's editor), then one live display for the picked input's
    type: "Movement", "Qualifier", "Event" or "Qualifer Set".

    Live values arrive through the receiver's 41 ms hand-over, keyed on the picked
    input's "Identifier"; values of other inputs are dropped. After every rebuild of the
    device's inputs ("DeviceInputsUpdated" on its node) the inspector subscribes again,
    since input indices change. Message thread only.
*/
class OSCInterfaceInspectorComponent : public InspectorComponent,
                                       public juce::ValueTree::Listener,
                                       public DeviceInputMessageThreadReceiver
{
public:
    explicit OSCInterfaceInspectorComponent (OSCInterface& device);
    ~OSCInterfaceInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;
    bool shouldShowPanel (std::shared_ptr<InspectorPanelComponent> panel) override;

    //==============================================================================
    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier& inputId, float value) override;
    void qualifierUpdate (const juce::Identifier& inputId, int state) override;
    void qualifierSetValueReceived (const juce::Identifier& inputId, int index) override;
    void listenersWereReset() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    //==============================================================================
    /** The "+ input" action: a new input with every default, then a rebuild. */
    void addInput();

    /** The inputs panel's selection: shows `inputTree` in the editor and the live
        display of its type, with a fresh movement history. */
    void inputSelected (const juce::ValueTree& inputTree);

    /** The port field accepts 1 to 65535: a socket binds only 16 bits of a port. */
    static constexpr int minimumPort = 1, maximumPort = 65535;

    OSCInterface& device;
    juce::ValueTree deviceTree;
    juce::TextButton addInputButton;
    std::shared_ptr<OSCInterfaceInputPanel> inputsPanel;
    std::shared_ptr<OSCInputDetailsPanel> detailsPanel;
    std::shared_ptr<OSCInterfaceMovementPanel> movementPanel;
    std::shared_ptr<OSCInterfaceQualifierPanel> qualifierPanel;
    std::shared_ptr<OSCInterfaceEventPanel> eventPanel;
    std::shared_ptr<OSCInterfaceQualifierSetPanel> qualifierSetPanel;
    RegularLabel portLabel;
    IntegerNumberBox portBox;
    juce::Identifier selectedInputId;

private:
    /** Subscribes to the device input of every "OSCINPUT" node (for a qualifier set, its
        set input; its items are not needed here). */
    void listenToAllOscInputs();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCInterfaceInspectorComponent)
};
