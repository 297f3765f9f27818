#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/devices/DeviceInspectorBindings.h"
#include "ui/toolkit/DeviceComponent.h"

class GenkiWave;

/** The tile of a Wave ring: its pointing direction, battery, data rate (packets per
    second / 100 on the signal bars, once a second) and connect / disconnect from the
    connection button ("Open connection window" on a popup click). A click opens the
    ring's inspector. Made through the tile-maker table; the ring outlives it. Message
    thread only. */
class GenkiWaveComponent : public DeviceComponent,
                           public DeviceInputMessageThreadReceiver,
                           public juce::Timer,
                           public Device::StatusListener
{
public:
    explicit GenkiWaveComponent (GenkiWave& wave);
    ~GenkiWaveComponent() override;

    InspectorComponent* createInspector() override;
    float getIconScale() override   { return 0.7f; }
    void layOutContent (juce::Rectangle<int>& footer) override;

    void movementValueReceived (const juce::Identifier&, float) override {}
    void eventReceived (const juce::Identifier&, float) override {}
    void qualifierUpdate (const juce::Identifier&, int) override {}
    void qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex) override;

    void deviceStatusChanged (int deviceUniqueId, const juce::Identifier& status, const juce::var& value) override;

    /** Once a second: the data stream's rate on the signal bars. */
    void timerCallback() override;

    /** The connection button's click, with the modifier keys of its press. The menu of
        a popup click does not hold the message loop; an answer that comes after the tile
        went does nothing. */
    void connectionButtonClicked (const juce::ModifierKeys& mods);

    BoldLabel directionLabel;

private:
    GenkiWave& wave;

    // The button's click comes at release, when Linux has cleared the button flags:
    // whether it was a right-click is read from its press.
    PressModifiers pressModifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenkiWaveComponent)
};
