/*
 * Looks colours up in a constant table, one row per palette and one column per shade, and maps an
 * arbitrary colour onto it by hue. Shade values are first turned into a column by shadeColumn,
 * while the base colour reads its column directly. The nearest-colour search compares hues with
 * those base colours and returns one of them, so its result is a table entry rather than a blend.
 */
#include "model/PaletteColours.h"

#include <cmath>

namespace
{
    // One row per palette, one column per shade (50 ... 900).
    const juce::uint32 paletteTable[numPalettes][10] = {
        { 0xFFFCFCFC, 0xFFF4F4F5, 0xFFE1E1E2, 0xFFD0D0D4, 0xFFA1A1AA, 0xFF7A7A83, 0xFF52525B, 0xFF3F3F46, 0xFF27272A, 0xFF1D1D20 },
        { 0xFFF8FAFC, 0xFFF1F5F9, 0xFFE1E7EF, 0xFFC8D6E5, 0xFF9EACC0, 0xFF65758B, 0xFF48566A, 0xFF344256, 0xFF1D283A, 0xFF0F1729 },
        { 0xFFF4F9FA, 0xFFF0F2F4, 0xFFDFE2E7, 0xFFC6CBD2, 0xFF929AAA, 0xFF696F7D, 0xFF3D444D, 0xFF2B3340, 0xFF202A36, 0xFF151B28 },
        { 0xFFFAFAF9, 0xFFF5F5F4, 0xFFE7E5E4, 0xFFD6D3D1, 0xFFA8A29F, 0xFF78726D, 0xFF56524E, 0xFF44403C, 0xFF292524, 0xFF1C1A17 },
        { 0xFFFDF5FF, 0xFFF9E5FF, 0xFFF3C8FE, 0xFFED9DFB, 0xFFE66DF8, 0xFFD73FEE, 0xFFB725CA, 0xFF8B1995, 0xFF611268, 0xFF400F43 },
        { 0xFFFAF5FF, 0xFFF2E5FF, 0xFFEAD6FF, 0xFFD3A9FE, 0xFFB774FC, 0xFFA046F6, 0xFF8318E7, 0xFF7620C1, 0xFF5F1E95, 0xFF381254 },
        { 0xFFF7F6FF, 0xFFE2DDFE, 0xFFDAD2FE, 0xFFB7A6FD, 0xFF9876F9, 0xFF8E4DFF, 0xFF7127F1, 0xFF6022C3, 0xFF36146C, 0xFF230D44 },
        { 0xFFF3F6FF, 0xFFE0E8FF, 0xFFC8D3FE, 0xFFAAB8FF, 0xFF8C96FC, 0xFF6B6EF8, 0xFF5048E5, 0xFF3A2FB2, 0xFF26206F, 0xFF17163C },
        { 0xFFF2F7FF, 0xFFDCEBFE, 0xFFBEDBFE, 0xFF91C3FD, 0xFF61A6FA, 0xFF3479E9, 0xFF1559EA, 0xFF173FAB, 0xFF162F82, 0xFF0C1736 },
        { 0xFFF0F9FF, 0xFFDCF1FE, 0xFFABDFFD, 0xFF6ECFFC, 0xFF2BBAF7, 0xFF0F9EE1, 0xFF027AB6, 0xFF02527D, 0xFF053A57, 0xFF062537 },
        { 0xFFEBFEFF, 0xFFA5F6FD, 0xFF6BEBFA, 0xFF3ED1E5, 0xFF10B7D1, 0xFF058EA3, 0xFF066B84, 0xFF094F62, 0xFF0C3845, 0xFF0B2832 },
        { 0xFFE7FFF8, 0xFFCBFBF0, 0xFFA0FBE8, 0xFF5DEAD5, 0xFF2BD4BD, 0xFF14B8A5, 0xFF0C887E, 0xFF0E6C65, 0xFF0C4542, 0xFF0C312F },
        { 0xFFF0FDF7, 0xFFC8F9E0, 0xFFA2FBD2, 0xFF6EE7B7, 0xFF36D399, 0xFF10B77F, 0xFF047B56, 0xFF036348, 0xFF054835, 0xFF042F24 },
        { 0xFFF2FDF5, 0xFFDEFCE9, 0xFFBBF7D0, 0xFF61EA94, 0xFF30D96E, 0xFF18B451, 0xFF149041, 0xFF137236, 0xFF196636, 0xFF0E3F22 },
        { 0xFFF7FEE7, 0xFFE9FCC5, 0xFFD5F895, 0xFFBAF15B, 0xFF91D624, 0xFF74B710, 0xFF5B930B, 0xFF365908, 0xFF24380A, 0xFF182509 },
        { 0xFFFEFCE7, 0xFFFEF9C3, 0xFFFEF08B, 0xFFFFE561, 0xFFFAC905, 0xFFD9A508, 0xFFBC7C10, 0xFF935806, 0xFF73430C, 0xFF4F2B0C },
        { 0xFFFFF6EB, 0xFFFFEDD6, 0xFFFED6A9, 0xFFFDBA72, 0xFFFB923C, 0xFFF67416, 0xFFE4570C, 0xFFB63C0B, 0xFF80310F, 0xFF471A0A },
        { 0xFFFEF1F1, 0xFFFFDCDC, 0xFFFFC9C9, 0xFFFFA0A0, 0xFFFF6565, 0xFFEF4343, 0xFFDC2828, 0xFFB11B1B, 0xFF821717, 0xFF531313 },
        { 0xFFFFF0F1, 0xFFFFE5E7, 0xFFFEC3CA, 0xFFFD9BA6, 0xFFFB657C, 0xFFF33454, 0xFFCB1A41, 0xFF950E30, 0xFF650B24, 0xFF500B20 },
        { 0xFFFDF2F8, 0xFFFCE8F4, 0xFFFBD0E8, 0xFFF9A9D5, 0xFFF471B5, 0xFFEC4B9C, 0xFFDA2576, 0xFF9F144D, 0xFF660F32, 0xFF520F2A },
    };

