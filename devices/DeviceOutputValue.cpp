/*
 * Packs feedback colours and numbers into bytes stored as JUCE base-64 text, or a plain colour
 * into hex, and unpacks them again. The writers append fields in a fixed order and the readers
 * fetch them by byte offset, so a change to one side must be made to the other. Reads past the end
 * of a block give 0, which lets a short gradient still be read.
 */
#include "devices/DeviceOutputValue.h"
#include "devices/BlockText.h"

#include <cstring>

namespace DeviceOutputValue
{

namespace
{
    // Stored values come from project and preset files: decoded strictly, never more
    // than a few bytes whatever count the text claims.
    constexpr size_t maxValueBytes = 64;

    void appendColour (juce::MemoryOutputStream& out, juce::Colour c)
    {
        out.writeByte ((char) c.getRed());
        out.writeByte ((char) c.getGreen());
        out.writeByte ((char) c.getBlue());
    }

    bool readBlock (const juce::var& value, juce::MemoryBlock& block)
    {
        return BlockText::decode (value.toString(), block, maxValueBytes);
    }

    // The bounds check is what allows the readers below to use fixed offsets on a block of any
    // size.
    juce::uint8 byteAt (const juce::MemoryBlock& block, size_t offset)
    {
        return offset < block.getSize() ? (juce::uint8) block[(int) offset] : (juce::uint8) 0;
    }

    // Builds the bits by shifting, so the stored little-endian order reads the same on any
    // machine: bytes 00 00 80 3F become 0x3F800000, which is 1.0.
    float floatAt (const juce::MemoryBlock& block, size_t offset)
    {
        const juce::uint32 bits = (juce::uint32) byteAt (block, offset)
                                | ((juce::uint32) byteAt (block, offset + 1) << 8)
                                | ((juce::uint32) byteAt (block, offset + 2) << 16)
                                | ((juce::uint32) byteAt (block, offset + 3) << 24);
        float f;
        std::memcpy (&f, &bits, 4);
        return f;
    }

    // Bytes 25 CD BD become 0xFF25CDBD; the alpha is set here because the byte forms store none.
    juce::Colour opaqueAt (const juce::MemoryBlock& block, size_t offset)
    {
        return juce::Colour ((juce::uint32) (0xFF000000u | ((juce::uint32) byteAt (block, offset) << 16)
                                             | ((juce::uint32) byteAt (block, offset + 1) << 8)
                                             | byteAt (block, offset + 2)));
    }
}

juce::String fromColourAndNumber (juce::Colour colour, float number)
{
    juce::MemoryOutputStream out;
    appendColour (out, colour);
    out.writeFloat (number);   // little-endian whatever the machine
    return out.getMemoryBlock().toBase64Encoding();
}

juce::String fromColourGradient (juce::Colour first, juce::Colour second, float firstValue, float secondValue)
{
    juce::MemoryOutputStream out;
    appendColour (out, first);
    appendColour (out, second);
    out.writeFloat (firstValue);
    out.writeFloat (secondValue);
    return out.getMemoryBlock().toBase64Encoding();
}

// Unlike the byte forms this keeps the alpha.
juce::String fromColour (juce::Colour colour)
{
    return juce::String::toHexString ((int) colour.getARGB());
}

ColourAndNumber toColourAndNumber (const juce::var& value)
{
    juce::MemoryBlock block;
    // The exact size keeps a 14-byte gradient from being read as a colour and a number.
    if (! readBlock (value, block) || block.getSize() != 7)
        return {};

    return { opaqueAt (block, 0), floatAt (block, 3) };
}

Gradient toGradient (const juce::var& value)
{
    juce::MemoryBlock block;
    readBlock (value, block);   // text that does not decode reads as all zero

    Gradient g;
    // Offsets follow fromColourGradient: colours at 0 and 3, floats at 6 and 10, ending at 14.
    g.first = opaqueAt (block, 0);
    g.second = opaqueAt (block, 3);
    g.firstValue = floatAt (block, 6);
    g.secondValue = floatAt (block, 10);
    return g;
}

juce::Colour toColour (const juce::var& value)
{
    return juce::Colour ((juce::uint32) value.toString().getHexValue32());
}

} // namespace DeviceOutputValue
