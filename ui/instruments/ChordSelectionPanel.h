#pragma once

#include "ui/toolkit/InspectorPanelComponent.h"

/** One cell of a grid of musical elements (a chord machine's chords, a note matrix's
    melodies): the element's name, or its number while it is empty; an outline while it
    is the one being edited ("selected"), a lit background while its toggle state is on
    (the element just played). Clicking does not toggle it; the owner sets its text, toggle
    state and flags and repaints it. Message thread only. */
class MusicalElementSelectionButton : public juce::Button
{
public:
    explicit MusicalElementSelectionButton (int index);

    const int index;
    bool selected = false;
    bool empty = true;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MusicalElementSelectionButton)
};

//==============================================================================
/** The "Chord" panel of the chord machine inspector: the machine's 12 chords in two
    columns of six. A click makes a chord the instrument's "CurrentChord"; cells show the
    chords' "ChordShortName", outline the current chord and light the chord last played
    ("ChordPlayed"), following the tree. Message thread only. */
class ChordSelectionPanel : public InspectorPanelComponent,
                            private juce::Button::Listener,
                            private juce::ValueTree::Listener
{
public:
    explicit ChordSelectionPanel (const juce::ValueTree& instrumentTree);
    ~ChordSelectionPanel() override;

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> body) override;
    int getPreferredWidth() override   { return 170; }

    MusicalElementSelectionButton& getCell (int index)   { return *cells[index]; }

private:
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree instrumentTree;
    juce::OwnedArray<MusicalElementSelectionButton> cells;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordSelectionPanel)
};
