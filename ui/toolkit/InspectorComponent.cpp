/*
 * Lays out an inspector page by cutting pieces off one header rectangle, then dealing the
 * remaining width to the panels in order. Every cut is clamped to what is left, so a page narrower
 * than its contents gets empty rectangles and never negative ones. The subclass receives the
 * header remainder through layOutHeader() before the panels are placed.
 */
#include "ui/toolkit/InspectorComponent.h"

#include "ui/toolkit/ThemeColours.h"

InspectorComponent::InspectorComponent (const juce::String& iconName)
    : icon (iconName, juce::Colours::black, juce::Colours::white)
{
    soloButton.getProperties().set (styleProperty, ButtonStyleSecondary);

    addAndMakeVisible (titleBox);
    icon.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (icon);
    powerButton.setClickingTogglesState (true);
    soloButton.setClickingTogglesState (true);
}

InspectorComponent::~InspectorComponent()
{
    // Panels shared elsewhere outlive the page: they must not keep it as their parent.
    for (auto& panel : panels)
        removeChildComponent (panel.get());
}

void InspectorComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int headerHeight = juce::jmin (H, 38);
    const int hr = juce::jmax (0, headerHeight - 12);
    auto row = juce::Rectangle<int> (8, 6, juce::jmax (0, W - 16), hr);

    // At full header height hr is 26, so the 22-pixel icon starts at y = 6 + 2 = 8.
    icon.setBounds (8, 6 + (hr - 22) / 2, juce::jmin (22, row.getWidth()), 22);
    row.removeFromLeft (juce::jmin (row.getWidth(), 22 + 8));

    titleBox.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 150)));
    row.removeFromLeft (juce::jmin (row.getWidth(), 3));

    if (showPowerButton)
    {
        // Cut from the right edge first; without a power button the solo button moves into this
        // place.
        powerButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), hr)));
        row.removeFromRight (juce::jmin (row.getWidth(), 4));
    }

    if (showSoloButton)
    {
        soloButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), hr)));
        row.removeFromRight (juce::jmin (row.getWidth(), 4));
    }

    layOutHeader (row);

    const int rowY = headerHeight + 16;
    const int rowHeight = juce::jmax (H - headerHeight - 24, 0);
    int x = 8;
    int available = juce::jmax (0, W - 16);

    for (auto& panel : panels)
    {
        if (! shouldShowPanel (panel))
        {
            panel->setVisible (false);
            continue;
        }

        // With W = 400 there are 384 pixels to share: a panel asking for 200 leaves 176 after its
        // gap, so a next one asking for 250 gets 176 and ends at 392.
        const int width = juce::jlimit (0, available, panel->getPreferredWidth());
        panel->setVisible (true);
        panel->setBounds (x, rowY, width, rowHeight);
        available -= width;
        const int gap = juce::jmin (8, available);
        x += width + gap;
        available -= gap;
    }
}
