/*
 * Lays out one swatch per palette base colour in a grid and remembers the last one pressed. A
 * swatch writes its colour straight into its owner, so it must not outlive the palette, which owns
 * it through the swatches array. Nothing here closes the menu or reports the choice.
 */
#include "ui/toolkit/ColourPalette.h"

#include "model/PaletteColours.h"

ColourPalette::Swatch::Swatch (juce::Colour c, ColourPalette& o)
    : colour (c), owner (o)
{
}

void ColourPalette::Swatch::paint (juce::Graphics& g)
{
    g.setColour (colour);

    if (! hovered)
    {
        // Drawn one pixel smaller on each side, which leaves a gap between neighbours even with
        // spacing at 0; the hovered swatch fills its whole cell.
        g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (getWidth() - 2, 0),
                                (float) juce::jmax (getHeight() - 2, 0), 1.0f);
        return;
    }

    g.fillRoundedRectangle (getLocalBounds().toFloat(), 1.0f);
    g.setColour (juce::Colours::white);
    g.drawRect (getLocalBounds(), 1);
}

void ColourPalette::Swatch::mouseMove (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ColourPalette::Swatch::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ColourPalette::Swatch::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ColourPalette::Swatch::mouseDown (const juce::MouseEvent&)
{
    owner.selectedColour = colour;
}

//==============================================================================
ColourPalette::ColourPalette()
{
    for (int i = 0; i < numPalettes; ++i)
        colours.add (getPaletteBaseColour (i));

    for (auto c : colours)
        addAndMakeVisible (swatches.add (new Swatch (c, *this)));

    // Comes last because setSize() calls resized(), which can place only swatches that already
    // exist.
    setSize (150, 126);
}

ColourPalette::~ColourPalette() = default;

void ColourPalette::paint (juce::Graphics&)
{
}

void ColourPalette::resized()
{
    const int cell = swatchSize + spacing;
    // Swatch 7 falls in column 1 of row 1, so it lands at x = 3 + 24 = 27 and y = 24.
    for (int i = 0; i < swatches.size(); ++i)
        swatches[i]->setBounds (margin + cell * (i % columns), cell * (i / columns), swatchSize, swatchSize);
}
