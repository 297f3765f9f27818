/*
 * Two cuts of a text are checked from tables, one bounded in code points and the other in UTF-8
 * bytes. Both are expected to keep the longest start that fits and ends between two visible
 * characters, so a character that would be split is left out whole and the result can be empty.
 * Each row is a separate call that depends on no other.
 */
#include "support/TestSupport.h"

#include "platform/TextCuts.h"

using namespace vorlet;

namespace
{
    // The plain juce::String constructor reads a literal as ASCII, so text with bytes above 127
    // has to go through here.
    juce::String utf8 (const char* text)    { return juce::String::fromUTF8 (text); }
}

// Each case is a text whose bound falls at, inside or just after one visible character
// made of several code points, and the start that is kept.
TEST (TextCuts, ACutNeverSplitsWhatTheUserSeesAsOneCharacter)
{
    struct Case { const char* what; juce::String text; int bound; juce::String kept; };
    // The bound counts code points. Cafe with a combining accent has five and fits 5, while bound
    // 2 in the third row falls between e and its accent, so the e goes too. Flags are pairs: with
    // four flag letters and bound 3 the first pair stays and the second goes whole. A joiner ties
    // the letters on both sides, so b is given up even at bound 3, where it and the joiner would
    // fit.
    const Case cases[] = {
        { "within the bound",             utf8 ("Cafe\xcc\x81"),                 5, utf8 ("Cafe\xcc\x81") },
        { "a plain cut",                  "Scene name",                         5, "Scene" },
        { "an accent after the bound",    utf8 ("De\xcc\x81j\xc3\xa0"),             2, "D" },
        { "two marks on one letter",      utf8 ("ae\xcc\x81\xcc\xa3x"),            3, "a" },
        { "an enclosing mark",            utf8 ("a1\xe2\x83\xa3"),                 2, "a" },
        { "a Devanagari vowel sign",      utf8 ("\xe0\xa4\x95\xe0\xa4\xbf\xe0\xa4\x95"), 1, "" },
        { "a variation selector",         utf8 ("x\xe2\x9d\xa4\xef\xb8\x8f"),       2, "x" },
        { "a skin tone",                  utf8 ("x\xf0\x9f\x91\x8b\xf0\x9f\x8f\xbd"), 2, "x" },
        { "a joined family",              utf8 ("x\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"), 5, "x" },
        { "a joiner at the bound",        utf8 ("ab\xe2\x80\x8d" "c"),            3, "a" },
        { "a joiner after the bound",     utf8 ("ab\xe2\x80\x8d" "c"),            2, "a" },
        { "half a flag",                  utf8 ("x\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"), 2, "x" },
        { "two flags, cut in the second", utf8 ("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"), 3,
                                          utf8 ("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa") },
        { "a subdivision flag",           utf8 ("x\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xbf"), 3, "x" },
        { "CR LF",                        "ab\r\ncd",                           3, "ab" },
        { "a mark after a line feed",     utf8 ("a\n\xcc\x81" "b"),                2, "a\n" },
        { "Hangul jamo of one syllable",  utf8 ("x\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8"), 3, "x" },
        { "Hangul syllable and a final",  utf8 ("x\xea\xb0\x80\xe1\x86\xa8"),       2, "x" },
        { "two Hangul syllables",         utf8 ("\xea\xb0\x80\xea\xb0\x81"),         1, utf8 ("\xea\xb0\x80") },
        { "a first character too long",   utf8 ("e\xcc\x81\xcc\x81\xcc\x81"),       2, "" },
        { "no room",                      "abc",                                0, "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (graphemeSafeStart (c.text, c.bound), c.kept) << c.what;
}

// The same cuts by UTF-8 bytes, for names bounded in bytes.
TEST (TextCuts, AByteBoundedCutEndsAtAWholeCharacterToo)
{
    struct Case { const char* what; juce::String text; size_t bytes; juce::String kept; };
    // In the first two rows the letters take 1, 2, 1 and 2 bytes: 6 holds them all, and 5 ends
    // inside the last one, leaving 4 bytes. The flag is two code points of 4 bytes each, so 8
    // bytes hold the x and less than the whole flag.
    const Case cases[] = {
        { "within the bound",         utf8 ("D\xc3\xa9j\xc3\xa0"),                6, utf8 ("D\xc3\xa9j\xc3\xa0") },
        { "inside a code point",      utf8 ("D\xc3\xa9j\xc3\xa0"),                5, utf8 ("D\xc3\xa9j") },
        { "inside its accent",        utf8 ("De\xcc\x81j"),                       3, "D" },
        { "after the base",           utf8 ("De\xcc\x81j"),                       2, "D" },
        { "a whole accented letter",  utf8 ("De\xcc\x81j"),                       4, utf8 ("De\xcc\x81") },
        { "half a flag",              utf8 ("x\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"), 8, "x" },
        { "a joined family",          utf8 ("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"), 7, "" },
        { "no room",                  "abc",                                    0, "" },
    };

    for (auto& c : cases)
    {
        const auto kept = graphemeSafeStartWithinUtf8Bytes (c.text, c.bytes);
        EXPECT_EQ (kept, c.kept) << c.what;
        // Checks the bound itself, apart from the expected text in the table.
        EXPECT_LE (kept.getNumBytesAsUTF8(), c.bytes) << c.what;
    }
}
