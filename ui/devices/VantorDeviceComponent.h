#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/DeviceComponent.h"

class VantorDevice;

/** A bare sensor module's tile: connection state (a click disconnects a connected or
    searching module, connects otherwise; a pop-up click offers the chooser), battery,
    the packet rate of the module's streams over 50 per second as signal bars, and at
    the bottom its pointing direction and the transport of its connection.
    Message thread only; the module outlives its tile.
*/
class VantorDeviceComponent : public DeviceComponent,
                              public Device::StatusListener,
                              public DeviceInputMessageThreadReceiver,
                              public juce::Timer
{
public:
    explicit VantorDeviceComponent (VantorDevice& module);
    ~VantorDeviceComponent() override;

    InspectorComponent* createInspector() override;
    void deviceTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    float getIconScale() override                        { return 0.5f; }
    void layOutContent (juce::Rectangle<int>& area) override;
    void timerCallback() override;

    void movementValueReceived (const juce::Identifier&, float) override {}
    void eventReceived (const juce::Identifier&, float) override {}
    void qualifierUpdate (const juce::Identifier&, int) override {}
    void qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex) override;
    void deviceStatusChanged (int deviceUniqueId, const juce::Identifier& status, const juce::var& value) override;

    /** The click on the connection-state button, with the modifiers of its press. */
    void connectionButtonClicked (const juce::ModifierKeys& mods);

    /** The label text of a stored "ConnectionType" (0 and 1 "Unknown"; unknown values
        "USB", as the module's own table has it). */
    static juce::String connectionTypeText (const juce::var& storedType);

    /** "Forwards" ... "Down" for 0 to 5, empty otherwise. */
    static juce::String directionName (int index);

    VantorDevice& module;
    BoldLabel directionLabel, connectionTypeLabel;

private:
    PressModifiers pressModifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorDeviceComponent)
};
