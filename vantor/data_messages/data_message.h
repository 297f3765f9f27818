#pragma once

#include "vantor/decode_error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

/** The data messages of a sensor module.

    Every kind comes in two forms, one line of the stream each: a text form
    ("I,1000,0.1,..." ended by a newline) and a binary form (the identifier
    letter with bit 7 set, a little-endian uint64 timestamp, little-endian
    float32 values or the bytes of a text, and the newline). The records are
    plain fixed-size values with the same layout as the records of the library's
    C interface, so they are copied, never shared.

    Each kind is described by a few constants (identifier letter, CSV file name
    and heading row, and for value kinds the list of its float fields); the
    parsing and formatting below is the same for all of them.
*/
namespace vantor::data_messages
{

using decode_error::DecodeError;
using decode_error::Result;

/** Room for a text in the text-carrying kinds: at most 255 bytes and a zero. */
constexpr std::size_t textCapacity = 256;
constexpr std::size_t maxTextLength = textCapacity - 1;

/** A data message whose kind is only known at run time (what the dispatcher's
    data closures receive). */
class DataMessage
{
public:
    virtual ~DataMessage() = default;

    virtual const char* get_csv_file_name() const = 0;
    virtual const char* get_csv_headings() const = 0;
    virtual std::string to_csv_row() const = 0;

    /** The kind's position in the decoding order (0 inertial ... 14 error). */
    virtual int kindIndex() const noexcept = 0;

    virtual std::unique_ptr<DataMessage> clone() const = 0;

    /** The concrete message when it is of kind M, else null. */
    template <typename M>
    const M* as() const noexcept;
};

namespace detail
{
    /** Reads "<id>,<timestamp>,<v1>,...,<vn>" (the line ends with its newline). */
    bool scanValueLine (std::string_view line, std::uint64_t& timestamp, float* values, std::size_t count);

    /** Reads "<id>,<timestamp>,<text>"; the text is cut to 255 bytes on a
        character boundary. */
    bool scanTextLine (std::string_view line, std::uint64_t& timestamp, std::string_view& text);

    /** True when the whole line is valid UTF-8. */
    bool isUtf8 (const std::uint8_t* line, std::size_t length) noexcept;

    std::string csvValueRow (std::uint64_t timestamp, const float* values, std::size_t count);
    std::string csvTextRow (std::uint64_t timestamp, const char* text, std::size_t length);

    inline std::uint64_t readUint64 (const std::uint8_t* p) noexcept
    {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    }

    inline float readFloat (const std::uint8_t* p) noexcept
    {
        const std::uint32_t bits = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8)
                                 | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }
}

/** The operations shared by the kinds that carry float values. Derived holds
    `timestamp` and its floats, and names them in `values()`. */
template <typename Derived, std::size_t NumValues>
struct ValueMessage
{
    static constexpr std::size_t value_count = NumValues;

    /** Length of the un-stuffed binary line: identifier, timestamp, values, newline. */
    static constexpr std::size_t binary_length = 1 + 8 + 4 * NumValues + 1;

    static constexpr std::uint8_t binary_identifier() noexcept
    {
        return (std::uint8_t) (Derived::text_identifier | 0x80);
    }

    /** One un-stuffed line, at least one byte, ending with its newline. */
    static Result<Derived> parse (const std::uint8_t* line, std::size_t length)
    {
        if (length == 0)
            return DecodeError::UnknownIdentifier;

        if (line[0] == (std::uint8_t) Derived::text_identifier)
        {
            if (! detail::isUtf8 (line, length))
                return DecodeError::AsciiUnparsable;
            return parse_ascii (std::string_view (reinterpret_cast<const char*> (line), length));
        }

        if (line[0] == binary_identifier())
            return parse_binary (line, length);

        return DecodeError::UnknownIdentifier;
    }

