#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/DeviceComponent.h"

class Microbit;

/** The micro:bit's tile: connection state (a click on a connected micro:bit disconnects
    it by the user's wish; otherwise it connects, and a pop-up click offers the chooser),
    full bars while its data stream has a rate, the first eight characters of the bound
    micro:bit's identifier and the current pointing direction. Message thread only.
*/
class MicrobitComponent : public DeviceComponent,
                          public juce::Timer,
                          public DeviceInputMessageThreadReceiver
{
public:
    explicit MicrobitComponent (Microbit& microbit);
    ~MicrobitComponent() override;

    InspectorComponent* createInspector() override;
    void deviceTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    float getIconScale() override                        { return 0.75f; }
    void layOutContent (juce::Rectangle<int>& area) override;
    void timerCallback() override;

    void movementValueReceived (const juce::Identifier&, float) override {}
    void eventReceived (const juce::Identifier&, float) override {}
    void qualifierUpdate (const juce::Identifier&, int) override {}
    void qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex) override;

    /** The click on the connection-state button, with the modifiers of its press. */
    void connectionButtonClicked (const juce::ModifierKeys& mods);

    Microbit& microbit;
    BoldLabel identifierLabel, directionLabel;

private:
    void showIdentifier (const juce::String& id);

    PressModifiers pressModifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicrobitComponent)
};
