#pragma once

#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

/** A bar with a round marker: horizontal (yaw) or vertical (pitch, value 1 at the top).
    The owner keeps `value` in 0..1 and repaints. */
class OrientationSlider : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    OrientationSlider() = default;

    void paint (juce::Graphics& g) override;

    float value = 0.0f;
    int vertical = 0;   // 0 horizontal, 1 vertical

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrientationSlider)
};

/** A dial open at the bottom with a marker: 0.5 straight up, 0 at -120 degrees, 1 at +120.
    NaN draws nothing. Repaints itself ten times a second. */
class RollSlider : public juce::Component,
                   public juce::Timer,
                   public juce::SettableTooltipClient
{
public:
    RollSlider();
    ~RollSlider() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    float value = 0.5f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RollSlider)
};

/** The "Orientation" panel of an inspector: yaw bar, pitch bar, roll dial, the pointing
    direction as text and, optionally, a set-forwards button.

    It holds no device: its owner feeds it (message thread) through setOrientation() and
    setDirection() and handles the set-forwards button's clicks. Message thread only.
*/
class OrientationPanelComponent : public InspectorPanelComponent
{
public:
    explicit OrientationPanelComponent (bool showSetForwardsButton);
    ~OrientationPanelComponent() override;

    /** Yaw and pitch are clamped to 0..1 (a NaN leaves the bar as it was), roll is shown
        as received; repaints. */
    void setOrientation (float yaw, float pitch, float roll);

    /** The direction name of that index (0 to 5: "Forwards" ... "Down"); other indexes
        leave the label as it is. */
    void setDirection (int directionIndex);

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override   { return 150; }

    /** A plain panel label: dim white in the dark theme, the panels' dark text grey in
        the light one. */
    class DimLabel : public PanelLabel
    {
    public:
        DimLabel();
        void lookAndFeelChanged() override;
    };

    const bool showSetForwards;
    OrientationSlider yawBar, pitchBar;
    RollSlider rollDial;
    IconButton setForwardsButton { "set-forwards", ButtonStylePrimary, 0.8f };
    DimLabel yawLabel, pitchLabel, rollLabel, directionLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrientationPanelComponent)
};
