/*
 * Turns rows of text into flat tables of zeros and ones, and copies one pattern of a table onto a
 * grid of cells. Both tables are built once at start-up, and apply finds a pattern by its offset
 * and reports only the cells it had to flip.
 */
#include "devices/drivers/GenkiWavePatterns.h"

namespace
{
    // Each pattern as five rows of nine cells, top row first.
    std::vector<int> makeTable (std::initializer_list<const char*> rows)
    {
        // Row lengths are not checked: each row must have exactly nine characters, because a
        // missing or extra one would shift every later pattern. Any character other than '1'
        // counts as off.
        std::vector<int> values;
        for (auto* row : rows)
            for (auto* c = row; *c != 0; ++c)
                values.push_back (*c == '1' ? 1 : 0);
        return values;
    }
}

// Built in this order, as the module's static initialisation runs top to bottom.
const std::vector<int> GenkiWaveDigitPatterns = makeTable ({
    "000111000", "000101000", "000101000", "000101000", "000111000",   // 0
    "000010000", "000110000", "000010000", "000010000", "000111000",   // 1
    "000111000", "000001000", "000111000", "000100000", "000111000",   // 2
    "000111000", "000001000", "000011000", "000001000", "000111000",   // 3
    "000101000", "000101000", "000111000", "000001000", "000001000",   // 4
    "000111000", "000100000", "000111000", "000001000", "000111000",   // 5
    "000111000", "000100000", "000111000", "000101000", "000111000",   // 6
    "000111000", "000001000", "000001000", "000001000", "000001000",   // 7
    "000111000", "000101000", "000111000", "000101000", "000111000",   // 8
    "000111000", "000101000", "000111000", "000001000", "000111000",   // 9
});

// A name's position is its pattern's index in the table below, so a new name needs five new rows
// at the same place.
const juce::StringArray GenkiWaveShapeNames { "Heart", "Square", "Diamond", "Triangle", "Face", "Stripes" };

const std::vector<int> GenkiWaveShapePatterns = makeTable ({
    "000101000", "001010100", "001000100", "000101000", "000010000",   // Heart
    "001111100", "001000100", "001000100", "001000100", "001111100",   // Square
    "000010000", "000101000", "001000100", "000101000", "000010000",   // Diamond
    "000010000", "000101000", "001000100", "010000010", "111111111",   // Triangle
    "001111100", "010101010", "010010010", "010111010", "001111100",   // Face
    "101010101", "101010101", "101010101", "101010101", "101010101",   // Stripes
});

// For example, digit 1 reads values 45 to 89; on a blank grid it switches on and returns 4, 12,
// 13, 22, 31, 39, 40 and 41. Applying it again returns an empty list.
std::vector<int> GenkiWavePatterns::apply (const std::vector<int>& table, int index, bool (&cells)[numCells])
{
    std::vector<int> changed;
    // This check keeps the table access in range: the digits accept 0 to 9, and index 10 leaves
    // the cells untouched.
    if (index < 0 || index >= numPatterns (table))
        return changed;

    for (int i = 0; i < numCells; ++i)
    {
        const bool on = table[(size_t) (index * numCells + i)] != 0;
        if (cells[i] != on)
        {
            cells[i] = on;
            changed.push_back (i);
        }
    }
    return changed;
}
