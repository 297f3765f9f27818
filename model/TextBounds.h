#pragma once

#include "platform/TextCuts.h"

/** The longest texts the program keeps. The editors accept at most these many
    characters, names the program makes from others stay within them (nameWithinBound),
    and the file reader cuts longer texts to them, so a text the program wrote comes
    back whole, and a file cannot bring in a text that no editor could show.
    The text boxes of the program stay quick up to these lengths (bench_TextBoxes). */

/** Names and titles: a property whose identifier ends in "Name", or "Title". */
constexpr int maxNameLength = 1000;

/** Every other text edited in a single-line box: addresses, identifiers, lists of names. */
constexpr int maxLineTextLength = 1000;

/** Notes, descriptions and texts to speak ("Description", "Text"): the scene notes
    editor and the description editors take this many. */
constexpr int maxFreeTextLength = 250000;

// The grapheme-safe cuts themselves.
using vorlet::graphemeSafeStart;
using vorlet::graphemeSafeStartWithinUtf8Bytes;

/** A name the program makes from another (a copy's "Copy of " title, a preset scene's
    numbered title): `prefix`, `name` and `suffix` joined, with `name` cut at its end so
    that the whole stays within maxNameLength characters and reads back as it was made,
    never inside a visible character (graphemeSafeStart). The prefix and suffix are kept
    whole: they tell the made name from the one it came from. */
inline juce::String nameWithinBound (const juce::String& prefix, const juce::String& name, const juce::String& suffix = {})
{
    const auto room = juce::jmax (0, maxNameLength - prefix.length() - suffix.length());
    return prefix + graphemeSafeStart (name, room) + suffix;
}
