#pragma once

#include "ui/toolkit/DeviceComponent.h"

class Spectacles;

/** The Spectacles glasses' tile: the connection-state button follows whether a
    WebSocket client is connected (it has no click action of its own); the signal bars
    are full while the last message is less than 500 ms old, checked every 100 ms on
    DevicePanelClock. Message thread only; the device outlives its tile.
*/
class SpectaclesComponent : public DeviceComponent,
                            public juce::Timer
{
public:
    static constexpr juce::int64 freshDataMs = 500;

    explicit SpectaclesComponent (Spectacles& glasses);
    ~SpectaclesComponent() override;

    InspectorComponent* createInspector() override;
    float getIconScale() override                          { return 0.6f; }
    void timerCallback() override;

    Spectacles& glasses;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectaclesComponent)
};
