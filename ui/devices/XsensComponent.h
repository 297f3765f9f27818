#pragma once

#include "ui/toolkit/DeviceComponent.h"

class XsensController;

/** The Xsens suit's tile. A click on the connection-state button runs the suit's
    connect action (searching, a 3000-ms time-out, listening on the data port and the
    "SimpleConnecting" request); the signal bars show the packet rate of the suit's
    first connection stream over 50 packets per second, at most full, read every
    500 ms. Message thread only; the suit outlives its tile.
*/
class XsensComponent : public DeviceComponent,
                       public juce::Timer
{
public:
    static constexpr float fullRate = 50.0f;

    explicit XsensComponent (XsensController& suit);
    ~XsensComponent() override;

    InspectorComponent* createInspector() override;
    float getIconScale() override                          { return 0.7f; }
    void timerCallback() override;

    /** The bars for a packet rate: rate / 50 within [0, 1]. */
    static float strengthForRate (float packetsPerSecond) noexcept;

    XsensController& suit;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XsensComponent)
};
