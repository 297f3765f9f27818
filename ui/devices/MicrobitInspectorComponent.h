#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/devices/ConnectionWindowSlot.h"
#include "ui/devices/MicrobitPanelComponent.h"
#include "ui/devices/widgets/DrumHitPanelComponent.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InspectorComponent.h"
#include "ui/toolkit/Labels.h"

class Microbit;

/** The micro:bit's inspector: name, mute, the model chooser ("MicrobitModel") and the
    "Connection Info" button in the header; the board picture, the orientation panel
    (its set-forwards button makes the current compass bearing forwards) and the drum
    hits. Message thread only.
*/
class MicrobitInspectorComponent : public InspectorComponent,
                                   public DeviceInputMessageThreadReceiver
{
public:
    explicit MicrobitInspectorComponent (Microbit& microbit);
    ~MicrobitInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;
    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier& inputId, float value) override;
    void qualifierUpdate (const juce::Identifier&, int) override {}

    void openConnectionWindow();

    Microbit& microbit;
    IconButton connectionInfoButton { "wifi_tethering_24px", ButtonStyleSecondary, 0.6f };
    std::shared_ptr<MicrobitPanelComponent> microbitPanel;
    std::shared_ptr<OrientationPanelComponent> orientationPanel;
    std::shared_ptr<DrumHitPanelComponent> drumHitPanel;
    juce::ComboBox modelChooser;
    RegularLabel modelLabel;
    ConnectionWindowSlot connectionWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicrobitInspectorComponent)
};
