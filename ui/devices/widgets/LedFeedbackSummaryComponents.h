#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Small summaries of an LED-colour device-feedback output, shown on mapping-output nodes:
    the colour as a swatch (or the gradient's two colours) and the target device's name.

    Made by a device for one output and a mapping output's "DEVICEFEEDBACKOUTPUT" tree;
    they read the tree at every paint and repaint only when their owner repaints them.
    The component property "always_black_text" (absent = false) keeps the name black in
    both themes. Message thread only.
*/
class LEDColourFeedbackSummaryComponent : public juce::Component
{
public:
    using ColourOf = std::function<juce::Colour (const juce::var&)>;

    /** `colourOf` turns an "OutputValue" into the swatch colour; without one the value is
        read as the plain colour form (hex ARGB text). */
    explicit LEDColourFeedbackSummaryComponent (juce::ValueTree& outputTree, ColourOf colourOf = {});

    void paint (juce::Graphics& g) override;

    juce::ValueTree outputTree;
    ColourOf colourOf;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LEDColourFeedbackSummaryComponent)
};

/** The gradient form: the two colours side by side, then the name. */
class LEDGradientFeedbackSummaryComponent : public juce::Component
{
public:
    explicit LEDGradientFeedbackSummaryComponent (const juce::ValueTree& outputTree);

    void paint (juce::Graphics& g) override;

    juce::ValueTree outputTree;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LEDGradientFeedbackSummaryComponent)
};

namespace LedFeedbackSummary
{
    /** The "UserDeviceName" of the device the tree's "DeviceUniqueId" names, from the
        device manager's list; empty when there is no such device (or no manager). */
    juce::String targetDeviceName (const juce::ValueTree& outputTree);

    /** Draws the name in the summaries' text style into `area`. */
    void drawName (juce::Graphics& g, const juce::Component& summary, const juce::String& name,
                   juce::Rectangle<int> area);
}
