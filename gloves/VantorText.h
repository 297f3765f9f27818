#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

/** Reads a 256-byte text field of the sensor-module library: at most `length` bytes
    (when given), never past the field, and never past its first NUL byte, so a length
    that does not match its field cannot read beyond it. */
template <std::size_t N>
juce::String vantorText (const char (&field)[N], std::uint64_t length = N)
{
    const auto limit = (std::size_t) std::min<std::uint64_t> (length, N);
    const auto* end = static_cast<const char*> (std::memchr (field, 0, limit));
    const auto size = end != nullptr ? (std::size_t) (end - field) : limit;
    return juce::String::fromUTF8 (field, (int) size);
}
