/*
 * Checks how messages are packed for and unpacked from a byte stream, and how their payloads are
 * read. Messages are encoded with COBS, which removes zero bytes so that a zero can mark the end
 * of a frame; the receiver collects bytes as they come, cuts them at the zeros and hands each
 * decoded frame to a callback. The tests compare encodings with known bytes, decode them again,
 * and feed the receiver split, joined, broken and overlong frames. The payload parsers are tried
 * at their exact minimum length and one byte below it.
 */
#include "devices/drivers/genki/WaveFraming.h"
#include "devices/drivers/genki/WaveMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace genki;
using Bytes = std::vector<uint8_t>;

namespace
{
    // encode leaves the closing zero to its caller, so it is added here; the receiver delivers
    // nothing before it has seen one.
    Bytes encodeFrame (const Bytes& message)
    {
        auto f = cobs::encode (message.data(), message.size());
        f.push_back (0);
        return f;
    }

    struct Collected
    {
        std::vector<Bytes> frames;
        std::function<void (const uint8_t*, size_t)> sink()
        {
            // Copies the bytes, so a frame stays valid after the callback returns. The callback
            // holds a pointer to this object, which therefore has to stay in place while it is in
            // use.
            return [this] (const uint8_t* d, size_t n) { frames.emplace_back (d, d + n); };
        }
    };

    Bytes run (uint8_t value, size_t n)     { return Bytes (n, value); }
}

TEST (WaveFraming, EncodesTheReferenceVectors)
{
    // A request, and the all-dark LED message.
    EXPECT_EQ (encodeFrame (Wave::makeRequest (2)), (Bytes { 0x03, 0x01, 0x02, 0x01, 0x01, 0x00 }));

    uint8_t dark[Wave::numLeds] = {};
    const auto led = Wave::makeLedQuery (dark);
    ASSERT_EQ (led.size(), 49u);
    EXPECT_EQ (Bytes (led.begin(), led.begin() + 4), (Bytes { 0x01, 0x08, 0x2d, 0x00 }));
    // 49 bytes of message, one byte of overhead and the delimiter. The header byte 0x2d is 45, the
    // number of bytes after the four-byte header.
    EXPECT_EQ (encodeFrame (led).size(), 51u);

    // Runs of 254 and 255 non-zero bytes: a full block is marked 0xFF and needs no zero.
    auto r254 = run (0x11, 254);
    auto e254 = cobs::encode (r254.data(), r254.size());
    ASSERT_EQ (e254.size(), 255u);
    EXPECT_EQ (e254[0], 0xff);

    auto r255 = run (0x22, 255);
    auto e255 = cobs::encode (r255.data(), r255.size());
    // A full block of 1 + 254 bytes, then 0x02 and the one remaining byte: 255 + 2 = 257.
    ASSERT_EQ (e255.size(), 257u);
    EXPECT_EQ (e255[0], 0xff);
    EXPECT_EQ (e255[255], 0x02);

    // 254 non-zero bytes and then a zero: the zero needs blocks of its own.
    auto r254z = r254;
    r254z.push_back (0);
    auto e254z = cobs::encode (r254z.data(), r254z.size());
    EXPECT_EQ (Bytes (e254z.end() - 2, e254z.end()), (Bytes { 0x01, 0x01 }));

    for (const auto& original : { Wave::makeRequest (2), led, r254, r255, r254z, Bytes {}, Bytes { 0 } })
    {
        auto e = cobs::encode (original.data(), original.size());
        // No zero may be left inside an encoding, or the receiver would cut the frame there.
        EXPECT_EQ (std::count (e.begin(), e.end(), 0), 0);
        Bytes back;
        ASSERT_TRUE (cobs::decode (e.data(), e.size(), back));
        EXPECT_EQ (back, original);
    }
}

TEST (WaveFraming, DecodeRefusesCodeBytesThatRunPastTheFrame)
{
    Bytes out;
    // 0x05 promises four bytes where two follow, and 0xff promises 254 where one does.
    EXPECT_FALSE (cobs::decode (Bytes { 0x05, 0x01, 0x02 }.data(), 3, out));
    EXPECT_FALSE (cobs::decode (Bytes { 0xff, 0x01 }.data(), 2, out));
    EXPECT_FALSE (cobs::decode (Bytes { 0x02, 0x00, 0x01 }.data(), 3, out));   // a zero inside
    EXPECT_TRUE (cobs::decode (Bytes { 0x03, 0x01, 0x02 }.data(), 3, out));
    EXPECT_EQ (out, (Bytes { 0x01, 0x02 }));
}

