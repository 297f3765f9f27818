#pragma once

#include "ui/devices/posture/PosturePanelComponent.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InspectorComponent.h"

class IMUMocap;

/** The IMU motion-capture inspector: name, mute, the "Connection Info" button (a
    square at the right of the header, opening the device's connection statistics in a
    modal window of the DialogWindowManager) and the "Upper Body Posture" panel.
    Message thread only. */
class IMUMocapInspectorComponent : public InspectorComponent
{
public:
    explicit IMUMocapInspectorComponent (IMUMocap& mocap);

    void layOutHeader (juce::Rectangle<int> area) override;

    /** The button's click: opens the statistics window; returns it. */
    juce::Component* openConnectionWindow();

    IMUMocap& mocap;
    IconButton connectionInfoButton { "wifi_tethering_24px", ButtonStyleSecondary, 0.6f };
    std::shared_ptr<PosturePanelComponent> posturePanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IMUMocapInspectorComponent)
};
