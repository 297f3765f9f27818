/*
 * Holds the garment's pixels and the ways of grouping them that animations step through. The
 * constructor creates the pixels branch by branch, then builds groups of pointers to them from two
 * fixed tables, and finally derives the reversed and there-and-back orders. Those derived lists
 * share the same groups, so a pixel changed through one grouping is changed in all of them. The
 * pointers lead into the branches, which must therefore keep their size once the groups exist.
 */
#include "devices/drivers/KelmarPixelLayout.h"

#include <algorithm>

namespace Kelmar
{

const std::vector<std::vector<std::vector<int>>>& rowTable()
{
    // Indexed by row, then branch, giving LED numbers on that branch. An empty list means the
    // branch does not reach that row, but its place must stay because the constructor reads one
    // entry per branch.
    static const std::vector<std::vector<std::vector<int>>> table
    {
        { { 0 }, { 0 }, { 0 }, { 0 }, { 0 }, { 0 }, { 0 }, { 0 } },
        { { 1 }, { 1 }, { 1 }, { 1 }, { 1 }, { 1 }, { 1 }, { 1 } },
        { { 2, 4 }, { 2 }, { 2 }, { 2 }, { 2 }, { 2 }, { 2 }, { 2, 4 } },
        { { 3, 5 }, { 3, 5 }, { 3 }, { 3 }, { 3 }, { 3 }, { 3, 5 }, { 3, 5 } },
        { {}, { 4, 6 }, { 4, 6 }, { 4 }, { 4 }, { 4, 6 }, { 4, 6 }, {} },
        { {}, {}, { 5, 7 }, { 5, 7 }, { 5, 7 }, { 5, 7 }, {}, {} },
        { {}, {}, {}, { 6, 8 }, { 6, 8 }, {}, {}, {} },
    };
    return table;
}

const std::vector<std::vector<std::vector<int>>>& columnTable()
{
    // Indexed the other way round from the row table: branch first, then column. The middle column
    // of each branch is the run starting at LED 0.
    static const std::vector<std::vector<std::vector<int>>> table
    {
        { { 3 }, { 2 }, { 0, 1 }, { 4 }, { 5 } },
        { { 4 }, { 3 }, { 0, 1, 2 }, { 5 }, { 6 } },
        { { 5 }, { 4 }, { 0, 1, 2, 3 }, { 6 }, { 7 } },
        { { 6 }, { 5 }, { 0, 1, 2, 3, 4 }, { 7 }, { 8 } },
        { { 6 }, { 5 }, { 0, 1, 2, 3, 4 }, { 7 }, { 8 } },
        { { 5 }, { 4 }, { 0, 1, 2, 3 }, { 6 }, { 7 } },
        { { 4 }, { 3 }, { 0, 1, 2 }, { 5 }, { 6 } },
        { { 3 }, { 2 }, { 0, 1 }, { 4 }, { 5 } },
    };
    return table;
}

namespace
{
    Grouping reversed (const Grouping& g)         { return Grouping (g.rbegin(), g.rend()); }

    Grouping thereAndBack (const Grouping& g)
    {
        // The turning point appears twice in succession: the seven rows become fourteen entries, 0
        // to 6 and then 6 to 0.
        Grouping result (g);
        result.insert (result.end(), g.rbegin(), g.rend());
        return result;
    }
}

PixelLayout::PixelLayout()
{
    for (auto length : branchLengths)
    {
        branches.emplace_back ((size_t) length);
        pixelCount += length;
    }

    auto addLeds = [this] (PixelSet& set, int branch, const std::vector<int>& leds)
    {
        // LED numbers beyond the branch's length are skipped, so a table entry can never yield a
        // pointer outside the branch.
        for (auto led : leds)
            if (led >= 0 && led < branchLengths[(size_t) branch])
                set.pixels.push_back (&branches[(size_t) branch][(size_t) led]);
    };

    for (auto& branch : branches)
        for (auto& pixel : branch)
            allPixels.push_back (std::make_shared<PixelSet> (PixelSet { { &pixel } }));

    for (auto& row : rowTable())
    {
        auto group = std::make_shared<PixelSet>();
        for (int b = 0; b < numBranches; ++b)
            addLeds (*group, b, row[(size_t) b]);
        rows.push_back (group);
    }

    // Columns are stored branch after branch, five each: column 1 of branch 2 is entry 2 x 5 + 1 =
    // 11 and holds LED 4.
    for (int b = 0; b < numBranches; ++b)
        for (auto& column : columnTable()[(size_t) b])
        {
            auto group = std::make_shared<PixelSet>();
            addLeds (*group, b, column);
            columns.push_back (group);
        }

    // These copy the lists as they stand, so rows and columns must be complete by now.
    rowsReversed = reversed (rows);
    rowsThereAndBack = thereAndBack (rows);
    columnsReversed = reversed (columns);
    columnsThereAndBack = thereAndBack (columns);
}

const Grouping& PixelLayout::getGrouping (int pixelMode) const noexcept
{
    // Mode 1 and unknown numbers both give the rows. Modes 5 and 6 have no entry in the animator's
    // list of pixel mode names.
    switch (pixelMode)
    {
        case 0:  return allPixels;
        case 2:  return columns;
        case 3:  return rowsReversed;
        case 4:  return columnsReversed;
        case 5:  return rowsThereAndBack;
        case 6:  return columnsThereAndBack;
        default: return rows;
    }
}

// Walks the branches themselves rather than a grouping, so each pixel is visited exactly once.
void PixelLayout::forEachPixel (const std::function<void (Pixel&)>& fn)
{
    for (auto& branch : branches)
        for (auto& pixel : branch)
            fn (pixel);
}

} // namespace Kelmar
