#pragma once

#include "ui/instruments/ChordSelectionPanel.h"

/** The "Melody" panel of the note matrix inspector: the matrix's 12 melodies as buttons
    "1" to "12" in two columns of six (odd numbers left). A click makes a melody the
    instrument's "CurrentMelody"; the current one is outlined, and a melody without notes
    (or missing from the tree) is marked empty, following the tree. Edits are not undo
    steps. Message thread only.
*/
class NoteMatrixMelodySelectionPanel : public InspectorPanelComponent,
                                       private juce::ValueTree::Listener
{
public:
    explicit NoteMatrixMelodySelectionPanel (juce::ValueTree instrumentTree);
    ~NoteMatrixMelodySelectionPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override   { return 100; }

    /** Marks each button empty while its melody is missing or has no note. */
    void updateEmptyStates();

    MusicalElementSelectionButton& getButton (int index)   { return *buttons[index]; }

private:
    void updateSelectedStates();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::ValueTree instrumentTree;
    juce::OwnedArray<MusicalElementSelectionButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteMatrixMelodySelectionPanel)
};
