/*
 * Converts binary blocks to and from JUCE's base-64 text, with decode() checking count, alphabet
 * and length before the library's decoder sees the text.
 */
#include "devices/BlockText.h"

namespace BlockText
{

juce::String encode (const void* data, size_t numBytes)
{
    return juce::MemoryBlock (data, numBytes).toBase64Encoding();
}

juce::String encode (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

bool decode (const juce::String& text, juce::MemoryBlock& out, size_t maxBytes)
{
    const int dot = text.indexOfChar ('.');
    // Ten digits cover any 32-bit count and cannot overflow the 64-bit parse.
    if (dot <= 0 || dot > 10)
        return false;

    const auto countText = text.substring (0, dot);
    if (! countText.containsOnly ("0123456789"))
        return false;

    const auto count = (juce::uint64) countText.getLargeIntValue();
    if (count > maxBytes)
        return false;

    static const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    const auto body = text.substring (dot + 1);
    if (! body.containsOnly (alphabet))
        return false;

    // Each character carries six bits: 10 bytes need 80, so 13 characters (78) fail and 14 (84)
    // pass.
    if ((juce::uint64) body.length() * 6 < count * 8)
        return false;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text) || block.getSize() != (size_t) count)
        return false;

    out = std::move (block);
    return true;
}

} // namespace BlockText
