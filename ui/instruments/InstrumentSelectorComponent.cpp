/*
 * Builds the row of instrument choices and carries out the chosen one. A click on an option's
 * button appends a new instrument node to the current scene and then dismisses the call-out box
 * around the selector. Each option keeps a reference to its selector to find that box, so the
 * selector has to outlive its options; it owns them, which ensures this.
 */
#include "ui/instruments/InstrumentSelectorComponent.h"

#include "model/Arrangement.h"
#include "model/ArrangementManager.h"
#include "model/Instrument.h"
#include "model/Scene.h"
#include "model/UndoController.h"
#include "ui/toolkit/ThemeColours.h"

//==============================================================================
std::unique_ptr<InstrumentSelectorComponent> InstrumentSelectorComponent::createWithAllKinds()
{
    auto selector = std::make_unique<InstrumentSelectorComponent>();
    selector->options.add (new InstrumentOption ("note-matrix", "Note Matrix", InstrumentOption::noteMatrix, *selector));
    selector->options.add (new InstrumentOption ("chord-machine", "Chord Machine", InstrumentOption::chordMachine, *selector));

    // setSize calls resized() at once, so the options must already be in the array to be placed.
    selector->setSize (80 * selector->options.size(), 100);
    for (auto* option : selector->options)
        selector->addAndMakeVisible (option);

    return selector;
}

void InstrumentSelectorComponent::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds(), false, {}, {});
}

void InstrumentSelectorComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    area.removeFromTop (10);
    // At 160 by 100 the area is 70 high from y 20; the 80 px band centred on it spans y 15 to 95.
    const auto band = area.withSizeKeepingCentre (area.getWidth(), 80);

    juce::Array<juce::FlexItem> items;
    for (auto* option : options)
        items.add (juce::FlexItem (*option).withWidth (80.0f).withHeight (80.0f).withMinWidth (80.0f).withMinHeight (80.0f));

    layoutFlexItems (band, items.getRawDataPointer(), items.size(), juce::FlexBox::Direction::row);
}

//==============================================================================
InstrumentOption::InstrumentOption (const juce::String& iconName, const juce::String& labelText, int index,
                                    InstrumentSelectorComponent& selector)
    : button (iconName, ButtonStylePrimary, 1.0f),
      owner (selector),
      typeIndex (index)
{
    label.setText (labelText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (11.0f, juce::Font::bold));
    // At a minimum scale of 1 the text is never squeezed; a name that is too long is cut short
    // instead.
    label.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (label);

    // The button shows only an icon, so the title supplies the name that accessibility clients
    // read out.
    button.setTitle (labelText);
    button.noBackground = true;
    addAndMakeVisible (button);
    button.addListener (this);

    // Called directly to give the label its first theme colours.
    lookAndFeelChanged();
}

InstrumentOption::~InstrumentOption()
{
    button.removeListener (this);
}

juce::String InstrumentOption::typeForIndex (int index)
{
    switch (index)
    {
        case chordMachine:     return InstrumentIds::chordMachineType.toString();
        case noteMatrix:       return InstrumentIds::noteMatrixType.toString();
        // The selector offers no option for this kind, but its index still maps to a type.
        case noteMatrixLegacy: return InstrumentIds::noteMatrixLegacyType.toString();
        default:               return {};
    }
}

juce::ValueTree InstrumentOption::addInstrumentToCurrentScene (int index)
{
    auto* manager = ArrangementManager::getInstance();
    auto& arrangement = manager->getCurrentArrangement();

    // An empty arrangement gets a scene first; it becomes the current one.
    if (arrangement.getNumScenes() == 0)
        arrangement.addScene ({});

    // Fetched after the possible addScene, so that a newly added scene is the one that gets the
    // instrument.
    const auto scene = manager->getCurrentSceneTree();

    auto* undo = UndoController::getInstance();
    // Opens a new transaction so that undoing the append does not also undo earlier edits.
    undo->beginNewTransaction ("Add Instrument");

    // Only the kind: the instrument fills in its defaults when it binds to the tree.
    juce::ValueTree instrument (InstrumentIds::INSTRUMENT);
    // The type is set before the append, so listeners told of the new child can already read its
    // kind. It needs no undo entry, because undoing the append removes the whole node.
    instrument.setProperty (InstrumentIds::type, typeForIndex (index), nullptr);

    auto list = scene.getChildWithName (SceneIds::INSTRUMENTLIST);
    if (! list.isValid())
        return {};

    list.appendChild (instrument, undo);
    // The returned tree refers to the same node that now sits in the list, so changes made through
    // it reach the scene.
    return instrument;
}

void InstrumentOption::buttonClicked (juce::Button* clicked)
{
    if (clicked != &button)
        return;

    // The instrument is added before the box is dismissed. If the selector's parent is not a
    // call-out box, the click only adds the instrument.
    addInstrumentToCurrentScene (typeIndex);

    // The box deletes the selector and this option later, from its own message.
    if (auto* box = dynamic_cast<juce::CallOutBox*> (owner.getParentComponent()))
        box->dismiss();
}

void InstrumentOption::resized()
{
    auto area = getLocalBounds();
    const int buttonSize = 50;
    // For an 80 by 80 option this is 0, and the label takes y 55 to 80. At a height of 30 it is
    // -20: the button's lower edge stays at the bottom and the label gets no height.
    const int top = juce::jmin (0, area.getHeight() - buttonSize);   // moved up in a short option
    button.setBounds ((area.getWidth() - buttonSize) / 2, top, buttonSize, buttonSize);

    area.removeFromTop (juce::jmax (0, buttonSize + top));
    area.removeFromTop (juce::jmin (5, area.getHeight()));
    label.setBounds (area.removeFromTop (juce::jmin (25, area.getHeight())));
}

void InstrumentOption::lookAndFeelChanged()
{
    // Passed on by hand because the constructor calls this method directly, outside JUCE's own
    // pass through the child components.
    label.lookAndFeelChanged();
}

void InstrumentOption::OptionLabel::lookAndFeelChanged()
{
    setColour (textColourId, getThemeColour (41, 20));
}