    static Result<Derived> parse_ascii (std::string_view line)
    {
        Derived m;
        std::array<float, NumValues> v {};
        if (! detail::scanValueLine (line, m.timestamp, v.data(), NumValues))
            return DecodeError::AsciiUnparsable;

        const auto fields = Derived::values();
        for (std::size_t i = 0; i < NumValues; ++i)
            m.*(fields[i]) = v[i];
        return m;
    }

    static Result<Derived> parse_binary (const std::uint8_t* line, std::size_t length)
    {
        if (length != binary_length)
            return DecodeError::WrongBinaryLength;

        Derived m;
        m.timestamp = detail::readUint64 (line + 1);

        const auto fields = Derived::values();
        for (std::size_t i = 0; i < NumValues; ++i)
            m.*(fields[i]) = detail::readFloat (line + 9 + 4 * i);
        return m;
    }

    const char* get_csv_file_name() const noexcept   { return Derived::csv_file_name; }
    const char* get_csv_headings() const noexcept    { return Derived::csv_headings; }

    std::string to_csv_row() const
    {
        const auto& m = static_cast<const Derived&> (*this);
        std::array<float, NumValues> v {};
        const auto fields = Derived::values();
        for (std::size_t i = 0; i < NumValues; ++i)
            v[i] = m.*(fields[i]);
        return detail::csvValueRow (m.timestamp, v.data(), NumValues);
    }
};

/** The operations shared by the kinds that carry a text. Derived holds
    `timestamp`, `text` (256 bytes) and `text_length`. */
template <typename Derived>
struct TextMessage
{
    /** The shortest binary line: identifier, timestamp, newline. */
    static constexpr std::size_t min_binary_length = 10;

    static constexpr std::uint8_t binary_identifier() noexcept
    {
        return (std::uint8_t) (Derived::text_identifier | 0x80);
    }

    static Result<Derived> parse (const std::uint8_t* line, std::size_t length)
    {
        if (length == 0)
            return DecodeError::UnknownIdentifier;

        if (line[0] == (std::uint8_t) Derived::text_identifier)
        {
            if (! detail::isUtf8 (line, length))
                return DecodeError::AsciiUnparsable;
            return parse_ascii (std::string_view (reinterpret_cast<const char*> (line), length));
        }

        if (line[0] == binary_identifier())
            return parse_binary (line, length);

        return DecodeError::UnknownIdentifier;
    }

    static Result<Derived> parse_ascii (std::string_view line)
    {
        Derived m;
        std::string_view text;
        if (! detail::scanTextLine (line, m.timestamp, text))
            return DecodeError::AsciiUnparsable;

        m.setText (text.data(), text.size());
        return m;
    }

    static Result<Derived> parse_binary (const std::uint8_t* line, std::size_t length)
    {
        if (length < min_binary_length)
            return DecodeError::WrongBinaryLength;

        Derived m;
        m.timestamp = detail::readUint64 (line + 1);
        m.setText (reinterpret_cast<const char*> (line + 9), length - min_binary_length);
        return m;
    }

    const char* get_csv_file_name() const noexcept   { return Derived::csv_file_name; }
    const char* get_csv_headings() const noexcept    { return Derived::csv_headings; }

    std::string to_csv_row() const
    {
        const auto& m = static_cast<const Derived&> (*this);
        return detail::csvTextRow (m.timestamp, m.text, m.text_length);
    }

    std::string_view textView() const noexcept
    {
        const auto& m = static_cast<const Derived&> (*this);
        return { m.text, m.text_length };
    }

    /** Copies at most 255 bytes into the text field and zeroes the rest. */
    void setText (const char* bytes, std::size_t length) noexcept
    {
        auto& m = static_cast<Derived&> (*this);
        const auto n = length < maxTextLength ? length : maxTextLength;
        std::memset (m.text, 0, sizeof m.text);
        if (n > 0)
            std::memcpy (m.text, bytes, n);
        m.text_length = n;
    }
};

} // namespace vantor::data_messages
