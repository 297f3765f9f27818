#include "ui/main/StandIns.h"

#include "model/Arrangement.h"
#include "model/ArrangementManager.h"
#include "model/PresetIds.h"
#include "model/UndoController.h"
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
InstrumentSelectorStandInComponent::InstrumentSelectorStandInComponent()
{
    addAndMakeVisible (noteMatrix);
    addAndMakeVisible (chordMachine);
    noteMatrix.onClick = [] { addInstrument ("NOTEMATRIX"); };
    chordMachine.onClick = [] { addInstrument ("CHORDMACHINE"); };
    setSize (160, 100);
}

void InstrumentSelectorStandInComponent::resized()
{
    auto area = getLocalBounds().reduced (4);
    noteMatrix.setBounds (area.removeFromLeft (area.getWidth() / 2).reduced (2));
    chordMachine.setBounds (area.reduced (2));
}

void InstrumentSelectorStandInComponent::addInstrument (const juce::String& type)
{
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    auto scene = manager != nullptr ? manager->getCurrentSceneTree() : juce::ValueTree();
    auto list = scene.getChildWithName ("INSTRUMENTLIST");
    if (! list.isValid())
        return;

    auto* undo = UndoController::getInstance();
    undo->beginNewTransaction ("Add Instrument");
    juce::ValueTree instrument ("INSTRUMENT");
    instrument.setProperty ("Type", type, nullptr);
    list.appendChild (instrument, undo);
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
    const auto scenes = preset.getChildWithName (PresetIds::SCENELIST).getNumChildren();
    const auto devices = preset.getChildWithName (PresetIds::DEVICELIST).getNumChildren();
    drawCaption (g, getLocalBounds(), preset[PresetIds::name].toString() + ": " + juce::String (scenes) + " scene(s), "
                                      + juce::String (devices) + " device(s)");
}
