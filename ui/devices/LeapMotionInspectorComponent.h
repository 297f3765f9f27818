#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/devices/HandPositionPanel.h"
#include "ui/devices/LeapMotionFlexPanel.h"
#include "ui/devices/widgets/DrumHitPanelComponent.h"
#include "ui/devices/widgets/OrientationPanelComponent.h"
#include "ui/toolkit/InspectorComponent.h"
#include "ui/toolkit/Labels.h"

class LeapMotion;

/** The Leap Motion's inspector: name, mute and the hand chooser ("HandToUse") in the
    header; the Flex, Orientation, Hand Position, Drum Hits and Posture panels, fed through
    the receiver's 41-ms hand-over. Message thread only.
*/
class LeapMotionInspectorComponent : public InspectorComponent,
                                     public DeviceInputMessageThreadReceiver
{
public:
    explicit LeapMotionInspectorComponent (LeapMotion& leap);

    void layOutHeader (juce::Rectangle<int> area) override;
    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier& inputId, float value) override;
    void qualifierUpdate (const juce::Identifier&, int) override {}

    LeapMotion& leap;
    std::shared_ptr<OrientationPanelComponent> orientationPanel;
    std::shared_ptr<HandPositionPanel> handPositionPanel;
    std::shared_ptr<LeapMotionFlexPanel> flexPanel;
    std::shared_ptr<DrumHitPanelComponent> drumHitPanel;
    juce::ComboBox handChooser;
    PanelLabel handLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LeapMotionInspectorComponent)
};
