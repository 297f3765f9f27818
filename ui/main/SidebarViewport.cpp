/*
 * Draws a fading shadow over the top or bottom of the viewport while content is hidden there.
 * Scrolling and resizing both lead to updateShadowFlags(), which decides which shadows show and
 * when to repaint; paintOverChildren() then works out their depth from the current position.
 */
#include "ui/main/SidebarViewport.h"

juce::uint8 SidebarViewport::shadowAlpha (int hiddenPixels)
{
    // The alpha rises linearly to 0.4 at shadowDepth hidden pixels, so the darkest value the paint
    // code asks for is 0.4 * 255 = 102.
    const double a = (double) hiddenPixels / shadowDepth * 0.4;
    if (a <= 0.0)
        return 0;
    if (a >= 1.0)
        return 255;
    return (juce::uint8) juce::roundToInt (a * 255.0);
}

void SidebarViewport::updateShadowFlags()
{
    const int v = getViewPositionY();
    const int visible = getViewHeight();

    // Up to shadowDepth the top shadow changes with the scroll position, so it is repainted on
    // every call; further down only a flip of the flag matters.
    if (v <= shadowDepth || topShadowShown != (v > 0))
    {
        topShadowShown = v > 0;
        repaint();
    }

    auto* shown = getViewedComponent();
    const int content = shown != nullptr ? shown->getHeight() : 0;
    const bool bottom = shown != nullptr && v + visible < content && visible < content;
    if (bottom != bottomShadowShown)
    {
        bottomShadowShown = bottom;
        repaint();
    }
}

void SidebarViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    updateShadowFlags();
}

void SidebarViewport::componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized)
{
    updateShadowFlags();
    juce::Viewport::componentMovedOrResized (component, wasMoved, wasResized);
}

void SidebarViewport::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int v = getViewPositionY();
    int t = 0;

    if (topShadowShown)
    {
        const int d = juce::jmin (v, shadowDepth);
        t = juce::jmin (h, d);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (shadowAlpha (d)), 0.0f, 0.0f,
                                                 juce::Colours::transparentBlack, 0.0f, (float) t, false));
        g.fillRect (0, 0, w, t);
    }

    if (bottomShadowShown)
    {
        const int content = getViewedComponent() != nullptr ? getViewedComponent()->getHeight() : 0;
        const int d = juce::jmin (content - v - getViewHeight(), shadowDepth);
        // Takes at most the height the top shadow left, so the two do not overlap in a low
        // viewport.
        const int b = juce::jmin (h - t, d);
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, (float) (h - b),
                                                 juce::Colours::black.withAlpha (shadowAlpha (d)), 0.0f, (float) h, false));
        g.fillRect (0, h - b, w, b);
    }
}
