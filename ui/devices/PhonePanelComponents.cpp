/*
 * Paints numbered pads, bars and buttons by slicing a panel's body from the top down: the take
 * helpers cut a piece off the area and leave the remainder for the next step. The on/off and level
 * arrays are read afresh at each paint, so whoever writes them has to repaint the panel too. Array
 * indexes start at 0, the drawn numbers at 1.
 */
#include "ui/devices/PhonePanelComponents.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    juce::Colour activeColour()     { return getThemeColour (42); }
    juce::Colour inactiveColour()   { return getThemeColour (41, 37); }
    juce::Colour numberColour()     { return getThemeColour (20, 41); }

    // The size type follows the rectangle's own, so one helper serves both the int and the float
    // areas below. A request larger than what is left returns the remainder, possibly empty.
    template <typename R>
    R takeTop (R& area, decltype (area.getHeight()) n)     { return area.removeFromTop (juce::jmin (n, area.getHeight())); }

    template <typename R>
    R takeLeft (R& area, decltype (area.getWidth()) n)     { return area.removeFromLeft (juce::jmin (n, area.getWidth())); }

    void drawNumber (juce::Graphics& g, int number, juce::Rectangle<int> area)
    {
        g.setColour (numberColour());
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (juce::String (number), area, juce::Justification::centred, true);
    }
}

void PhonePadsPanelComponent::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    auto area = body.reduced (5);
    for (int r = 0; r < 3; ++r)
    {
        auto strip = takeTop (area, 55);
        for (int c = 0; c < 3; ++c)
        {
            const auto cell = takeLeft (strip, 55);
            // Row by row from the top left: row 1, column 2 is index 5 and shows a 6.
            const int index = r * 3 + c;
            g.setColour (pads[(size_t) index] ? activeColour() : inactiveColour());
            g.fillRect (cell);
            drawNumber (g, index + 1, cell);
            takeLeft (strip, 5);
        }
        takeTop (area, 5);
    }
}

void PhoneSlidersPanelComponent::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    auto area = body.reduced (5).toFloat();
    // Six rows of 0.15 and five gaps of 0.02 add up to the full height: 200 px gives 6 x 30 + 5 x
    // 4.
    const float rowHeight = 0.15f * area.getHeight(), gap = 0.02f * area.getHeight();

    // A value above 1 would draw past the track: the fill stays within the body.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (body);

    for (int i = 0; i < 6; ++i)
    {
        const auto row = takeTop (area, rowHeight);
        g.setColour (inactiveColour());
        g.fillRect (row);
        g.setColour (activeColour());
        // A negative value gives an empty fill; 0.5 on a 176-px row fills 88 px.
        g.fillRect (row.withWidth (juce::jmax (0.0f, row.getWidth() * values[(size_t) i])));
        drawNumber (g, i + 1, row.toNearestInt());
        if (i < 5)
            takeTop (area, gap);
    }
}

void PhoneButtonsPanelComponent::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    auto area = body.reduced (5);
    for (int i = 0; i < 4; ++i)
    {
        auto row = takeTop (area, 40);
        // Capped at 176 px, so a wider panel leaves the buttons at that width on the left.
        const auto button = row.withWidth (juce::jmin (row.getWidth(), 176));
        g.setColour (pressed[(size_t) i] ? activeColour() : inactiveColour());
        g.fillRect (button);
        drawNumber (g, i + 1, button);
        takeTop (area, 5);
    }
}
