#include "ui/main/StandIns.h"

#include "model/Arrangement.h"
#include "model/ArrangementManager.h"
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
SidebarStandInComponent::SidebarStandInComponent()
{
    setTitle ("Sidebar");
}

void SidebarStandInComponent::paint (juce::Graphics& g)
{
    g.setColour (getThemeColour (24, 32));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    drawCaption (g, getLocalBounds(), "Devices, Scenes, Device Inputs, Info");
}

//==============================================================================
ArrangementViewStandInComponent::ArrangementViewStandInComponent()
{
    setTitle ("Arrangement");
}

ArrangementViewStandInComponent::~ArrangementViewStandInComponent()
{
    arrangementTree.removeListener (this);
}

void ArrangementViewStandInComponent::setArrangement (const juce::ValueTree& arrangement)
{
    arrangementTree.removeListener (this);
    arrangementTree = arrangement;
    arrangementTree.addListener (this);
    repaint();
}

void ArrangementViewStandInComponent::paint (juce::Graphics& g)
{
    g.setColour (getThemeColour (24, 32));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const auto scene = arrangementTree.getChild ((int) arrangementTree.getProperty (ArrangementIds::currentScene, 0));
    drawCaption (g, getLocalBounds(), scene.isValid() ? scene[title].toString() : juce::String ("No scene"));
}

//==============================================================================
SceneNotesStandInComponent::SceneNotesStandInComponent()
{
    notes.setMultiLine (true, true);
    notes.setReturnKeyStartsNewLine (true);
    addAndMakeVisible (notes);
    setSize (500, 400);
    refreshFromCurrentScene();
}

void SceneNotesStandInComponent::refreshFromCurrentScene()
{
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    const auto scene = manager != nullptr ? manager->getCurrentSceneTree() : juce::ValueTree();

    if (scene.isValid())
        notes.getTextValue().referTo (juce::ValueTree (scene).getPropertyAsValue (description, UndoController::getInstance()));
    else
        notes.getTextValue().referTo (juce::Value());
    notes.setReadOnly (! scene.isValid());
}

void SceneNotesStandInComponent::resized()
{
    notes.setBounds (getLocalBounds().reduced (8));
}

SceneNotesStandInWindow::SceneNotesStandInWindow (std::function<void()> closed)
    : juce::DocumentWindow ("Scene Notes", juce::Colours::black, juce::DocumentWindow::allButtons),
      onClose (std::move (closed))
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setContentOwned (new SceneNotesStandInComponent(), true);
}

void SceneNotesStandInWindow::closeButtonPressed()
{
    if (onClose)
        onClose();   // deletes this window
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
PresetBrowserStandInComponent::PresetBrowserStandInComponent()
{
    setSize (1070, 400);
}

void PresetBrowserStandInComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (24, 32));
    drawCaption (g, getLocalBounds(), "Presets");
}

//==============================================================================
AssociatedFilesStandInComponent::AssociatedFilesStandInComponent (const juce::ValueTree& arrangement)
{
    files.setMultiLine (true, false);
    files.setReadOnly (true);
    files.setText (juce::StringArray::fromTokens (arrangement[ArrangementIds::associatedProjectFileList].toString(), ";", {})
                       .joinIntoString ("\n"), false);
    addAndMakeVisible (files);
    setSize (500, 300);
}

void AssociatedFilesStandInComponent::resized()
{
    files.setBounds (getLocalBounds().reduced (8));
}
