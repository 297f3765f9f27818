/*
 * Draws a plain 600 by 300 panel whose one centred italic line names a preset and counts its
 * scenes and devices, read from the tree at each paint because nothing here listens for changes.
 */
#include "ui/main/StandIns.h"

#include "model/PresetIds.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    void drawCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
    {
        g.setColour (getThemeColour (36, 28));
        g.setFont (juce::Font (14.0f, juce::Font::italic));
        g.drawText (text, area, juce::Justification::centred, true);
    }

    const juce::Identifier sceneType { "SCENE" };
    const juce::Identifier description { "Description" };
    const juce::Identifier title { "Title" };
}

//==============================================================================
PresetBuilderStandInComponent::PresetBuilderStandInComponent (const juce::ValueTree& p)
    : preset (p)
{
    setSize (600, 300);
}

void PresetBuilderStandInComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 31));
    // A missing list comes back as an invalid tree, which has 0 children, so a preset without one
    // still paints with a count of 0.
    const auto scenes = preset.getChildWithName (PresetIds::SCENELIST).getNumChildren();
    const auto devices = preset.getChildWithName (PresetIds::DEVICELIST).getNumChildren();
    drawCaption (g, getLocalBounds(), preset[PresetIds::name].toString() + ": " + juce::String (scenes) + " scene(s), "
                                      + juce::String (devices) + " device(s)");
}
