#pragma once

#include "ui/toolkit/DeviceComponent.h"

class IMUMocap;

/** The IMU motion-capture tile: neither connection state nor battery; the signal bars
    are full while the last datagram is less than 300 ms old, checked every 100 ms on
    DevicePanelClock. Message thread only; the device outlives its tile.
*/
class IMUMocapComponent : public DeviceComponent,
                          public juce::Timer
{
public:
    static constexpr juce::int64 freshDataMs = 300;

    explicit IMUMocapComponent (IMUMocap& mocap);
    ~IMUMocapComponent() override;

    InspectorComponent* createInspector() override;
    float getIconScale() override                          { return 0.6f; }
    void timerCallback() override;

    IMUMocap& mocap;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IMUMocapComponent)
};
