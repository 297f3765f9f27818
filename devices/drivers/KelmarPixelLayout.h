#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The Kelmar LED garment: eight LED strips (branches) of 6, 7, 8, 9, 9, 8, 7 and 6
    LEDs that lie side by side and mirror each other about the middle. */
namespace Kelmar
{
    struct Pixel
    {
        uint8_t red = 0, green = 0, blue = 0;
        float brightness = 1.0f;
    };

    /** One group of pixels of the layout, in their order. */
    struct PixelSet
    {
        std::vector<Pixel*> pixels;
    };

    /** The groups of one pixel mode. Reversed and there-and-back groupings share the
        very group objects of the grouping they derive from. */
    using Grouping = std::vector<std::shared_ptr<PixelSet>>;

    /** LED indices per row (0 .. 6) and branch (0 .. 7); an empty list where a row does
        not reach a branch. */
    const std::vector<std::vector<std::vector<int>>>& rowTable();

    /** LED indices per branch (0 .. 7) and column (0 .. 4). */
    const std::vector<std::vector<std::vector<int>>>& columnTable();

    constexpr int numBranches = 8;

    /** The 60 pixels by branch and their seven groupings. Built once; afterwards only
        the pixels' colours and brightnesses change. Not copyable: the groups point into
        the branches. Used by one thread (the animator's). */
    class PixelLayout
    {
    public:
        PixelLayout();

        /** The grouping of a pixel mode: 0 all pixels, 1 rows, 2 columns, 3 rows
            reversed, 4 columns reversed, 5 rows there and back, 6 columns there and
            back; any other mode, negative ones included, rows. */
        const Grouping& getGrouping (int pixelMode) const noexcept;

        void forEachPixel (const std::function<void (Pixel&)>& fn);

        std::vector<std::vector<Pixel>> branches;   // [b][k]: LED k of branch b + 1
        const std::vector<int> branchLengths { 6, 7, 8, 9, 9, 8, 7, 6 };
        int pixelCount = 0;

        Grouping allPixels, rows, columns, rowsReversed, columnsReversed, rowsThereAndBack, columnsThereAndBack;

        PixelLayout (const PixelLayout&) = delete;
        PixelLayout& operator= (const PixelLayout&) = delete;
    };

    /** The entries start .. start + count - 1 that exist, in order; when fewer than count
        were taken, entries from index 0 on until count are taken in all or the list has
        been passed once. An empty list, or a count of 0 or less, gives an empty result.
        The window is compared in 64 bits, so no start or count overflows. Copies the
        entries (for shared pointers: the pointers, not what they point to). */
    template <typename T>
    std::vector<T> copyWrappedRange (const std::vector<T>& list, int start, int count)
    {
        std::vector<T> result;
        if (list.empty() || count <= 0)
            return result;

        const auto size = (int64_t) list.size();
        const auto wanted = (int64_t) count;
        for (int64_t i = 0; i < size; ++i)
            if (i - (int64_t) start >= 0 && i - (int64_t) start < wanted)
                result.push_back (list[(size_t) i]);
        for (int64_t i = 0; i < size && (int64_t) result.size() < wanted; ++i)
            result.push_back (list[(size_t) i]);
        return result;
    }
}