    // Linear search for the exact shade, without rounding: 300 gives column 3, 350 gives -1.
    // Callers must test for -1 before indexing.
    int shadeColumn (int shade)
    {
        for (int i = 0; i < 10; ++i)
            if (paletteShades[i] == shade)
                return i;
        return -1;
    }
}

juce::Colour getPaletteColour (int palette, int shade)
{
    const auto column = shadeColumn (shade);
    // Both indexes are checked before the table is read; an unknown shade arrives here as column
    // -1.
    if (palette < 0 || palette >= numPalettes || column < 0)
        return juce::Colours::white;

    return juce::Colour (paletteTable[palette][column]);
}

juce::Colour getPaletteBaseColour (int palette)
{
    if (palette < 0 || palette >= numPalettes)
        return juce::Colour (0xffff0000);

    // Column 3 is shade 300 in paletteShades, so this index must follow any change in the order of
    // the shades.
    return juce::Colour (paletteTable[palette][3]);
}

juce::Colour findNearestPaletteColour (juce::Colour colour)
{
    // White has no hue and would count as 0, which is exactly the hue of palette 17's base
    // (FFFFA0A0), so without this test it would come out red. The match is on all four bytes: a
    // translucent white goes through the search.
    if (colour.getARGB() == 0xffffffff)
        return getPaletteBaseColour (0);

    // Colour::getHue gives 0 for greys, black included; alpha plays no part.
    const auto hue = colour.withAlpha ((juce::uint8) 0xff).getHue();
    int nearest = -1;
    // Hues lie between 0 and 1, so the first palette beats this start value and nearest is never
    // -1 after the loop.
    float nearestDistance = 1000.0f;

    for (int i = 0; i < numPalettes; ++i)
    {
        // Hue 0.99 is 0.99 away from palette 17 (hue 0) but about 0.01 from palette 18 (hue about
        // 0.98), so 18 is chosen.
        const auto distance = std::abs (hue - getPaletteBaseColour (i).getHue());
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = i;
        }
    }
    return getPaletteBaseColour (nearest);
}
