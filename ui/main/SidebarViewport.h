#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The sidebar's scroll area: no scroll bars (the wheel and trackpad still scroll it);
    a soft shadow at the top edge once scrolled (darker up to 80 px of scrolling) and at
    the bottom edge while there is more below. Message thread.
*/
class SidebarViewport : public juce::Viewport
{
public:
    SidebarViewport() = default;

    void paintOverChildren (juce::Graphics&) override;
    void visibleAreaChanged (const juce::Rectangle<int>&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    /** The shadow alpha for d pixels of hidden content: d / 80 x 0.4, as a byte. */
    static juce::uint8 shadowAlpha (int hiddenPixels);

    static constexpr int shadowDepth = 80;

    bool topShadowShown = false;
    bool bottomShadowShown = false;

private:
    void updateShadowFlags();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarViewport)
};
