/*
 * Builds two constant arrays once, during static initialisation, and hands out references to them,
 * so callers share one copy. Because both are filled at run time, another file's static
 * initialiser must not read them: it could run first.
 */
#include "ui/toolkit/MicrobitTables.h"

namespace
{
    juce::Array<juce::Colour> makeColours()
    {
        juce::Array<juce::Colour> colours;
        for (auto argb : { 0xFFCC06C4u, 0xFF7C01E9u, 0xFF0561EEu, 0xFF08AE35u, 0xFFEFF106u, 0xFFDA710Cu, 0xFFE30404u })
            colours.add (juce::Colour (argb));
        return colours;
    }

    juce::Array<juce::Rectangle<float>> makePadRectangles()
    {
        juce::Array<juce::Rectangle<float>> pads;
        // Reserves memory only. The list ends with 3 + 1 + 18 + 1 = 23 entries, and their order
        // gives an index its meaning.
        pads.ensureStorageAllocated (40);

        // The three large round pads.
        for (auto x : { 20.0f, 109.0f, 210.0f })
            pads.add ({ x, 283.0f, 35.0f, 35.0f });

        // The edge connector's strips; the outermost two are wider.
        pads.add ({ 0.0f, 315.0f, 10.9f, 42.0f });
        // The jump from 93.06 to 151 leaves room for the round pad spanning 109 to 144.
        for (auto x : { 61.0f, 71.69f, 82.37f, 93.06f, 151.0f, 161.79f, 172.38f, 183.28f, 194.02f,
                        251.03f, 261.83f, 272.61f, 283.32f, 294.15f, 352.08f, 362.84f, 373.51f, 384.08f })
            pads.add ({ x, 315.0f, 8.0f, 42.0f });
        pads.add ({ 441.0f, 315.0f, 11.1f, 42.0f });

        return pads;
    }

    const juce::Array<juce::Colour> colourTable = makeColours();
    const juce::Array<juce::Rectangle<float>> padTable = makePadRectangles();
}

const juce::Array<juce::Colour>& MicrobitTables::getColours()
{
    return colourTable;
}

const juce::Array<juce::Rectangle<float>>& MicrobitTables::getPadRectangles()
{
    return padTable;
}
