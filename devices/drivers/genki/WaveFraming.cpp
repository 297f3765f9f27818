/*
 * Encodes messages into blocks without zeros and recovers them from a byte stream cut at arbitrary
 * points. The receiver keeps its partial frame between calls, so one frame may arrive over several
 * appends and one append may finish several frames. Each 0x00 hands the collected bytes to the
 * decoder, whose failure costs that frame alone.
 */
#include "devices/drivers/genki/WaveFraming.h"

namespace genki
{

std::vector<uint8_t> cobs::encode (const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve (size + size / 254 + 2);

    size_t codeIndex = 0;
    // A placeholder for the code byte, filled in once the block's length is known. Example: 11 00
    // 22 becomes 02 11 02 22.
    out.push_back (0);
    uint8_t code = 1;

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            out[codeIndex] = code;
            codeIndex = out.size();
            out.push_back (0);
            code = 1;
            continue;
        }

        out.push_back (data[i]);

        // Reaches 0xff after 254 non-zero bytes, the longest block one code byte can describe.
        if (++code == 0xff)
        {
            out[codeIndex] = code;

            if (i + 1 == size)
                return out;   // a full block at the end needs no block after it

            codeIndex = out.size();
            out.push_back (0);
            code = 1;
        }
    }

    out[codeIndex] = code;
    return out;
}

bool cobs::decode (const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    out.clear();
    size_t i = 0;

    while (i < size)
    {
        const uint8_t code = data[i++];

        // The index is already past the code byte, so size - i is what remains and cannot wrap.
        if (code == 0 || (size_t) (code - 1) > size - i)
            return false;   // a block running past the frame's end

        for (size_t k = 0; k < (size_t) (code - 1); ++k)
        {
            if (data[i + k] == 0)
                return false;   // a zero is never stuffed into a block
            out.push_back (data[i + k]);
        }
        i += (size_t) (code - 1);

        // Restores the zero between two blocks; the last block has none after it.
        if (code != 0xff && i < size)
            out.push_back (0);
    }

    return true;
}

//==============================================================================
void FrameReceiver::append (const uint8_t* data, size_t size, const std::function<void (const uint8_t*, size_t)>& onFrame)
{
    for (size_t i = 0; i < size; ++i)
    {
        const uint8_t b = data[i];

        if (skippingToDelimiter)
        {
            skippingToDelimiter = (b != 0);
            continue;
        }

        if (b != 0)
        {
            // Tested before storing, so a frame of exactly the capacity still passes.
            if (buffer.size() >= capacity)
            {
                ++overflows;
                buffer.clear();
                skippingToDelimiter = true;
                continue;
            }

            buffer.push_back (b);
            continue;
        }

        if (buffer.empty())
            continue;

        if (cobs::decode (buffer.data(), buffer.size(), decoded))
        {
            if (! decoded.empty())
                onFrame (decoded.data(), decoded.size());
        }
        else
        {
            ++malformedFrames;
        }

        buffer.clear();
    }
}

} // namespace genki
