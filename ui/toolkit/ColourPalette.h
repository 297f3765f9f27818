#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The colour chooser that context menus embed as a custom item ("Colour Selector"):
    the 20 palette base colours as swatches, six to a row. A click on a swatch records
    its colour in `selectedColour`, which the menu's owner reads when the menu returns.
    Message thread only.
*/
class ColourPalette : public juce::Component
{
public:
    /** One colour of the palette; hovering frames it in white. */
    class Swatch : public juce::Component
    {
    public:
        Swatch (juce::Colour colour, ColourPalette& owner);

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;

        const juce::Colour colour;
        bool hovered = false;

    private:
        ColourPalette& owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Swatch)
    };

    ColourPalette();
    ~ColourPalette() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Array<juce::Colour> colours;
    juce::OwnedArray<Swatch> swatches;
    int margin = 3;
    int spacing = 0;
    int swatchSize = 24;
    int columns = 6;

    /** The colour of the last swatch clicked; transparent black until then. */
    juce::Colour selectedColour { 0x00000000 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourPalette)
};
