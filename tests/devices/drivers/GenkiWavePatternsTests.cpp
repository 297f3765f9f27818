/*
 * Checks the LED tables for digits and shapes and the function that copies one pattern onto a
 * display. A table is a flat list of 0 and 1, 45 entries per pattern, read as five rows of nine,
 * so pattern p starts at p * 45 and a cell's column is cell % 9. The first test reads the tables
 * directly; the second carries one cell array through successive fills, so each step depends on
 * the one before.
 */
#include "devices/drivers/GenkiWavePatterns.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
    // Summing the entries gives the number of lit cells, because a lit cell is stored as 1.
    int countOn (const std::vector<int>& table, int index)
    {
        return std::accumulate (table.begin() + index * 45, table.begin() + index * 45 + 45, 0);
    }
}

TEST (GenkiWavePatterns, TablesHoldTheDigitsAndShapes)
{
    ASSERT_EQ (GenkiWaveDigitPatterns.size(), 450u);
    ASSERT_EQ (GenkiWaveShapePatterns.size(), 270u);
    EXPECT_EQ (GenkiWaveShapeNames, juce::StringArray ({ "Heart", "Square", "Diamond", "Triangle", "Face", "Stripes" }));

    EXPECT_EQ (countOn (GenkiWaveDigitPatterns, 8), 13);
    EXPECT_EQ (countOn (GenkiWaveDigitPatterns, 1), 8);
    // Cell 22 is the centre of the grid: row 2, column 4, as 2 * 9 + 4 = 22.
    EXPECT_EQ (GenkiWaveDigitPatterns[22], 0);                 // the hole of the 0
    EXPECT_EQ (GenkiWaveDigitPatterns[8 * 45 + 22], 1);        // closed in the 8

    for (int d = 0; d < 10; ++d)                                // digits stay in columns 4 to 6
    {
        for (int cell = 0; cell < 45; ++cell)
        {
            if (GenkiWaveDigitPatterns[(size_t) (d * 45 + cell)] != 0)
            {
                EXPECT_TRUE (cell % 9 >= 3 && cell % 9 <= 5) << "digit " << d << " cell " << cell;
            }
        }
    }

    const int stripes = 5;
    // Columns 0, 2, 4, 6 and 8 are lit in five rows, which makes 25.
    EXPECT_EQ (countOn (GenkiWaveShapePatterns, stripes), 25);
    for (int cell = 0; cell < 45; ++cell)
        EXPECT_EQ (GenkiWaveShapePatterns[(size_t) (stripes * 45 + cell)], (cell % 9) % 2 == 0 ? 1 : 0);

    for (int cell = 36; cell < 45; ++cell)                     // the triangle's full base row
        EXPECT_EQ (GenkiWaveShapePatterns[(size_t) (3 * 45 + cell)], 1);
    EXPECT_EQ (countOn (GenkiWaveShapePatterns, 3), 16);
}

TEST (GenkiWavePatterns, FillsChangeOnlyWhatDiffersAndIgnoreIndicesOutsideTheTable)
{
    bool cells[45] = {};
    auto changed = GenkiWavePatterns::apply (GenkiWaveDigitPatterns, 1, cells);
    EXPECT_EQ (changed.size(), 8u);

    changed = GenkiWavePatterns::apply (GenkiWaveDigitPatterns, 7, cells);   // 1 → 7: only the differing cells
    int differing = 0;
    for (int i = 0; i < 45; ++i)
        differing += GenkiWaveDigitPatterns[(size_t) (45 + i)] != GenkiWaveDigitPatterns[(size_t) (7 * 45 + i)];
    EXPECT_EQ ((int) changed.size(), differing);

    bool before[45];
    std::copy (std::begin (cells), std::end (cells), before);
    // Ten digits take indices 0 to 9 and six shapes 0 to 5, so 10 and 6 are the first indices past
    // each end.
    for (int index : { -1, 10, 11 })
        EXPECT_TRUE (GenkiWavePatterns::apply (GenkiWaveDigitPatterns, index, cells).empty());
    for (int index : { 6, 7, -1 })
        EXPECT_TRUE (GenkiWavePatterns::apply (GenkiWaveShapePatterns, index, cells).empty());
    EXPECT_TRUE (std::equal (std::begin (cells), std::end (cells), before));
}