TEST (WaveFraming, ReceiverSplitsJoinsAndSkipsFrames)
{
    FrameReceiver receiver (64);
    Collected c;

    // Two frames in one notification, then one frame over two notifications.
    auto a = encodeFrame (Wave::makeRequest (2));
    auto b = encodeFrame (Wave::makeRequest (3));
    Bytes both = a;
    both.insert (both.end(), b.begin(), b.end());
    receiver.append (both.data(), both.size(), c.sink());
    ASSERT_EQ (c.frames.size(), 2u);
    EXPECT_EQ (c.frames[0], Wave::makeRequest (2));
    EXPECT_EQ (c.frames[1], Wave::makeRequest (3));

    auto d = encodeFrame (Wave::makeRequest (7));
    // Three bytes without a delimiter: they are held back until the rest arrives.
    receiver.append (d.data(), 3, c.sink());
    EXPECT_EQ (c.frames.size(), 2u);
    receiver.append (d.data() + 3, d.size() - 3, c.sink());
    ASSERT_EQ (c.frames.size(), 3u);
    EXPECT_EQ (c.frames[2], Wave::makeRequest (7));

    // Empty frames are skipped; a malformed frame is dropped and the next one decodes.
    Bytes junk { 0x00, 0x00, 0x09, 0x01, 0x00 };
    // The two leading zeros close empty frames, which are not counted as malformed. 0x09 promises
    // eight bytes but one follows, so the count goes up by one.
    receiver.append (junk.data(), junk.size(), c.sink());
    EXPECT_EQ (c.frames.size(), 3u);
    EXPECT_EQ (receiver.getNumMalformedFrames(), 1u);
    receiver.append (a.data(), a.size(), c.sink());
    EXPECT_EQ (c.frames.size(), 4u);
}

TEST (WaveFraming, ReceiverDropsAnOverlongFrameAndTakesUpAtTheNextDelimiter)
{
    FrameReceiver receiver (32);
    Collected c;

    auto garbage = run (0x41, 100);   // no delimiter for longer than the buffer holds
    receiver.append (garbage.data(), garbage.size(), c.sink());
    EXPECT_LE (receiver.getNumBufferedBytes(), 32u);
    // One overlong frame counts once, although 100 bytes are about three times what the buffer
    // holds.
    EXPECT_EQ (receiver.getNumOverflows(), 1u);

    // The rest of the overlong frame, its delimiter, then a good frame.
    Bytes tail { 0x41, 0x41, 0x00 };
    auto good = encodeFrame (Wave::makeRequest (3));
    tail.insert (tail.end(), good.begin(), good.end());
    receiver.append (tail.data(), tail.size(), c.sink());
    ASSERT_EQ (c.frames.size(), 1u);
    EXPECT_EQ (c.frames[0], Wave::makeRequest (3));
}

TEST (WaveMessages, PayloadsShorterThanTheirFieldsAreRefused)
{
    const Bytes big (200, 1);
    // The minimum is the shortest payload the parser accepts; the wrappers reduce the differing
    // result types to whether there was a result.
    struct Case { const char* name; size_t minimum; std::function<bool (const uint8_t*, size_t)> parses; };
    const Case cases[] = {
        { "data stream", 97, [] (const uint8_t* p, size_t n) { return Wave::parseDataStream (p, n).has_value(); } },
        { "battery",      9, [] (const uint8_t* p, size_t n) { return Wave::parseBatteryStatus (p, n).has_value(); } },
        { "device info",  3, [] (const uint8_t* p, size_t n) { return Wave::parseDeviceInfo (p, n).has_value(); } },
        { "button",       2, [] (const uint8_t* p, size_t n) { return Wave::parseButtonEvent (p, n).has_value(); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Exactly-sized copies on the heap, so reading past them would be caught.
        std::vector<uint8_t> shorter (big.begin(), big.begin() + (std::ptrdiff_t) c.minimum - 1);
        std::vector<uint8_t> exact (big.begin(), big.begin() + (std::ptrdiff_t) c.minimum);
        EXPECT_FALSE (c.parses (shorter.data(), shorter.size()));
        // No data at all, with a null pointer, has to be refused by the length check.
        EXPECT_FALSE (c.parses (nullptr, 0));
        EXPECT_TRUE (c.parses (exact.data(), exact.size()));
    }
}

TEST (WaveMessages, FirmwareFrom175IsSupported)
{
    struct Case { uint8_t major, minor, patch; bool supported; };
    // Major, minor and patch are compared in that order: 1.8.0 passes although its patch is below
    // 5, and 0.9.9 fails although its minor is above 7.
    for (auto c : { Case { 1, 7, 4, false }, Case { 1, 6, 9, false }, Case { 0, 9, 9, false }, Case { 0, 8, 0, false },
                    Case { 1, 7, 5, true }, Case { 1, 8, 0, true }, Case { 2, 0, 0, true } })
        EXPECT_EQ ((Wave::DeviceInfo { c.major, c.minor, c.patch }.isFirmwareSupported()), c.supported)
            << (int) c.major << "." << (int) c.minor << "." << (int) c.patch;
}
