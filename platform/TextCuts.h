#pragma once

#include <juce_core/juce_core.h>

namespace vorlet
{

/** The longest start of `text` that holds at most `maxCharacters` characters (code points,
    as juce::String counts them) and ends where one character as the user sees it ends: a
    cut never separates a letter from its combining marks (accents, vowel signs, variation
    selectors, skin tones), a joiner from what it joins, the two halves of a flag, CR from
    LF, or the jamo of one Hangul syllable. A text within the bound comes back whole; when
    its first visible character alone is longer, the result is empty. Any thread. */
juce::String graphemeSafeStart (const juce::String& text, int maxCharacters);

/** The same cut for a bound in bytes: the longest such start of `text` whose UTF-8 takes at
    most `maxBytes` bytes. Any thread. */
juce::String graphemeSafeStartWithinUtf8Bytes (const juce::String& text, size_t maxBytes);

/** A start of `text` for a name bounded in bytes (a file's name): the cut above, or, when
    the first visible character alone is longer than `maxBytes`, as many of its code
    points as fit, so that a name never loses all of its text to one long character.
    Never inside a code point's byte sequence; `text` itself when it fits; empty for a
    `maxBytes` below 1. Any thread. */
juce::String leadingPartWithinBytes (const juce::String& text, int maxBytes);

} // namespace vorlet
