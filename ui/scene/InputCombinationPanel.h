#pragma once

#include "ui/scene/InputCombinationComponent.h"
#include "ui/toolkit/InspectorPanelComponent.h"

/** The "Inputs" panel of an inspector: the device inputs of one "INPUTCOMBINATION" tree
    in a horizontally scrolling box that takes the kinds the owner allows. Mapping input
    pages allow all three; instrument pages choose their own and switch the box between
    trees with setInputCombination(). Message thread only.
*/
class InputCombinationPanel : public InspectorPanelComponent
{
public:
    /** The title is "Inputs (<name>)", or "Inputs" for an empty name. The box starts
        without a combination. */
    InputCombinationPanel (bool allowEvents, bool allowQualifiers, bool allowMovements, const juce::String& name = {});
    ~InputCombinationPanel() override;

    /** Shows another combination (an invalid tree is allowed). */
    void setInputCombination (juce::ValueTree combination);

    /** The box: owners hand it the device-input drags they receive (itemDropped). */
    InputCombinationComponent& getBox() noexcept      { return viewport.box; }
    InputCombinationViewport& getViewport() noexcept  { return viewport; }

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override                  { return 250; }

    const bool eventsAllowed, qualifiersAllowed, movementsAllowed;

private:
    InputCombinationViewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputCombinationPanel)
};
