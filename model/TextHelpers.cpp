/*
 * Checks and parses short texts: addresses, integers and three-part versions. Address and version
 * parsing both rely on leadingIntValue, which saturates instead of overflowing, so comparisons
 * stay sound for digit runs of any length. An unreadable version travels as a cleared isValid flag
 * and becomes an empty optional in isVersionAtLeast.
 */
#include "model/TextHelpers.h"

#include <limits>

namespace
{
    bool onlyContains (const juce::String& text, const char* allowed)
    {
        return text.containsOnly (allowed);
    }

    // Empty parts are kept so that the address check can reject them: "1..2" gives "1", "" and
    // "2", and a trailing separator gives an empty last part.
    juce::StringArray splitKeepingEmpty (const juce::String& text, juce::juce_wchar separator)
    {
        juce::StringArray parts;
        int start = 0;
        for (;;)
        {
            auto next = text.indexOfChar (start, separator);
            if (next < 0)
            {
                parts.add (text.substring (start));
                return parts;
            }
            parts.add (text.substring (start, next));
            start = next + 1;
        }
    }
}

int leadingIntValue (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    // Takes at most one sign, so "+-5" stops at the second sign and yields 0.
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    long long value = 0;
    // The negative limit is one larger in magnitude than the positive one, so it is negated as a
    // long long, where it fits.
    const long long limit = negative ? -(long long) std::numeric_limits<int>::min()
                                     : (long long) std::numeric_limits<int>::max();
    while (p.isDigit())
    {
        // Clamping after each digit keeps the next multiplication far inside long long:
        // "99999999999" ends at 2147483647.
        value = juce::jmin (limit, value * 10 + (p.getAndAdvance() - '0'));
    }
    return (int) (negative ? -value : value);
}

bool isValidIPAddress (const juce::String& text)
{
    if (! onlyContains (text, "0123456789."))
        return false;

    auto parts = splitKeepingEmpty (text, '.');
    if (parts.size() != 4)
        return false;

    // Because the value saturates, an overlong part such as "4294967297" fails the 255 test
    // instead of wrapping round to 1.
    for (auto& part : parts)
        if (part.isEmpty() || ! part.containsOnly ("0123456789") || leadingIntValue (part) > 255)
            return false;

    return true;
}

bool isInteger (const juce::String& text)
{
    // A lone "-" is too short for this branch and is then rejected by the digits-only test below.
    if (text.startsWithChar ('-') && text.length() >= 2)
        return text.substring (1).containsOnly ("0123456789");

    return text.containsOnly ("0123456789");
}

Version parseVersion (const juce::String& text)
{
    auto rest = text.startsWithChar ('v') ? text.substring (1) : text;
    if (! onlyContains (rest, "0123456789."))
        return {};

    juce::StringArray parts;
    parts.addTokens (rest, ".", "\"");
    parts.trim();
    // Empty parts are dropped before counting, so "1..2.3" reads as 1.2.3, while "v1.2" has two
    // parts and is invalid.
    parts.removeEmptyStrings();

    if (parts.size() != 3)
        return {};

    return { leadingIntValue (parts[0]), leadingIntValue (parts[1]), leadingIntValue (parts[2]), true };
}

std::optional<bool> isVersionAtLeast (const juce::String& a, const juce::String& b)
{
    auto va = parseVersion (a), vb = parseVersion (b);
    if (! va.isValid || ! vb.isValid)
        return std::nullopt;

    // The first differing field decides, compared as numbers: 1.10.0 is newer than 1.9.5 because
    // 10 exceeds 9.
    if (va.major != vb.major) return va.major > vb.major;
    if (va.minor != vb.minor) return va.minor > vb.minor;
    if (va.patch != vb.patch) return va.patch > vb.patch;
    return true;
}
