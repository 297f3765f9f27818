#pragma once

#include "ui/devices/BranchBrightnessPanelComponent.h"
#include "ui/toolkit/InspectorComponent.h"

class KelmarDevice;

/** The Kelmar garment's inspector: name, mute and the branch brightness panel.
    Message thread only. */
class KelmarInspectorComponent : public InspectorComponent
{
public:
    explicit KelmarInspectorComponent (KelmarDevice& garment);

    void layOutHeader (juce::Rectangle<int>) override {}

    KelmarDevice& garment;
    std::shared_ptr<BranchBrightnessPanelComponent> brightnessPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmarInspectorComponent)
};
