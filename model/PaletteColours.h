#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colour scheme's fixed palette: 20 hues (0 to 19) in ten shades each (50, 100,
    200 ... 900). Shade 300 is a palette's base colour. The engine takes new label
    colours from it and project upgrades map old colours onto it; the interface draws
    with it. The table is built before any thread starts and never changes, so every
    function here may be called from any thread.
*/

/** The shade of a palette; white when the palette or the shade is not in the table. */
juce::Colour getPaletteColour (int palette, int shade);

/** Shade 300 of a palette; red (FFFF0000) when the palette is not in the table. */
juce::Colour getPaletteBaseColour (int palette);

/** The base colour of the palette whose hue is nearest to the colour's hue (Colour::getHue,
    grey and black counting as 0, alpha ignored; plain difference without wrap-around;
    the lower palette wins a tie). Opaque white gives palette 0. */
juce::Colour findNearestPaletteColour (juce::Colour colour);

/** The same for a colour stored as ARGB (project files keep colours as hex text). */
inline juce::Colour findNearestPaletteColour (juce::uint32 argb)   { return findNearestPaletteColour (juce::Colour (argb)); }

/** The number of palettes and the shades each has, lightest first. */
constexpr int numPalettes = 20;
constexpr int paletteShades[] = { 50, 100, 200, 300, 400, 500, 600, 700, 800, 900 };
