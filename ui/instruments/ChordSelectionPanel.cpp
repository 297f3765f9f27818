/*
 * Draws the grid of chord cells and keeps it in step with the instrument tree. The constructor
 * copies the chord names into the cells; from then on the tree drives the display. A click only
 * writes the current chord to the tree, and the outline moves when the resulting property change
 * comes back. Cell order, cell index and position in the CHORDLIST have to agree, since each is
 * used to find the others.
 */
#include "ui/instruments/ChordSelectionPanel.h"

#include "model/ChordMachine.h"
#include "model/PaletteColours.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

namespace ids = ChordMachineIds;

MusicalElementSelectionButton::MusicalElementSelectionButton (int i)
    : juce::Button ("MusicalElementSelectionButton"),
      index (i)
{
    setTooltip (HelpTextManager::getHelpText (7));
}

void MusicalElementSelectionButton::paintButton (juce::Graphics& g, bool, bool)
{
    const bool light = currentUITheme == 1;
    const auto bounds = getLocalBounds();

    if (getToggleState())
        g.setColour (light ? getPaletteColour (16, 400) : juce::Colour (0xfffbbb3c));
    else
        g.setColour (getThemeColour (light ? 29 : 37));
    g.fillRect (bounds);

    g.setColour (empty ? getThemeColour (light ? 23 : 39) : getThemeColour (light ? 41 : 20));
    g.setFont (juce::Font (12.0f));
    // An empty cell shows its number counted from 1, so index 0 reads "1".
    g.drawText (empty ? juce::String (index + 1) : getButtonText(), bounds, juce::Justification::centred, true);

    if (selected)
    {
        g.setColour (getThemeColour (light ? 41 : 20));
        g.drawRect (bounds, 1);
    }
}

//==============================================================================
ChordSelectionPanel::ChordSelectionPanel (const juce::ValueTree& tree)
    : InspectorPanelComponent ("Chord"),
      instrumentTree (tree)
{
    const auto list = instrumentTree.getChildWithName (ids::CHORDLIST);

    for (int i = 0; i < ChordMachine::numChords; ++i)
    {
        auto* cell = cells.add (new MusicalElementSelectionButton (i));

        const auto chord = list.getChild (i);
        // Where the list has no chord at this position, the cell keeps its default empty state. A
        // chord with an empty short name is treated the same way.
        if (chord.isValid())
        {
            cell->setButtonText (chord[ids::chordShortName].toString());
            cell->empty = cell->getButtonText().isEmpty();
        }

        addAndMakeVisible (cell);
        cell->addListener (this);
    }

    // A listener on the instrument also hears changes in its descendants, which is how name
    // changes on the single chords arrive here.
    instrumentTree.addListener (this);
    setTooltip (HelpTextManager::getHelpText (7));
}

ChordSelectionPanel::~ChordSelectionPanel()
{
    instrumentTree.removeListener (this);
}

void ChordSelectionPanel::layOutContent (juce::Rectangle<int> body)
{
    const auto area = body.reduced (10);
    const int w = juce::jmax (0, area.getWidth());
    const int h = juce::jmax (0, area.getHeight());
    // The 50 px are the five 10 px gaps between six rows. A body of 170 by 370 leaves 150 by 350,
    // so rows are 50 high and both columns 70 wide with 10 between them.
    const int rowHeight = juce::jmax (0, (h - 50) / 6);
    const int current = (int) instrumentTree[ids::currentChord];

    auto left = area.withWidth (juce::jmin (70, w));
    auto right = area.withTrimmedLeft (juce::jmin (80, w));

    for (auto* cell : cells)
    {
        auto& column = cell->index % 2 == 0 ? left : right;
        cell->setBounds (column.removeFromTop (rowHeight));
        column.removeFromTop (10);

        // The constructor does not set this flag, so the first layout is what outlines the current
        // chord.
        cell->selected = cell->index == current;
        cell->repaint();
    }
}

void ChordSelectionPanel::buttonClicked (juce::Button* button)
{
    if (auto* cell = dynamic_cast<MusicalElementSelectionButton*> (button))
        instrumentTree.setProperty (ids::currentChord, cell->index, nullptr);
}

void ChordSelectionPanel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == ids::currentChord)
    {
        const int current = (int) instrumentTree[ids::currentChord];
        for (auto* cell : cells)
        {
            cell->selected = cell->index == current;
            cell->repaint();
        }
    }
    else if (property == ids::chordPlayed)
    {
        const int played = (int) tree[property];
        // A notification would count as a click, reach buttonClicked and make the played chord the
        // current one. A number that matches no cell turns all lights off.
        for (auto* cell : cells)
            cell->setToggleState (cell->index == played, juce::dontSendNotification);
    }
    else if (property == ids::chordShortName)
    {
        const auto parent = tree.getParent();
        if (! parent.isValid())
            return;

        // The changed tree is the chord itself, so its place among its siblings tells which cell
        // to update.
        const int index = parent.indexOf (tree);
        if (juce::isPositiveAndBelow (index, cells.size()))
        {
            auto* cell = cells[index];
            cell->setButtonText (tree[property].toString());
            cell->empty = cell->getButtonText().isEmpty();
            cell->repaint();
        }
    }
}
