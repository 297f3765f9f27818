/*
 * Offers one button per melody and keeps the buttons in step with the instrument tree. A click
 * only writes the current melody to the tree; the marking follows from the property callback, so a
 * change made elsewhere is shown the same way. Whether a melody is marked empty is recounted from
 * the tree whenever notes, or nodes that hold them, come or go.
 */
#include "ui/instruments/NoteMatrixMelodySelectionPanel.h"

#include "model/NoteMatrix.h"

namespace
{
    bool touchesNotes (const juce::ValueTree& child)
    {
        // A note, or a whole list or melody coming or going (an undo, a paste of a tree).
        return child.hasType (MelodyIds::NOTE) || child.hasType (MelodyIds::NOTES) || child.hasType (MelodyIds::MELODY);
    }
}

NoteMatrixMelodySelectionPanel::NoteMatrixMelodySelectionPanel (juce::ValueTree tree)
    : InspectorPanelComponent ("Melody"),
      instrumentTree (tree)
{
    for (int i = 0; i < NoteMatrix::numMelodies; ++i)
    {
        auto* button = buttons.add (new MusicalElementSelectionButton (i));
        button->setButtonText (juce::String (i + 1));
        // The button's own tooltip speaks of chords.
        button->setTooltip ({});
        // Written without an undo manager. Clicking the melody already chosen changes no property
        // and causes no callback.
        button->onClick = [this, i] { instrumentTree.setProperty (NoteMatrixIds::currentMelody, i, nullptr); };
        addAndMakeVisible (button);
    }

    // Only the empty marks are set here; the selection mark is first set by layOutContent.
    updateEmptyStates();
    instrumentTree.addListener (this);
}

NoteMatrixMelodySelectionPanel::~NoteMatrixMelodySelectionPanel()
{
    instrumentTree.removeListener (this);
}

void NoteMatrixMelodySelectionPanel::layOutContent (juce::Rectangle<int> body)
{
    const auto area = body.reduced (10);
    const int w = juce::jmax (0, area.getWidth());
    // Six rows with five gaps of 10: a height of 200 gives (200 - 50) / 6 = 25 per row. The outer
    // limit turns a negative result into 0 when the panel is too low.
    const int rowHeight = juce::jmax (0, (juce::jmax (0, area.getHeight()) - 50) / 6);

    auto left = area.withWidth (juce::jmin (35, w));
    // Starts 10 to the right of the left column's 35.
    auto right = area.withTrimmedLeft (juce::jmin (45, w));

    for (auto* button : buttons)
    {
        // Even indices go left and odd ones right, so the numbers read across: 1 and 2 in the
        // first row, 3 and 4 in the second.
        auto& column = button->index % 2 == 0 ? left : right;
        button->setBounds (column.removeFromTop (rowHeight));
        column.removeFromTop (10);
    }

    updateSelectedStates();
}

void NoteMatrixMelodySelectionPanel::updateSelectedStates()
{
    const int current = (int) instrumentTree[NoteMatrixIds::currentMelody];

    for (auto* button : buttons)
    {
        button->selected = button->index == current;
        button->repaint();
    }
}

void NoteMatrixMelodySelectionPanel::updateEmptyStates()
{
    const auto list = instrumentTree.getChildWithName (MelodyIds::MELODYLIST);

    for (auto* button : buttons)
    {
        // A melody missing from the list gives an invalid tree, which has no children, so its
        // button counts as empty too.
        button->empty = list.getChild (button->index).getChildWithName (MelodyIds::NOTES).getNumChildren() == 0;
        button->repaint();
    }
}

void NoteMatrixMelodySelectionPanel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == NoteMatrixIds::currentMelody && tree == instrumentTree)
        updateSelectedStates();
}

void NoteMatrixMelodySelectionPanel::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    // The child is already in the tree at this point, so the recount includes it.
    if (touchesNotes (child))
        updateEmptyStates();
}

void NoteMatrixMelodySelectionPanel::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (touchesNotes (child))
        updateEmptyStates();
}
