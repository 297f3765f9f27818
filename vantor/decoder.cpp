#include "vantor/decoder.h"

#include "vantor/utf8.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vantor::decoder
{

using decode_error::DecodeError;
using dispatcher::DispatcherMessage;

namespace
{
    constexpr std::uint8_t newline = 0x0A;
    constexpr std::uint8_t escape = 0xDB;
    constexpr std::uint8_t escapedNewline = 0xDC;
    constexpr std::uint8_t escapedEscape = 0xDD;

    // A long run (a whole file at once) goes out in parts of this many outcomes, so the
    // dispatcher can start on it early and the batch stays small.
    constexpr std::size_t maxBatch = 256;

    /** Undoes the byte stuffing in place; returns the new length, or 0 when an
        escape byte is followed by anything else (or by nothing). */
    std::size_t unstuff (std::uint8_t* bytes, std::size_t length) noexcept
    {
        std::size_t out = 0;

        for (std::size_t in = 0; in < length; ++in)
        {
            auto b = bytes[in];

            if (b == escape)
            {
                if (in + 1 >= length)
                    return 0;

                const auto next = bytes[++in];
                if (next == escapedNewline)      b = newline;
                else if (next == escapedEscape)  b = escape;
                else                             return 0;
            }

            bytes[out++] = b;
        }

        return out;
    }

    /** Offers the line to each kind in decoding order; the first kind whose
        identifier matches decides. */
    template <std::size_t I = 0>
    DispatcherMessage decodeDataLine (const std::uint8_t* bytes, std::size_t length)
    {
        if constexpr (I == data_messages::kindCount)
        {
            return DecodeError::UnknownIdentifier;
        }
        else
        {
            using Kind = std::tuple_element_t<I, data_messages::AllKinds>;
            auto result = Kind::parse (bytes, length);

            if (result.ok())
                return DispatcherMessage (std::in_place_type<Kind>, std::move (result).value());

            if (result.error() != DecodeError::UnknownIdentifier)
                return result.error();

            return decodeDataLine<I + 1> (bytes, length);
        }
    }
}

void Decoder::process_bytes (const std::uint8_t* bytes, std::size_t length)
{
    statistics.data_total += length;

    // Room for the lines of a typical read (about 60 in 2 KB), so a fresh batch does not
    // grow step by step.
    if (pending.capacity() < 64)
        pending.reserve (64);

    std::size_t i = 0;
    while (i < length)
    {
        // Copy up to and including the next newline, or as much as the buffer takes.
        const auto* start = bytes + i;
        const auto span = std::min (length - i, lineBufferSize - fill);
        const auto* found = static_cast<const std::uint8_t*> (std::memchr (start, newline, span));
        const auto count = found != nullptr ? (std::size_t) (found - start) + 1 : span;

        std::memcpy (line + fill, start, count);
        fill += count;
        i += count;

        if (fill == lineBufferSize)
        {
            // 4096 bytes without a newline among the first 4095: drop them all,
            // even when the last one is the newline.
            fill = 0;
            sendError (DecodeError::LineTooLong);
            continue;
        }

        if (found == nullptr)
            continue;

        const auto lineLength = fill;
        fill = 0;
        handleLine (line, lineLength);
    }

    if (! pending.empty())
        dispatcher.send_all (pending);   // a refused batch is simply dropped
}

void Decoder::handleLine (std::uint8_t* bytes, std::size_t length)
{
    if (bytes[0] == '{')
    {
        // A command response; these are never stuffed.
        if (! utf8::isValid (bytes, length))
            return sendError (DecodeError::JsonNotUtf8);

        auto parsed = command_message::CommandMessage::parse_json (
            std::string_view (reinterpret_cast<const char*> (bytes), length));

        if (! parsed.ok())
            return sendError (parsed.error());

        return sendMessage (std::move (parsed).value());
    }

    const auto unstuffedLength = unstuff (bytes, length);
    if (unstuffedLength == 0)
        return sendError (DecodeError::BadEscape);

    auto outcome = decodeDataLine (bytes, unstuffedLength);

    if (auto* error = std::get_if<DecodeError> (&outcome))
        return sendError (*error);

    sendMessage (std::move (outcome));
}

void Decoder::sendMessage (DispatcherMessage&& message)
{
    ++statistics.message_total;
    pending.push_back (std::move (message));

    if (pending.size() >= maxBatch)
        dispatcher.send_all (pending);
}

void Decoder::sendError (DecodeError error)
{
    ++statistics.error_total;
    pending.emplace_back (error);

    if (pending.size() >= maxBatch)
        dispatcher.send_all (pending);
}

} // namespace vantor::decoder
