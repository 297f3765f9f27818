#include "support/TestSupport.h"

#include "model/TextBounds.h"

namespace
{
    juce::String utf8 (const char* text)    { return juce::String::fromUTF8 (text); }

    /** `count` times `unit`. */
    juce::String times (const char* unit, int count)   { return juce::String::repeatedString (utf8 (unit), count); }
}

TEST (TextBounds, AMadeNameKeepsItsPrefixAndSuffixAndCutsTheNameBeforeAWholeCharacter)
{
    const auto room = maxNameLength - 8 - 2;
    const auto base = times ("a", room - 1);

    // The accented letter would end one past the bound: it goes whole.
    const auto made = nameWithinBound ("Copy of ", base + utf8 ("e\xcc\x81xyz"), " 2");
    EXPECT_EQ (made, "Copy of " + base + " 2");

    // It fits exactly: kept with its accent.
    EXPECT_EQ (nameWithinBound ("Copy of ", base + utf8 ("\xcc\x81"), " 2"), "Copy of " + base + utf8 ("\xcc\x81") + " 2");

    // A name of flags is cut between two flags.
    const auto flags = times ("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", maxNameLength);
    const auto flagged = nameWithinBound ({}, flags, " 1");
    EXPECT_EQ (flagged, times ("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", (maxNameLength - 2) / 2) + " 1");
}
