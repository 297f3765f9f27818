/*
 * Pins down the text form of device output values: byte blocks written as JUCE memory-block text,
 * and plain hex for a single colour. The encoders' blocks are compared byte by byte after
 * decoding, and their text is also compared with what a Python child process makes, so that a
 * mistake shared by JUCE's writer and reader would still show. The decoders are fed short, long
 * and unparsable input and must answer with fixed fallback values. The encoding test needs a
 * runnable python3.
 */
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include "devices/DeviceOutputValue.h"

namespace
{
    using namespace vorlet::test;

    juce::MemoryBlock decoded (const juce::String& text)
    {
        juce::MemoryBlock block;
        // A failed parse is recorded but does not stop the test, so the text is printed to tell
        // which input was bad.
        EXPECT_TRUE (block.fromBase64Encoding (text)) << text;
        return block;
    }

    std::vector<int> bytesOf (const juce::MemoryBlock& block)
    {
        std::vector<int> out;
        for (size_t i = 0; i < block.getSize(); ++i)
            out.push_back ((juce::uint8) block[(int) i]);
        return out;
    }

    juce::String blockText (std::vector<int> bytes)
    {
        juce::MemoryBlock block;
        for (auto b : bytes)
            block.append (&b, 1);   // little-endian int: its first byte is the value
        return block.toBase64Encoding();
    }

    /** JUCE's memory-block text made independently: "<count>." then 6 bits per character,
        taken from the bytes' bits in little-endian order. */
    std::string pythonBlockText (const std::vector<int>& bytes)
    {
        // The comma left after the last number is valid in a Python list.
        std::string list;
        for (auto b : bytes)
            list += std::to_string (b) + ",";

        // The bytes become one little-endian integer, and each character takes the next six bits
        // from its low end. The length is rounded up: 7 bytes are 56 bits, (56 + 5) / 6 gives 10
        // characters, and the last one carries only two data bits.
        const std::string script =
            "import sys\n"
            "a='.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'\n"
            "b=bytes([" + list + "])\n"
            "v=int.from_bytes(b,'little')\n"
            "n=(len(b)*8+5)//6\n"
            "sys.stdout.write(str(len(b))+'.'+''.join(a[(v>>(6*i))&63] for i in range(n)))\n";
        return ChildProcess::run ({ "python3", "-c", script });
    }
}

TEST (DeviceOutputValue, EncodesColourAndNumberAndGradientAsLittleEndianBlocks)
{
    // Three colour bytes without the alpha, then the float's four: 1.0f is 0x3f800000, stored as
    // 00 00 80 3f.
    const auto colourAndNumber = DeviceOutputValue::fromColourAndNumber (juce::Colour (0xff25cdbd), 1.0f);
    EXPECT_EQ (bytesOf (decoded (colourAndNumber)), (std::vector<int> { 0x25, 0xcd, 0xbd, 0x00, 0x00, 0x80, 0x3f }));

    const auto gradient = DeviceOutputValue::fromColourGradient (juce::Colour (0xff25cdbd), juce::Colour (0xffea299a),
                                                                 1.0f, 127.0f);
    EXPECT_EQ (bytesOf (decoded (gradient)),
               (std::vector<int> { 0x25, 0xcd, 0xbd, 0xea, 0x29, 0x9a, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0xfe, 0x42 }));

    // The text is JUCE's "<count>.<chars>", as an encoder written apart from JUCE makes it.
    EXPECT_EQ (colourAndNumber.toStdString(), pythonBlockText ({ 0x25, 0xcd, 0xbd, 0x00, 0x00, 0x80, 0x3f }));
    EXPECT_EQ (gradient.toStdString(),
               pythonBlockText ({ 0x25, 0xcd, 0xbd, 0xea, 0x29, 0x9a, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0xfe, 0x42 }));
    EXPECT_TRUE (colourAndNumber.startsWith ("7."));
    EXPECT_TRUE (gradient.startsWith ("14."));

    EXPECT_EQ (DeviceOutputValue::fromColour (juce::Colour (0xffff0000)), "ffff0000");
    // Leading zeros are dropped, so a colour with zero alpha gives a shorter text.
    EXPECT_EQ (DeviceOutputValue::fromColour (juce::Colour (0x0000ff00)), "ff00");
}

TEST (DeviceOutputValue, ColourAndNumberDecodesOnlyFromExactlySevenBytes)
{
    struct Case { const char* what; juce::var value; juce::uint32 colour; float number; };
    // A wrong length is not read in part: even 8 bytes that begin with a valid 7 give opaque black
    // and 0.
    const Case cases[] = {
        { "7 bytes", blockText ({ 0x25, 0xcd, 0xbd, 0x00, 0x00, 0x80, 0x3f }), 0xff25cdbd, 1.0f },
        { "6 bytes", blockText ({ 0x25, 0xcd, 0xbd, 0x00, 0x00, 0x80 }), 0xff000000, 0.0f },
        { "8 bytes", blockText ({ 0x25, 0xcd, 0xbd, 0x00, 0x00, 0x80, 0x3f, 0x01 }), 0xff000000, 0.0f },
        { "not block text", "ff25cdbd", 0xff000000, 0.0f },
        { "huge count", "99999999999.AAAA", 0xff000000, 0.0f },
        { "void", juce::var(), 0xff000000, 0.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto v = DeviceOutputValue::toColourAndNumber (c.value);
        EXPECT_EQ (v.colour.getARGB(), c.colour);
        EXPECT_EQ (v.number, c.number);
    }
}

TEST (DeviceOutputValue, GradientReadsMissingBytesAsZeroAndColoursOpaque)
{
    const auto full = DeviceOutputValue::toGradient (
        DeviceOutputValue::fromColourGradient (juce::Colour (0x1025cdbd), juce::Colour (0xffea299a), 1.0f, 127.0f));
    EXPECT_EQ (full.first.getARGB(), 0xff25cdbdu);   // no alpha is stored: decoded colours are opaque
    EXPECT_EQ (full.second.getARGB(), 0xffea299au);
    EXPECT_EQ (full.firstValue, 1.0f);
    EXPECT_EQ (full.secondValue, 127.0f);

    // Unlike the seven-byte form, a short gradient is used as far as it goes: the fourth byte
    // becomes the second colour's red, and its green, its blue and both numbers read as zero.
    const auto shortOne = DeviceOutputValue::toGradient (blockText ({ 0x25, 0xcd, 0xbd, 0xea }));
    EXPECT_EQ (shortOne.first.getARGB(), 0xff25cdbdu);
    EXPECT_EQ (shortOne.second.getARGB(), 0xffea0000u);
    EXPECT_EQ (shortOne.firstValue, 0.0f);
    EXPECT_EQ (shortOne.secondValue, 0.0f);

    const auto garbage = DeviceOutputValue::toGradient ("no value");
    EXPECT_EQ (garbage.first.getARGB(), 0xff000000u);
    EXPECT_EQ (garbage.second.getARGB(), 0xff000000u);

    EXPECT_EQ (DeviceOutputValue::toColour ("ffff0000").getARGB(), 0xffff0000u);
    // Unreadable hex gives a fully transparent 0 here, not the opaque black of the block decoders.
    EXPECT_EQ (DeviceOutputValue::toColour ("xyz").getARGB(), 0u);
}
