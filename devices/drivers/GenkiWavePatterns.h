#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The fill patterns of the ring's LED grid editor: 45 cells in 5 rows of 9, cell
    index = row × 9 + column from the top left; each value 0 (off) or 1 (on). Pattern k
    of a table holds the values 45 × k to 45 × k + 44. Built at start-up, never changed. */
namespace GenkiWavePatterns
{
    constexpr int numCells = 45;
    constexpr int numColumns = 9;
    constexpr int numRows = 5;
}

/** Ten patterns showing the digits 0 to 9 (450 values). */
extern const std::vector<int> GenkiWaveDigitPatterns;

/** "Heart", "Square", "Diamond", "Triangle", "Face", "Stripes": one fill button each. */
extern const juce::StringArray GenkiWaveShapeNames;

/** Six patterns, one per shape name, in that order (270 values). */
extern const std::vector<int> GenkiWaveShapePatterns;

namespace GenkiWavePatterns
{
    /** Applies pattern `index` of `table` to 45 cells (non-zero = on) and returns the
        indices of the cells that changed. An index outside the table applies nothing. */
    std::vector<int> apply (const std::vector<int>& table, int index, bool (&cells)[numCells]);

    /** The number of patterns of a table. */
    inline int numPatterns (const std::vector<int>& table)   { return (int) table.size() / numCells; }
}
