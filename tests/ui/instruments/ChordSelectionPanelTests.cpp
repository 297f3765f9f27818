#include "InstrumentEditorTestSupport.h"

#include "ui/instruments/ChordSelectionPanel.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    class ChordSelectionPanelTest : public InstrumentEditorTest {};

    juce::Colour centreOf (const juce::Image& image, juce::Component& cell, juce::Component& parent)
    {
        const auto r = parent.getLocalArea (&cell, cell.getLocalBounds());
        return image.getPixelAt (r.getX() + 3, r.getY() + 3);
    }
}

TEST_F (ChordSelectionPanelTest, CellsFormTwoColumnsOfSixAndFollowTheTree)
{
    auto instrument = addChordMachine();
    storeChordName (chordOf (instrument, 0), { "C Major", "C Major" });
    ChordSelectionPanel panel (instrument);
    panel.setSize (170, 23 + 20 + 50 + 6 * 30);   // body height 50 + 6 x 30 after the 10-px margins

    // Columns 70 and w - 80 wide, rows (h - 50) / 6 high and 10 apart, chord 2k and 2k + 1 side by side.
    EXPECT_EQ (panel.getCell (0).getBounds(), juce::Rectangle<int> (10, 33, 70, 30));
    EXPECT_EQ (panel.getCell (1).getBounds(), juce::Rectangle<int> (90, 33, 70, 30));
    EXPECT_EQ (panel.getCell (2).getBounds(), juce::Rectangle<int> (10, 73, 70, 30));
    EXPECT_EQ (panel.getCell (11).getBounds(), juce::Rectangle<int> (90, 233, 70, 30));

    // An empty chord shows its number, a named one its short name.
    EXPECT_FALSE (panel.getCell (0).empty);
    EXPECT_EQ (panel.getCell (0).getButtonText(), "C Major");
    EXPECT_TRUE (panel.getCell (2).empty);

    // Only the current chord is outlined; a click makes a chord current.
    EXPECT_TRUE (panel.getCell (0).selected);
    panel.getCell (7).triggerClick();
    pump (20);
    EXPECT_EQ ((int) instrument["CurrentChord"], 7);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (panel.getCell (i).selected, i == 7) << i;
    EXPECT_FALSE (panel.getCell (7).getToggleState());   // clicking does not light it

    // A new short name reaches its cell.
    chordOf (instrument, 3).setProperty ("ChordShortName", "D Minor", nullptr);
    EXPECT_EQ (panel.getCell (3).getButtonText(), "D Minor");
    EXPECT_FALSE (panel.getCell (3).empty);
    chordOf (instrument, 3).setProperty ("ChordShortName", "", nullptr);
    EXPECT_TRUE (panel.getCell (3).empty);

    // The chord played last is lit, and only that one.
    instrument.setProperty ("ChordPlayed", 4, nullptr);
    instrument.setProperty ("ChordPlayed", 9, nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (panel.getCell (i).getToggleState(), i == 9) << i;
}

TEST_F (ChordSelectionPanelTest, CellsDrawNumbersNamesOutlinesAndTheLitChordInBothThemes)
{
    auto instrument = addChordMachine();
    storeChordName (chordOf (instrument, 1), { "C# Augmented Major 7", "C# Augmented Major 7" });
    ChordSelectionPanel panel (instrument);
    instrument.setProperty ("ChordPlayed", 4, nullptr);

    auto image = renderSnapshot (panel, 170, 320, 0, 1.0f, juce::Colours::black);
    saveSnapshot (image, "ChordSelectionPanel");
    EXPECT_EQ (centreOf (image, panel.getCell (4), panel), juce::Colour (0xfffbbb3c));
    EXPECT_EQ (centreOf (image, panel.getCell (5), panel), getThemeColour (37));

    // The outline of the current chord, in the text colour.
    const auto cell0 = panel.getCell (0).getBounds();
    EXPECT_EQ (image.getPixelAt (cell0.getX(), cell0.getCentreY()), getThemeColour (20));
    const auto cell2 = panel.getCell (2).getBounds();
    EXPECT_EQ (image.getPixelAt (cell2.getX(), cell2.getCentreY()), getThemeColour (37));

    // A long name is shortened to fit: nothing is drawn on the cell's edge columns.
    const auto cell1 = panel.getCell (1).getBounds();
    EXPECT_GT (juce::Font (12.0f).getStringWidthFloat ("C# Augmented Major 7"), (float) cell1.getWidth() - 4.0f);
    for (int y = cell1.getY(); y < cell1.getBottom(); ++y)
        EXPECT_EQ (image.getPixelAt (cell1.getRight() - 1, y), getThemeColour (37)) << y;

    image = renderSnapshot (panel, 170, 320, 1, 1.0f, juce::Colours::white);
    saveSnapshot (image, "ChordSelectionPanel-light");
    EXPECT_EQ (centreOf (image, panel.getCell (4), panel), getPaletteColour (16, 400));
    EXPECT_EQ (centreOf (image, panel.getCell (5), panel), getThemeColour (29));
}
