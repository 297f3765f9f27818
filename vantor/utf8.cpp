/*
 * Checks byte ranges for well-formed UTF-8 and finds where a text can be shortened without
 * splitting a character, keeping no state between calls.
 */
#include "vantor/utf8.h"

namespace vantor::utf8
{

bool isValid (const std::uint8_t* s, std::size_t n) noexcept
{
    std::size_t i = 0;

    while (i < n)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra;
        std::uint8_t lo = 0x80, hi = 0xBF;   // allowed range of the second byte

        // C0 and C1 could only begin overlong forms, so they reach the last branch, like stray
        // continuation bytes.
        if (c >= 0xC2 && c <= 0xDF)       extra = 1;
        else if (c == 0xE0)               { extra = 2; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC)  extra = 2;
        else if (c == 0xED)               { extra = 2; hi = 0x9F; }   // no surrogates
        else if (c >= 0xEE && c <= 0xEF)  extra = 2;
        else if (c == 0xF0)               { extra = 3; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3)  extra = 3;
        else if (c == 0xF4)               { extra = 3; hi = 0x8F; }   // nothing above U+10FFFF
        else                              return false;

        // Keeps the reads below inside the buffer: lead E2 needs two more bytes, so n - i = 2
        // fails.
        if (n - i <= extra)
            return false;

        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;

        for (std::size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

std::size_t cutLength (const std::uint8_t* s, std::size_t n, std::size_t maxLength) noexcept
{
    if (n <= maxLength)
        return n;

    // Here n > maxLength, so s[cut] is readable. For bytes 61 E2 82 AC and maxLength 3, cut steps
    // back from 3 to 1.
    auto cut = maxLength;
    while (cut > 0 && (s[cut] & 0xC0) == 0x80)   // s[cut] is the first byte left out
        --cut;
    return cut;
}

} // namespace vantor::utf8
