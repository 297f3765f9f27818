#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A device tile's battery: the battery icon filled to `level` (red below a quarter), full
    with a bolt while charging. Owners write the members, then call updateTooltip() and
    repaint(). */
class BatteryMeterComponent : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    BatteryMeterComponent();

    /** "Charging..." while charging, else the level in percent with one decimal. */
    void updateTooltip();

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The area the charge fills, for a meter of the given size. */
    static juce::Rectangle<float> getFillArea (float width, float height);

    std::function<void (const juce::MouseEvent&)> onPopupClick;
    float level = 0.0f;
    float minutesRemaining = -1.0f;
    bool isCharging = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatteryMeterComponent)
};

/** A device's connection state (0 not connected, 1 network, 2 USB, 3 searching, 4 other)
    as a coloured disc with an icon; while searching a radar turns, 10 degrees every 50 ms,
    resuming where the last search left off. The owner binds `state`. */
class ConnectionStateButton : public juce::Button,
                              private juce::Timer,
                              private juce::Value::Listener
{
public:
    ConnectionStateButton();
    ~ConnectionStateButton() override;

    juce::Value state;
    float angle = 0.0f;

    bool isSearchAnimationRunning() const noexcept   { return isTimerRunning(); }

    /** One step of the search animation (what the timer does). */
    void timerCallback() override;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void valueChanged (juce::Value&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionStateButton)
};

/** A connection's strength as a dot and two waves: the dot lights above 0, the inner wave
    from 0.45, the outer from 0.9. */
class SignalStrengthComponent : public juce::Component,
                                public juce::SettableTooltipClient
{
public:
    SignalStrengthComponent();

    /** Stores the strength, updates the tooltip and repaints; nothing when it is unchanged. */
    void setSignalStrength (float newStrength);

    void paint (juce::Graphics&) override;

    float strength = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalStrengthComponent)
};

/** The instrument editors' rotary dial: value box below, fill in the accent (or green). */
class RotaryDial : public juce::Slider
{
public:
    RotaryDial();

    void lookAndFeelChanged() override;

    bool greenFill = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotaryDial)
};
