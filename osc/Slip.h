#pragma once

// SLIP framing (RFC 1055 byte values): a packet travels as its escaped bytes
// followed by one END.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Slip
{
    constexpr uint8_t END = 0xC0;
    constexpr uint8_t ESC = 0xDB;
    constexpr uint8_t ESC_END = 0xDC;
    constexpr uint8_t ESC_ESC = 0xDD;

    /** The frame of one packet: every END and ESC escaped, then exactly one END. */
    std::vector<uint8_t> encode (const uint8_t* data, size_t size);
}

/** Collects received bytes into frames and hands over the unescaped data of every
    well-formed, non-empty frame.

    A frame (its END included) holds at most `bufferSize - 1` bytes. A longer one is
    dropped as a whole: everything up to and including its END is discarded, and the
    frames after it are received normally. A frame with an ESC that is not followed
    by ESC_END or ESC_ESC is dropped. */
class SlipReceiver
{
public:
    static constexpr size_t bufferSize = 65535;

    using FrameCallback = std::function<void (const uint8_t* data, size_t size)>;

    explicit SlipReceiver (FrameCallback onFrame);

    void feed (const uint8_t* bytes, size_t count);

    /** Number of frames dropped so far (bad escapes, overflows). Empty frames do not count. */
    size_t getDroppedFrameCount() const noexcept { return dropped; }

private:
    void frameEnded();

    FrameCallback onFrame;
    std::vector<uint8_t> buffer;
    size_t position = 0;
    bool discardingOversizeFrame = false;
    size_t dropped = 0;
};
