#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"

/** "Branch Brighnesses": one vertical slider per LED branch of the garment, slider k
    bound to the device tree's "Brightness<k>" (0 to 1). Moving a slider writes the tree,
    which the garment follows; a change made elsewhere moves the slider. Message thread.
*/
class BranchBrightnessPanelComponent : public InspectorPanelComponent
{
public:
    static constexpr int numBranches = 8;

    explicit BranchBrightnessPanelComponent (juce::ValueTree deviceTree);

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override                       { return 30 * sliders.size(); }

    juce::ValueTree deviceTree;
    juce::OwnedArray<juce::Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BranchBrightnessPanelComponent)
};
