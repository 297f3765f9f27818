#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::utf8
{

/** True when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
    nothing above U+10FFFF, no cut sequence. Zero bytes are allowed. */
bool isValid (const std::uint8_t* bytes, std::size_t length) noexcept;

/** The largest length <= maxLength that does not cut a multi-byte character of
    the (valid UTF-8) text in two. */
std::size_t cutLength (const std::uint8_t* bytes, std::size_t length, std::size_t maxLength) noexcept;

} // namespace vantor::utf8
