#pragma once

#include "ui/instruments/InstrumentInspectorComponent.h"
#include "ui/instruments/NoteMatrixEditPanel.h"
#include "ui/instruments/NoteMatrixMelodySelectionPanel.h"
#include "ui/toolkit/Buttons.h"

#include <array>

/** The inspector of a note matrix: in the header the MIDI channel and port, whether notes
    end on a scene switch and whether qualifiers re-trigger notes; below, for the current
    melody only ("CurrentMelody"), its input box (qualifiers and movements) and movement
    range, the chooser of the twelve melodies and the edit panel; or on a parameter page
    that parameter's two panels.

    While an instrument parameter ("Velocity", "NoteLength") has device inputs, the edit
    panel's control of that value is locked to the parameter. Controls edit the tree
    directly, not as undo steps. Message thread only.
*/
class NoteMatrixInspectorComponent : public InstrumentInspectorComponent,
                                     public juce::ValueTree::Listener
{
public:
    explicit NoteMatrixInspectorComponent (const juce::ValueTree& instrumentTree);
    ~NoteMatrixInspectorComponent() override;

    void layOutHeader (juce::Rectangle<int> area) override;
    bool shouldShowPanel (std::shared_ptr<InspectorPanelComponent> panel) override;

    /** Hands the drag to the current melody's input box; nothing while the current melody
        is outside the twelve. */
    void deviceInputDropped (const juce::var& dragDescription) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;

    /** Shows melody `index`: the edit panel takes it (a missing melody leaves the edit
        panel where it was) and only its input and range panels take part in the row. */
    void showMelody (int index);

    IconButton endNotesButton { "align_justify_flex_end_24px", ButtonStylePrimary, 0.5f };
    juce::TextButton retriggerButton;
    std::array<std::shared_ptr<InputCombinationPanel>, 12> melodyInputPanels;
    std::array<std::shared_ptr<MovementDisplayPanel>, 12> melodyRangePanels;
    std::shared_ptr<NoteMatrixMelodySelectionPanel> melodySelectionPanel;
    std::shared_ptr<NoteMatrixEditPanel> editPanel;
    int currentMelody = 0;

private:
    void applyParameterLocks();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteMatrixInspectorComponent)
};
