/*
 * Converts between packets and SLIP frames. Encoding works on a whole packet at once; receiving
 * keeps its position between calls, so a frame may arrive split over several feeds or share one
 * with others. Each END triggers a check of the collected frame, then its unescaping and the
 * callback.
 */
#include "osc/Slip.h"

std::vector<uint8_t> Slip::encode (const uint8_t* data, size_t size)
{
    // Count first, to allocate once: C0 01 DB has two bytes to escape and becomes DB DC 01 DB DD
    // C0, which is 3 + 2 + 1 = 6 bytes.
    size_t escapes = 0;
    for (size_t i = 0; i < size; ++i)
        if (data[i] == END || data[i] == ESC)
            ++escapes;

    std::vector<uint8_t> frame;
    frame.reserve (size + escapes + 1);

    for (size_t i = 0; i < size; ++i)
    {
        const auto b = data[i];
        if (b == END)       { frame.push_back (ESC); frame.push_back (ESC_END); }
        else if (b == ESC)  { frame.push_back (ESC); frame.push_back (ESC_ESC); }
        else                frame.push_back (b);
    }

    frame.push_back (END);
    return frame;
}

SlipReceiver::SlipReceiver (FrameCallback callback)
    : onFrame (std::move (callback)), buffer (bufferSize)
{
}

void SlipReceiver::feed (const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const auto b = bytes[i];

        if (discardingOversizeFrame)
        {
            if (b == Slip::END)
                discardingOversizeFrame = false;
            continue;
        }

        buffer[position++] = b;

        // Checking after each store keeps position below bufferSize for the next one. If the byte
        // that fills the buffer is itself an END, the frame is over and nothing more is discarded.
        if (position >= bufferSize)
        {
            // Too long to be a frame: drop it up to its END, then go on with what follows.
            position = 0;
            discardingOversizeFrame = (b != Slip::END);
            ++dropped;
        }
        else if (b == Slip::END)
        {
            frameEnded();
            position = 0;
        }
    }
}

void SlipReceiver::frameEnded()
{
    // The buffer holds one frame whose last byte is its END.
    const size_t frameLength = position - 1;
    size_t dataBytes = 0;

    for (size_t i = 0; i < frameLength; ++i)
    {
        if (buffer[i] == Slip::ESC)
        {
            // An ESC right before the END has no partner and spoils the frame too.
            if (i + 1 >= frameLength || (buffer[i + 1] != Slip::ESC_END && buffer[i + 1] != Slip::ESC_ESC))
            {
                ++dropped;
                return;
            }
            ++i;
        }
        ++dataBytes;
    }

    // Back-to-back ENDs end up here.
    if (dataBytes == 0)
        return;

    std::vector<uint8_t> data;
    data.reserve (dataBytes);

    // The first pass has checked every escape, so buffer[i + 1] belongs to the frame.
    for (size_t i = 0; i < frameLength; ++i)
    {
        if (buffer[i] == Slip::ESC)
        {
            data.push_back (buffer[i + 1] == Slip::ESC_END ? Slip::END : Slip::ESC);
            ++i;
        }
        else
        {
            data.push_back (buffer[i]);
        }
    }

    if (onFrame)
        onFrame (data.data(), data.size());
}
