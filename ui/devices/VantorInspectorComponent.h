#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/devices/ConnectionWindowSlot.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InspectorComponent.h"

class VantorDevice;

/** A bare sensor module's inspector: name, mute, "Strobe" (the module's LED strobes),
    the "Connection Info" button and the orientation panel with its set-forwards
    button, fed with pitch, roll and yaw through the receiver's 41-ms hand-over.
    Commands reach the module only while it is connected. Message thread only.
*/
class VantorInspectorComponent : public InspectorComponent,
                                 public DeviceInputMessageThreadReceiver
{
public:
    explicit VantorInspectorComponent (VantorDevice& module);
    ~VantorInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;
    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier&, float) override {}
    void qualifierUpdate (const juce::Identifier&, int) override {}

    /** The connection-info button's click. */
    void openConnectionWindow();

    VantorDevice& module;
    std::shared_ptr<OrientationPanelComponent> orientationPanel;
    IconButton connectionInfoButton { "wifi_tethering_24px", ButtonStyleSecondary, 0.6f };
    juce::TextButton strobeButton;
    ConnectionWindowSlot connectionWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorInspectorComponent)
};
