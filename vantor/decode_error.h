#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace vantor::decode_error
{

/** Why a line of a sensor module's stream could not be decoded. */
enum class DecodeError : std::uint32_t
{
    LineTooLong = 0,          // 4096 bytes arrived without a newline among the first 4095
    UnknownIdentifier = 1,    // no message kind recognises the first byte of the line
    JsonNotUtf8 = 2,          // a line that begins with '{' is not valid UTF-8
    JsonUnparsable = 3,       // the JSON text does not parse
    JsonNotObject = 4,        // the JSON text is not an object
    JsonNotSingleMember = 5,  // the object does not hold exactly one member
    BadEscape = 6,            // 0xDB followed by a byte other than 0xDC or 0xDD
    WrongBinaryLength = 7,    // a binary message does not have the length of its kind
    AsciiUnparsable = 8,      // a text message is not UTF-8 or does not match its kind's format
};

const char* toString (DecodeError error) noexcept;

/** A value or the decode error that kept it from being made. */
template <typename T>
class Result
{
public:
    Result (T v) : value_ (std::move (v)) {}
    Result (DecodeError e) : error_ (e) {}

    bool ok() const noexcept                 { return value_.has_value(); }
    explicit operator bool() const noexcept  { return ok(); }

    const T& value() const&                  { return *value_; }
    T& value() &                             { return *value_; }
    T&& value() &&                           { return std::move (*value_); }

    /** The error; only meaningful when ok() is false. */
    DecodeError error() const noexcept       { return error_; }

private:
    std::optional<T> value_;
    DecodeError error_ = DecodeError::UnknownIdentifier;
};

} // namespace vantor::decode_error
