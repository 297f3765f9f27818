/*
 * Keeps one set of four arrow drawables for list rows and draws the one that suits the theme and
 * row state. The integer overload of draw() finds the 8 x 8 square and passes it to the float one,
 * which does nothing if the set or the icon is missing.
 */
#include "ui/toolkit/ArrowIcons.h"

#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

JUCE_IMPLEMENT_SINGLETON (ArrowIcons)

ArrowIcons::ArrowIcons()
{
    static constexpr int colourIds[] = { 39, 20, 23, 21 };

    if (auto* cache = pexa::Icons::getInstance())
        for (size_t i = 0; i < icons.size(); ++i)
            icons[i] = cache->getIcon ("keyboard_arrow_right_24px", getThemeColour (colourIds[i]));
}

ArrowIcons::~ArrowIcons()
{
    clearSingletonInstance();
}

std::shared_ptr<juce::Drawable> ArrowIcons::get (int index) const
{
    return juce::isPositiveAndBelow (index, (int) icons.size()) ? icons[(size_t) index] : nullptr;
}

int ArrowIcons::indexFor (bool selected)
{
    // Must match the order of colourIds in the constructor: a selected row in the light theme
    // gives 2 + 1 = 3, colour 21.
    return (currentUITheme != 0 ? 2 : 0) + (selected ? 1 : 0);
}

void ArrowIcons::draw (juce::Graphics& g, juce::Rectangle<float> area, bool selected)
{
    if (auto* set = getInstance())
        if (auto icon = set->get (indexFor (selected)))
            icon->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

juce::Rectangle<int> ArrowIcons::squareFor (juce::Rectangle<int> area)
{
    const int w = juce::jmin (area.getWidth(), 8);
    // A box 100 wide puts the square at right - 8; one 5 wide gives right - 5 + (-3 / 2) = right -
    // 6, roughly centred over the box.
    return { area.getRight() - w + (w - 8) / 2, area.getY() + (area.getHeight() - 8) / 2, 8, 8 };
}

void ArrowIcons::draw (juce::Graphics& g, juce::Rectangle<int> area, bool selected)
{
    draw (g, squareFor (area).toFloat(), selected);
}
