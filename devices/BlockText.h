#pragma once

#include <juce_core/juce_core.h>

/** The text form in which binary values live in the project tree and in posture files
    (training data, flex calibration): JUCE's memory-block base-64 text, the decimal byte
    count, ".", then one character per 6 bits from the alphabet
    ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+".

    JUCE's own decoder trusts the count (a negative or huge count allocates before
    anything is checked) and skips characters it does not know; these texts come from
    files, so decode() checks the whole text first.
*/
namespace BlockText
{
    juce::String encode (const void* data, size_t numBytes);
    juce::String encode (const juce::MemoryBlock& block);

    /** Fills `out` from `text` and returns true, or returns false and leaves `out` alone
        when the text is not a whole block text: no ".", a count that is not plain digits
        or is above `maxBytes`, a character outside the alphabet, or fewer characters than
        the count needs. */
    bool decode (const juce::String& text, juce::MemoryBlock& out, size_t maxBytes);
}
