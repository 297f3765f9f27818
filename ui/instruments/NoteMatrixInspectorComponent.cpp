/*
 * Builds the panels for all melodies of a note matrix up front and shows those of the current one.
 * The `currentMelody` property of the instrument tree drives the choice: a change arrives in
 * valueTreePropertyChanged and goes to showMelody, which rebinds the edit panel and lays out
 * again, and shouldShowPanel then filters by index. Inputs added or removed in the tree lead to
 * applyParameterLocks, which decides whether the edit panel's velocity and length follow the
 * melody or the parameter.
 */
#include "ui/instruments/NoteMatrixInspectorComponent.h"

#include "model/InputCombination.h"
#include "model/InputIdentifier.h"
#include "model/NoteMatrix.h"
#include "ui/toolkit/HelpTextManager.h"

namespace ids = NoteMatrixIds;

NoteMatrixInspectorComponent::NoteMatrixInspectorComponent (const juce::ValueTree& tree)
    : InstrumentInspectorComponent (tree, "note-matrix")
{
    setUpSharedHeader ("Click to change the name of this Note Matrix");

    const auto list = instrumentTree.getChildWithName (MelodyIds::MELODYLIST);

    for (int i = 0; i < NoteMatrix::numMelodies; ++i)
    {
        // A missing melody gets panels on invalid trees: they show nothing and take no input.
        const auto melody = list.getChild (i);
        auto inputs = addPanel<InputCombinationPanel> (false, true, true, juce::String());
        inputs->setInputCombination (melody.getChildWithName (InputCombinationIds::INPUTCOMBINATION));
        melodyInputPanels[(size_t) i] = inputs;
        melodyRangePanels[(size_t) i] = addPanel<MovementDisplayPanel> (melody, "Range");
    }

    setupParameters();

    melodySelectionPanel = addPanel<NoteMatrixMelodySelectionPanel> (instrumentTree);
    editPanel = addPanel<NoteMatrixEditPanel>();

    // Needs the edit panel, so it comes after the panels are added; without one, showMelody would
    // bind nothing.
    showMelody ((int) instrumentTree[ids::currentMelody]);

    endNotesButton.getProperties().set (styleProperty, ButtonStyleSecondary);
    endNotesButton.setClickingTogglesState (true);
    // The toggle shares its value with the tree property, so a click writes it and an outside
    // change moves the button. The null means no undo step.
    endNotesButton.getToggleStateValue().referTo (instrumentTree.getPropertyAsValue (ids::endNotesUponSceneSwitch, nullptr));
    endNotesButton.setTooltip (HelpTextManager::getHelpText (122));

    retriggerButton.setClickingTogglesState (true);
    retriggerButton.getToggleStateValue().referTo (instrumentTree.getPropertyAsValue (ids::retriggerNotesWithQualifiers, nullptr));
    retriggerButton.setButtonText ("Re-trigger Notes");

    addAndMakeVisible (endNotesButton);
    addAndMakeVisible (retriggerButton);

    // Registered last, so building the panels above triggers no callback. The listener hears
    // changes anywhere below the instrument, hence the checks in the callbacks.
    instrumentTree.addListener (this);
}

NoteMatrixInspectorComponent::~NoteMatrixInspectorComponent()
{
    instrumentTree.removeListener (this);
}

//==============================================================================
void NoteMatrixInspectorComponent::layOutHeader (juce::Rectangle<int> area)
{
    area = layOutSharedHeader (area);
    // Takes no more than is left. In a header 40 wide and 30 high, the square button gets 30, the
    // gap the last 10 and the re-trigger button nothing.
    const auto fromLeft = [&area] (int w) { return area.removeFromLeft (juce::jmin (w, area.getWidth())); };

    endNotesButton.setBounds (fromLeft (area.getHeight()));
    fromLeft (10);
    retriggerButton.setBounds (fromLeft (100));
}

bool NoteMatrixInspectorComponent::shouldShowPanel (std::shared_ptr<InspectorPanelComponent> panel)
{
    // Parameter panels are settled first; the melody rules below apply only to the rest.
    const auto [isParameterPanel, show] = shouldShowParameterPanel (panel);
    if (isParameterPanel)
        return show;

    if (! isMainPanelShown())
        return false;

    // With melody 2 current, only the input and range panels at index 2 pass. An index outside the
    // array matches none, and both kinds stay hidden.
    for (int i = 0; i < NoteMatrix::numMelodies; ++i)
        if (panel == melodyInputPanels[(size_t) i] || panel == melodyRangePanels[(size_t) i])
            return i == currentMelody;

    return panel == melodySelectionPanel || panel == editPanel;
}

void NoteMatrixInspectorComponent::deviceInputDropped (const juce::var& dragDescription)
{
    // The index comes from the tree unchecked, so it is tested before it is used on the array.
    if (! juce::isPositiveAndBelow (currentMelody, NoteMatrix::numMelodies))
        return;

    melodyInputPanels[(size_t) currentMelody]->getBox().itemDropped ({ dragDescription, nullptr, {} });
}

//==============================================================================
void NoteMatrixInspectorComponent::showMelody (int index)
{
    // Stored even if that melody is missing, so the panel filter follows the tree while the edit
    // panel keeps its old melody.
    currentMelody = index;

    const auto melody = instrumentTree.getChildWithName (MelodyIds::MELODYLIST).getChild (index);

    if (melody.isValid() && editPanel != nullptr)
    {
        editPanel->setMelody (melody);
        // Must follow setMelody, which skips locked controls: here a control whose parameter has
        // no inputs is bound to the new melody.
        applyParameterLocks();
    }

    // Lays the row out again for the new index.
    resized();
}

void NoteMatrixInspectorComponent::applyParameterLocks()
{
    if (editPanel == nullptr)
        return;

    editPanel->setParameterControlled (ids::velocityParameter, parameterHasInputs (instrumentTree, ids::velocityParameter));
    editPanel->setParameterControlled (ids::noteLengthParameter, parameterHasInputs (instrumentTree, ids::noteLengthParameter));
}

void NoteMatrixInspectorComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The tree comparison ignores a property of the same name on a node further down.
    if (property == ids::currentMelody && tree == instrumentTree)
        showMelody ((int) tree[property]);
}

void NoteMatrixInspectorComponent::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    // Also fires for inputs that belong to a melody; the locks are worked out afresh from the
    // tree, so an extra call changes nothing.
    if (child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        applyParameterLocks();
}

void NoteMatrixInspectorComponent::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    // JUCE reports a removal after the child has left, so removing the last input already counts
    // as none and frees the control.
    if (child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        applyParameterLocks();
}
