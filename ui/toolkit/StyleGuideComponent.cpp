#include "ui/toolkit/StyleGuideComponent.h"

#include "ui/toolkit/ThemeColours.h"

StyleGuideComponent::StyleGuideComponent()
{
    // 20 rows of 30 pixels with 10-pixel gaps and a 20-pixel margin: 840 high, so the
    // last palette's row shows too.
    setSize (600, 840);
}

StyleGuideComponent::~StyleGuideComponent() = default;

void StyleGuideComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (27, 33));

    auto work = getLocalBounds().reduced (20);

    for (int palette = 0; palette < numPalettes; ++palette)
    {
        auto row = work.removeFromTop (juce::jmin (30, work.getHeight()));

        for (auto shade : paletteShades)
        {
            g.setColour (getPaletteColour (palette, shade));
            g.fillRect (row.removeFromLeft (juce::jmin (40, row.getWidth())));
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
        }

        work.removeFromTop (juce::jmin (10, work.getHeight()));
    }
}

void StyleGuideComponent::resized()
{
}
