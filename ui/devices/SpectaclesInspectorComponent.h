#pragma once

#include "ui/toolkit/InspectorComponent.h"

class Spectacles;

/** The Spectacles glasses' inspector: only the device's name and mute switch; no panels.
    Message thread only. */
class SpectaclesInspectorComponent : public InspectorComponent
{
public:
    explicit SpectaclesInspectorComponent (Spectacles& glasses);

    void layOutHeader (juce::Rectangle<int>) override {}

    Spectacles& glasses;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectaclesInspectorComponent)
};
