#pragma once

#include "ui/toolkit/DeviceComponent.h"

class OSCInterface;

/** The devices-list tile of an OSC interface: the base's card (no connection state, no
    battery) with the "OSC" icon, repainted every 100 ms. Its inspector is
    OSCInterfaceInspectorComponent. Message thread only. */
class OSCInterfaceComponent : public DeviceComponent,
                              public juce::Timer
{
public:
    explicit OSCInterfaceComponent (OSCInterface& device);
    ~OSCInterfaceComponent() override;

    InspectorComponent* createInspector() override;
    float getIconScale() override   { return 0.7f; }
    void timerCallback() override   { repaint(); }

    static constexpr int intervalMs = 100;

private:
    OSCInterface& oscInterface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OSCInterfaceComponent)
};
