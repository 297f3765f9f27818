/*
 * Turns text lines of the form "identifier,timestamp,fields" into numbers or text, and turns such
 * data back into CSV rows. A Scanner moves one position forward through the line, and each step
 * either consumes its field or fails, which makes the whole line fail. The two scan functions
 * string these steps together, one for a run of floats and one for free text. Scanned text is a
 * view into the caller's line, so that line must outlive it.
 */
#include "vantor/data_messages/data_message.h"

#include "vantor/utf8.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vantor::data_messages::detail
{

namespace
{
    /** Walks over the text form of a line. Whitespace (space, tab, carriage
        return, newline) is skipped before every field and every comma. */
    class Scanner
    {
    public:
        explicit Scanner (std::string_view s) : text (s) {}

        void skipSpace() noexcept
        {
            while (pos < text.size() && isSpace (text[pos]))
                ++pos;
        }

        bool comma() noexcept
        {
            skipSpace();
            if (pos >= text.size() || text[pos] != ',')
                return false;
            ++pos;
            return true;
        }

        /** The identifier field: one character, ended by a comma or whitespace. */
        bool identifier() noexcept
        {
            skipSpace();
            if (pos >= text.size() || text[pos] == ',')
                return false;
            // The character is passed over without being checked or returned. The test after it
            // refuses longer names: "X,5" passes, "XY,5" doesn't.
            ++pos;
            return pos < text.size() && (text[pos] == ',' || isSpace (text[pos]));
        }

        /** An unsigned decimal integer that fits 64 bits; '+' allowed, '-' not. */
        bool timestamp (std::uint64_t& out) noexcept
        {
            skipSpace();
            if (pos < text.size() && text[pos] == '+')
                ++pos;

            const auto start = pos;
            while (pos < text.size() && isDigit (text[pos]))
                ++pos;
            // Catches an empty field and a minus sign alike: for "-42" no digit has been passed.
            if (pos == start)
                return false;

            // Too large a number is refused, not wrapped: 18446744073709551615 still fits, and one
            // more fails.
            const auto r = std::from_chars (text.data() + start, text.data() + pos, out);
            return r.ec == std::errc() && r.ptr == text.data() + pos;
        }

        /** [sign] digits [. digits] [e [sign] digits], to the nearest float. */
        bool value (float& out) noexcept
        {
            skipSpace();
            // The extent of the number is found by hand first, as from_chars alone would also take
            // forms such as "inf" or "nan".
            const auto start = pos;
            bool negative = false;

            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
                negative = text[pos++] == '-';

            const auto digitsStart = pos;
            while (pos < text.size() && isDigit (text[pos]))
                ++pos;
            // A digit is required before the point: ".5" is refused, while "5." is taken.
            if (pos == digitsStart)
                return false;

            if (pos < text.size() && text[pos] == '.')
            {
                ++pos;
                while (pos < text.size() && isDigit (text[pos]))
                    ++pos;
            }

            bool positiveExponent = true;
            if (pos < text.size() && text[pos] == 'e')
            {
                auto p = pos + 1;
                if (p < text.size() && (text[p] == '+' || text[p] == '-'))
                    positiveExponent = text[p++] != '-';

                // Looks ahead with p so that pos stays before the 'e' unless digits follow. In
                // "2e,7" the number is 2, and the 'e' left over makes the next comma() fail.
                const auto expStart = p;
                while (p < text.size() && isDigit (text[p]))
                    ++p;
                if (p > expStart)
                    pos = p;   // an 'e' without digits is not part of the number
            }

            // from_chars takes no leading '+'; it does take '-'.
            const char* first = text.data() + (text[start] == '+' ? start + 1 : start);
            const char* last = text.data() + pos;
            const auto r = std::from_chars (first, last, out, std::chars_format::general);

            // from_chars leaves out unchanged in this case, so a value has to be chosen for it.
            // The line stays valid.
            if (r.ec == std::errc::result_out_of_range)
                out = outOfRange (first, last, negative, positiveExponent);
            else if (r.ec != std::errc() || r.ptr != last)
                return false;

            return true;
        }

        /** The rest of the line after skipped whitespace, without its final newline. */
        bool restOfLine (std::string_view& out) noexcept
        {
            skipSpace();
            auto end = text.size();
            // Removes one newline only; a carriage return before it stays in the text, so "hi\r\n"
            // gives "hi\r".
            if (end > 0 && text[end - 1] == '\n')
                --end;
            // With nothing but whitespace left, skipSpace() has gone past the newline too, so pos
            // may be beyond end. Testing first keeps the subtraction below from wrapping.
            if (pos >= end)
                return false;
            out = text.substr (pos, end - pos);
            return true;
        }

    private:
        std::string_view text;
        std::size_t pos = 0;

        static bool isSpace (char c) noexcept   { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
        static bool isDigit (char c) noexcept   { return c >= '0' && c <= '9'; }

        /** A number beyond float's range rounds to infinity, one too small to zero. */
        static float outOfRange (const char* first, const char* last, bool negative, bool positiveExponent) noexcept
        {
            // Tries again as a double, whose wider range tells most cases apart: 1e39 reads well
            // but exceeds the largest float, about 3.4e38, and becomes infinity, while 1e-50 is
            // cast to 0.
            double d = 0;
            const auto r = std::from_chars (first, last, d, std::chars_format::general);

            bool overflow;
            if (r.ec == std::errc())
            {
                // The limit is tested before the cast, because converting a double outside float's
                // range is undefined.
                if (std::fabs (d) <= (double) std::numeric_limits<float>::max())
                    return (float) d;
                overflow = true;
            }
            else
            {
                // Too extreme even for a double, so the exponent's sign decides: 1e400 gives
                // infinity, 1e-400 zero.
                overflow = positiveExponent;
            }

            const float magnitude = overflow ? std::numeric_limits<float>::infinity() : 0.0f;
            return negative ? -magnitude : magnitude;
        }
    };
}

// Results are stored as they are read, so after a false the timestamp and the first values may
// already have changed; use them only after a true.
bool scanValueLine (std::string_view line, std::uint64_t& timestamp, float* values, std::size_t count)
{
    Scanner s (line);

    if (! s.identifier() || ! s.comma() || ! s.timestamp (timestamp))
        return false;

    for (std::size_t i = 0; i < count; ++i)
        if (! s.comma() || ! s.value (values[i]))
            return false;

    return true;   // whatever follows the last value is not looked at
}

bool scanTextLine (std::string_view line, std::uint64_t& timestamp, std::string_view& text)
{
    Scanner s (line);

    if (! s.identifier() || ! s.comma() || ! s.timestamp (timestamp) || ! s.comma())
        return false;

    if (! s.restOfLine (text))
        return false;

    // The line is valid UTF-8: keep a cut text valid too.
    const auto n = utf8::cutLength (reinterpret_cast<const std::uint8_t*> (text.data()), text.size(), maxTextLength);
    text = text.substr (0, n);
    return true;
}

// scanTextLine() counts on this having been checked and does not check it itself.
bool isUtf8 (const std::uint8_t* line, std::size_t length) noexcept
{
    return utf8::isValid (line, length);
}

std::string csvValueRow (std::uint64_t timestamp, const float* values, std::size_t count)
{
    std::string row = std::to_string (timestamp);
    // Sixteen characters a value is an estimate that saves reallocations, not a limit; a longer
    // row still grows.
    row.reserve (row.size() + count * 16 + 1);

    // Large enough for any float in this format: the longest has a sign, 39 digits, a point and 6
    // decimals, 47 characters in all.
    char buffer[64];
    for (std::size_t i = 0; i < count; ++i)
    {
        row += ',';
        // Six decimals whatever the size: 0.5 becomes "0.500000" and 0.0000001 becomes "0.000000".
        // to_chars ignores the locale, so the point never turns into a comma and splits the
        // column.
        const auto r = std::to_chars (buffer, buffer + sizeof buffer, values[i], std::chars_format::fixed, 6);
        if (r.ec == std::errc())
            row.append (buffer, r.ptr);
    }

    row += '\n';
    return row;
}

std::string csvTextRow (std::uint64_t timestamp, const char* text, std::size_t length)
{
    std::string row = std::to_string (timestamp);
    row += ',';
    row.reserve (row.size() + length + 1);

    for (std::size_t i = 0; i < length; ++i)
    {
        const auto c = (unsigned char) text[i];
        // Replaces byte by byte, so a newline can't break the row in two, and a two-byte UTF-8
        // character becomes two spaces. The text keeps its length, which the reserve above counts
        // on.
        row += (c < 0x20 || c > 0x7E) ? ' ' : (char) c;
    }

    row += '\n';
    return row;
}

} // namespace vantor::data_messages::detail
