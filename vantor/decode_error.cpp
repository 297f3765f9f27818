/*
 * Turns a decode error into its enumerator's name, returned as a string literal that the caller
 * must not free.
 */
#include "vantor/decode_error.h"

namespace vantor::decode_error
{

const char* toString (DecodeError error) noexcept
{
    switch (error)
    {
        case DecodeError::LineTooLong:          return "LineTooLong";
        case DecodeError::UnknownIdentifier:    return "UnknownIdentifier";
        case DecodeError::JsonNotUtf8:          return "JsonNotUtf8";
        case DecodeError::JsonUnparsable:       return "JsonUnparsable";
        case DecodeError::JsonNotObject:        return "JsonNotObject";
        case DecodeError::JsonNotSingleMember:  return "JsonNotSingleMember";
        case DecodeError::BadEscape:            return "BadEscape";
        case DecodeError::WrongBinaryLength:    return "WrongBinaryLength";
        case DecodeError::AsciiUnparsable:      return "AsciiUnparsable";
    }
    // Reached for a number outside the enum, such as 9. With no default case, compilers can warn
    // about an enumerator missing above.
    return "Unknown";
}

} // namespace vantor::decode_error
