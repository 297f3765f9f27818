#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>

/** The small light beside a send port that shows the node sending values from it: lit
    while values flow, then fading by half every 100 ms until dark. Owned by the node's
    SceneNodeUIElement, a child of the scene canvas. Message thread (the level itself is
    atomic).
*/
class InputIndicatorComponent : public juce::Component,
                                private juce::Timer,
                                public juce::SettableTooltipClient
{
public:
    InputIndicatorComponent();

    /** Fully lit; any fade in progress stops. */
    void light();

    /** Starts (or restarts) the fade: the level halves every 100 ms, below 0.1 it is dark. */
    void startFading();

    float getLevel() const noexcept              { return level.load(); }
    bool isFading() const noexcept               { return isTimerRunning(); }

    void paint (juce::Graphics&) override;

    /** One fade step (the timer's callback). */
    void timerCallback() override;

    static constexpr int fadeIntervalMs = 100;

private:
    std::atomic<float> level { 0.0f };
    const float fadeFactor = 0.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputIndicatorComponent)
};
