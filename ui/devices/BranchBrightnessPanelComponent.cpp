/*
 * Fills the panel body with vertical sliders placed left to right, whose values live in the device
 * tree and not in the panel.
 */
#include "ui/devices/BranchBrightnessPanelComponent.h"

BranchBrightnessPanelComponent::BranchBrightnessPanelComponent (juce::ValueTree tree)
    : InspectorPanelComponent ("Branch Brighnesses"),
      deviceTree (tree)
{
    for (int k = 1; k <= numBranches; ++k)
    {
        auto* slider = sliders.add (new juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox));
        slider->setRange (0.0, 1.0);
        slider->getValueObject().referTo (deviceTree.getPropertyAsValue ("Brightness" + juce::String (k), nullptr));
        slider->setTitle ("Branch " + juce::String (k) + " Brightness");
        addAndMakeVisible (slider);
    }
}

void BranchBrightnessPanelComponent::layOutContent (juce::Rectangle<int> body)
{
    for (auto* slider : sliders)
    {
        // A 20 px slider and a 10 px gap make the 30 px per slider of getPreferredWidth(); in a
        // narrower body the last sliders shrink, down to zero width.
        slider->setBounds (body.removeFromLeft (juce::jmin (body.getWidth(), 20)));
        body.removeFromLeft (juce::jmin (body.getWidth(), 10));
    }
}
