#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"

#include <array>

/** The phone inspector's mirrors of the Tremba app's pages: read-only, drawn from the
    state the inspector writes (then repaints). Message thread only. */

/** "Pads": a 3 x 3 grid of 55-px pads, numbered 1 to 9. */
class PhonePadsPanelComponent : public InspectorPanelComponent
{
public:
    PhonePadsPanelComponent() : InspectorPanelComponent ("Pads") {}
    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override   { return 186; }

    std::array<bool, 9> pads {};
};

/** "Sliders": six bars filled in proportion to their values (not clamped; the fill is
    kept within the panel's body). */
class PhoneSlidersPanelComponent : public InspectorPanelComponent
{
public:
    PhoneSlidersPanelComponent() : InspectorPanelComponent ("Sliders") {}
    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override   { return 186; }

    std::array<float, 6> values {};
};

/** "Buttons": four stacked 40-px buttons. */
class PhoneButtonsPanelComponent : public InspectorPanelComponent
{
public:
    PhoneButtonsPanelComponent() : InspectorPanelComponent ("Buttons") {}
    void paintContent (juce::Graphics& g, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override   { return 186; }

    std::array<bool, 4> pressed {};
};
