#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"

#include <array>

/** "Buttons" of the Wave ring's inspector: the ring seen from above with its buttons A,
    B and C, each lit in the accent colour while held. Colours follow the theme. */
class GenkiWaveButtonsPanel : public InspectorPanelComponent
{
public:
    GenkiWaveButtonsPanel();
    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override   { return 150; }
    void lookAndFeelChanged() override;

    /** The drawing box of the ring for a body area (empty when the body is 40 px wide or less). */
    static juce::Rectangle<int> ringBox (juce::Rectangle<int> body);

    std::array<bool, 3> pressed {};
    juce::Colour accent, body, button, letter;
};

/** "Tap": twenty nested squares, those below the level solid; a tap raises the level to
    the square root of its signal, which then decays (x0.8 every 41 ms, 0 below 0.01). */
class GenkiWaveTapPanel : public InspectorPanelComponent,
                          public juce::Timer
{
public:
    GenkiWaveTapPanel();
    ~GenkiWaveTapPanel() override;

    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override   { return 186; }
    void timerCallback() override;

    /** A "TapSignal" value: raises the level to its square root when that is higher. */
    void tap (float signal);

    float level = 0.0f;
};
