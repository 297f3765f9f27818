#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A developer's view of the colour scheme: every palette in its ten shades, one row
    each, on the theme's panel background. Shown by the "Show Style Guide" command.
*/
class StyleGuideComponent : public juce::Component
{
public:
    StyleGuideComponent();
    ~StyleGuideComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleGuideComponent)
};
