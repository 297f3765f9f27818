/*
 * Builds the inspector of a chord machine and keeps it in step with the instrument tree. Every
 * chord gets its own input and threshold panels up front, and shouldShowPanel() lets through only
 * those of the current chord; the selection and editing panels serve all chords. Header buttons
 * write to the tree or send it a message, and the tree callbacks then update the index, button
 * text, dial locks and layout. A timer moves event levels from chordEventLevels into the current
 * chord's threshold graph.
 */
#include "ui/instruments/ChordMachineInspectorComponent.h"

#include "devices/Device.h"
#include "model/InputCombination.h"
#include "model/InputIdentifier.h"
#include "ui/instruments/ChordNaming.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = ChordMachineIds;

InputEventThresholdPanel::InputEventThresholdPanel (const juce::Value& thresholdValue)
    : InspectorPanelComponent (""),
      graph (thresholdValue, true)
{
    addAndMakeVisible (graph);
}

//==============================================================================
ChordMachineInspectorComponent::ChordMachineInspectorComponent (const juce::ValueTree& tree)
    : InstrumentInspectorComponent (tree, "chord-machine")
{
    setUpSharedHeader (HelpTextManager::getHelpText (3));

    const auto list = instrumentTree.getChildWithName (ids::CHORDLIST);

    for (int i = 0; i < ChordMachine::numChords; ++i)
    {
        inputPanels[(size_t) i] = addPanel<InputCombinationPanel> (true, true, false, juce::String());

        // A list with too few children gives an invalid tree here, and the panels are still
        // created, so the arrays have an entry for every index.
        auto chord = list.getChild (i);
        // The names are stored before the selection panel is created further down, so they are
        // already in the tree when it is built.
        storeChordName (chord, chordNameFromChordTree (chord));

        auto combination = chord.getChildWithName (InputCombinationIds::INPUTCOMBINATION);
        inputPanels[(size_t) i]->setInputCombination (combination);

        // Without a combination the graph's threshold is kept nowhere.
        const auto threshold = combination.isValid() ? combination.getPropertyAsValue (InputCombinationIds::inputEventThreshold, nullptr)
                                                     : juce::Value();
        thresholdPanels[(size_t) i] = addPanel<InputEventThresholdPanel> (threshold);
    }

    setupParameters();

    chordSelectionPanel = addPanel<ChordSelectionPanel> (instrumentTree);
    chordEditingPanel = addPanel<ChordEditingPanel> (instrumentTree);

    // The tree listener is not registered yet, so the index is read by hand. The locks need the
    // editing panel, which is why they come after its creation.
    currentChordIndex = (int) instrumentTree[ids::currentChord];
    applyParameterLocks();

    modeButton.getProperties().set (styleProperty, ButtonStyleSecondary);
    // A stored mode other than gate starts as "Trigger", so the button has a text to keep when
    // valueTreePropertyChanged() meets an unknown mode.
    modeButton.setButtonText ((int) instrumentTree[ids::mode] == ChordMachine::gateMode ? "Gate" : "Trigger");
    modeButton.setTooltip (HelpTextManager::getHelpText (2));
    modeLabel.setText ("Mode:", juce::dontSendNotification);
    modeLabel.setJustificationType (juce::Justification::right);
    modeLabel.setTooltip (HelpTextManager::getHelpText (2));

    endChordsButton.getProperties().set (styleProperty, ButtonStyleSecondary);
    endChordsButton.setClickingTogglesState (true);
    // The toggle state and the property are one shared value: a click writes the tree and a tree
    // change flips the button, so this button needs no click listener.
    endChordsButton.getToggleStateValue().referTo (instrumentTree.getPropertyAsValue (ids::endChordsUponSceneSwitch, nullptr));
    endChordsButton.setTooltip (HelpTextManager::getHelpText (121));

    stopButton.getProperties().set (styleProperty, ButtonStyleSecondary);
    stopButton.setTooltip (HelpTextManager::getHelpText (18));

    for (juce::Component* c : std::initializer_list<juce::Component*> { &modeButton, &endChordsButton, &modeLabel, &stopButton })
        addAndMakeVisible (c);

    modeButton.addListener (this);
    stopButton.addListener (this);
    instrumentTree.addListener (this);
    // A tick every 50 ms gives the graph about 20 values a second. It starts last because
    // timerCallback() uses the threshold panels.
    startTimer (50);
}

ChordMachineInspectorComponent::~ChordMachineInspectorComponent()
{
    stopTimer();
    instrumentTree.removeListener (this);
    modeButton.removeListener (this);
    stopButton.removeListener (this);
}

//==============================================================================
void ChordMachineInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    area = layOutSharedHeader (area);
    // Widths are cut to what is left, so in a narrow header the last controls shrink instead of
    // overlapping. With 150 left and a height of 20, the stop button gets 150 - 50 - 50 - 10 - 20
    // - 10 = 10.
    const auto fromLeft = [&area] (int w) { return area.removeFromLeft (juce::jmin (w, area.getWidth())); };

    modeLabel.setBounds (fromLeft (50));
    modeButton.setBounds (fromLeft (50));
    fromLeft (10);
    endChordsButton.setBounds (fromLeft (area.getHeight()));
    fromLeft (10);
    stopButton.setBounds (fromLeft (80));
}

