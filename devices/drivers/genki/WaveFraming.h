#pragma once

// Byte framing of the Wave API link: Consistent Overhead Byte Stuffing (COBS), each
// frame followed by one 0x00. Plain C++ without the framework, so the fuzz target
// drives it alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace genki
{

namespace cobs
{
    /** The COBS form of `size` bytes (without the 0x00 delimiter): blocks of at most
        254 data bytes, each led by a code byte of its length + 1; a code of 0xFF marks a
        full block that is not followed by a zero. */
    std::vector<uint8_t> encode (const uint8_t* data, size_t size);

    /** Decodes one frame (its delimiter removed) into `out`. False, with `out` left
        undefined, when the frame holds a 0 or a code byte runs past its end. */
    bool decode (const uint8_t* data, size_t size, std::vector<uint8_t>& out);
}

/** Collects notified bytes into frames and decodes them.

    Every 0x00 ends a frame; an empty frame is skipped; a frame that does not decode is
    dropped. The buffer is bounded: when a frame grows past the capacity, what was
    collected is dropped and the bytes up to the next 0x00 are skipped, so the receiver
    takes up again at the next frame. Not thread-safe: one thread feeds it.
*/
class FrameReceiver
{
public:
    explicit FrameReceiver (size_t capacityToUse = 4096) : capacity (capacityToUse) {}

    /** Feeds bytes; calls `onFrame` with each decoded, non-empty frame, in order. */
    void append (const uint8_t* data, size_t size, const std::function<void (const uint8_t*, size_t)>& onFrame);

    void reset()                                { buffer.clear(); skippingToDelimiter = false; }

    size_t getNumBufferedBytes() const noexcept { return buffer.size(); }
    uint64_t getNumMalformedFrames() const noexcept { return malformedFrames; }
    uint64_t getNumOverflows() const noexcept   { return overflows; }

private:
    const size_t capacity;
    std::vector<uint8_t> buffer, decoded;
    bool skippingToDelimiter = false;
    uint64_t malformedFrames = 0, overflows = 0;
};

} // namespace genki
