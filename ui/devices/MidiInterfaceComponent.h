#pragma once

#include "ui/toolkit/DeviceComponent.h"

#include <functional>

class MidiInterface;

/** The devices-list tile of a MIDI interface: its signal bars are full while MIDI
    arrives and empty one second after the last message (checked every 250 ms on the
    wall clock, which tests replace). Message thread only. */
class MidiInterfaceComponent : public DeviceComponent,
                               public juce::Timer
{
public:
    explicit MidiInterfaceComponent (MidiInterface& device);
    ~MidiInterfaceComponent() override;

    InspectorComponent* createInspector() override;
    float getIconScale() override   { return 0.6f; }
    void timerCallback() override;

    static constexpr int intervalMs = 250;
    static constexpr juce::int64 activeForMs = 1000;

    /** Wall-clock milliseconds since 1970; juce::Time::currentTimeMillis by default. */
    std::function<juce::int64()> wallClock;

private:
    MidiInterface& midiInterface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInterfaceComponent)
};