// Qualifiers alone do not count, and one other input is enough. A missing chord or combination has
// no children to loop over and gives false.
bool ChordMachineInspectorComponent::currentChordHasNonQualifierInput() const
{
    const auto combination = instrumentTree.getChildWithName (ids::CHORDLIST).getChild (currentChordIndex)
                                 .getChildWithName (InputCombinationIds::INPUTCOMBINATION);

    for (const auto& input : combination)
        if (input.hasType (InputIdentifierIds::INPUTIDENTIFIER) && (int) input[InputIdentifierIds::inputType] != InputKind::qualifier)
            return true;

    return false;
}

bool ChordMachineInspectorComponent::shouldShowPanel (std::shared_ptr<InspectorPanelComponent> panel)
{
    // Parameter panels are decided first, since they do not depend on the main panel being shown.
    const auto [isParameterPanel, show] = shouldShowParameterPanel (panel);
    if (isParameterPanel)
        return show;

    if (! isMainPanelShown())
        return false;

    // With index 3, only the fourth chord's input panel passes, and its threshold panel only if
    // the chord has an input besides qualifiers. An index out of range hides both kinds for every
    // chord. Panels not found in either array, such as the editing panel, fall through to true.
    for (int i = 0; i < ChordMachine::numChords; ++i)
    {
        if (panel == inputPanels[(size_t) i])
            return i == currentChordIndex;

        if (panel == thresholdPanels[(size_t) i])
            return i == currentChordIndex && currentChordHasNonQualifierInput();
    }

    return true;
}

void ChordMachineInspectorComponent::deviceInputDropped (const juce::var& dragDescription)
{
    if (! juce::isPositiveAndBelow (currentChordIndex, ChordMachine::numChords))
        return;

    // The drop is passed on as if it had landed on the box itself, with no source component and
    // the position at the origin.
    inputPanels[(size_t) currentChordIndex]->getBox().itemDropped ({ dragDescription, nullptr, {} });
}

void ChordMachineInspectorComponent::timerCallback()
{
    // Chord indices outside the twelve are never written by the program; a damaged file
    // might hold one.
    if (! juce::isPositiveAndBelow (currentChordIndex, ChordMachine::numChords))
        return;

    // One exchange reads and clears the current entry, so an event written meanwhile
    // is either taken now or waits for the next tick.
    const float level = chordEventLevels[(size_t) currentChordIndex].exchange (0.0f);

    auto& graph = thresholdPanels[(size_t) currentChordIndex]->graph;
    // A value is pushed on every tick, 0 if no event arrived, so the graph falls back after an
    // event. This goes on while the threshold panel is hidden.
    graph.pushValue (level);
    graph.repaint();

    // Levels of the other chords are thrown away, so that a chord selected later does not start
    // with an old event in its graph.
    for (size_t i = 0; i < chordEventLevels.size(); ++i)
        if ((int) i != currentChordIndex)
            chordEventLevels[i].store (0.0f);
}

void ChordMachineInspectorComponent::buttonClicked (juce::Button* button)
{
    if (button == &modeButton)
    {
        const int mode = (int) instrumentTree[ids::mode];
        // Steps 0 to 1 and 1 back to 0; a larger stored number such as 5 also returns to 0. The
        // button's text is not set here but in valueTreePropertyChanged(), so it also follows
        // changes made elsewhere.
        instrumentTree.setProperty (ids::mode, mode < 1 ? mode + 1 : 0, nullptr);
    }
    else if (button == &stopButton)
    {
        // Only a message, with no value stored, so pressing the button again sends it again.
        instrumentTree.sendPropertyChangeMessage (ids::stopAllChords);
    }
}

// A dial is locked while its parameter has inputs. Freeing a dial links it to the chord the
// editing panel holds at that moment; if that panel has not yet heard of a chord change, its own
// setCurrentChord() links the dial again, so the listener order does not matter for a free dial.
void ChordMachineInspectorComponent::applyParameterLocks()
{
    if (chordEditingPanel == nullptr)
        return;

    chordEditingPanel->setParameterLocked (ids::velocityParameter, parameterHasInputs (instrumentTree, ids::velocityParameter));
    chordEditingPanel->setParameterLocked (ids::noteSpreadParameter, parameterHasInputs (instrumentTree, ids::noteSpreadParameter));
}

void ChordMachineInspectorComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == ids::currentChord)
    {
        // The index is set before resized(), because shouldShowPanel() compares against it.
        currentChordIndex = (int) tree[property];
        applyParameterLocks();
        // The new chord may also differ in whether its threshold panel is shown.
        resized();
    }
    else if (property == ids::mode && tree == instrumentTree)
    {
        const int mode = (int) tree[property];
        const auto text = mode == ChordMachine::triggerMode ? juce::String ("Trigger")
                        : mode == ChordMachine::gateMode    ? juce::String ("Gate")
                                                            : modeButton.getButtonText();
        if (text != modeButton.getButtonText())
        {
            modeButton.setButtonText (text);
            modeButton.repaint();
        }
    }
}

void ChordMachineInspectorComponent::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (! child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        return;

    // An added input can drive a parameter, which locks its dial, or belong to the current chord,
    // which can bring up the threshold panel. Both are refreshed without finding out which it was.
    applyParameterLocks();
    resized();
}

void ChordMachineInspectorComponent::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (! child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        return;

    // The input has already left the tree when this runs, so removing a parameter's last one frees
    // its dial.
    applyParameterLocks();
    resized();
}
