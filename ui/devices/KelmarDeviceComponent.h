#pragma once

#include "ui/toolkit/DeviceComponent.h"

class KelmarDevice;

/** The Kelmar garment's tile: the board's connection state (a click searches the board
    again with the garment's ports), its signal strength (1 while the board's battery
    messages arrive, 0 once the garment's watchdog fired), read every 500 ms. No controls
    of its own. Message thread only; the garment outlives its tile.
*/
class KelmarDeviceComponent : public DeviceComponent,
                              public juce::Timer
{
public:
    explicit KelmarDeviceComponent (KelmarDevice& garment);
    ~KelmarDeviceComponent() override;

    InspectorComponent* createInspector() override;
    void timerCallback() override;

    KelmarDevice& garment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmarDeviceComponent)
};
