#pragma once

/** The longest texts the program keeps. The editors accept at most these many
    characters and the file reader cuts longer texts to them, so a text the program
    wrote comes back whole, and a file cannot bring in a text that no editor could show.
    The text boxes of the program stay quick up to these lengths (bench_TextBoxes). */

/** Names and titles: a property whose identifier ends in "Name", or "Title". */
constexpr int maxNameLength = 1000;

/** Every other text edited in a single-line box: addresses, identifiers, lists of names. */
constexpr int maxLineTextLength = 1000;

/** Notes, descriptions and texts to speak ("Description", "Text"): the scene notes
    editor and the description editors take this many. */
constexpr int maxFreeTextLength = 250000;
