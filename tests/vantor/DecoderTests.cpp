/*
 * Feeds hand-made byte streams to a decoder and checks both the outcomes it dispatches and the
 * totals it keeps. A Collector is attached to the decoder's dispatcher before the first byte goes
 * in, since an outcome sent with no closure registered is lost. Outcomes arrive on another thread,
 * so each test waits for the number it expects; that number counts from the start of the test, not
 * from the last wait. The cases cover where a line ends, how long it may be, un-stuffing, and
 * which error a bad line gives.
 */
#include "support/TestSupport.h"
#include "VantorTestHelpers.h"

#include <cmath>

using namespace vantor::data_messages;
using vantor::decode_error::DecodeError;
using vantor::decoder::Decoder;
using namespace vantor::test;

namespace
{
    // One feed is one process_bytes call, so a test decides where the stream is cut by how it
    // splits its feeds.
    void feed (Decoder& d, const Bytes& bytes)          { d.process_bytes (bytes.data(), bytes.size()); }
    void feed (Decoder& d, const std::string& text)     { feed (d, bytesOf (text)); }

    /** Every outcome counts once in exactly one total. */
    void expectTotals (const Decoder& d, std::uint64_t messages, std::uint64_t errors)
    {
        EXPECT_EQ (d.statistics.message_total, messages);
        EXPECT_EQ (d.statistics.error_total, errors);
    }

    // Null when the outcome carries no data, so callers assert on the result before they read
    // fields. The pointer is borrowed from the outcome and must not be used once the collected
    // list is gone.
    const InertialMessage* inertial (const Outcome& o)
    {
        return o.data != nullptr ? o.data->as<InertialMessage>() : nullptr;
    }
}

TEST (DecoderTest, EmptyLinesAreUnknown)
{
    Decoder d;
    Collector c (d.dispatcher);

    feed (d, "\n");
    auto got = c.waitFor (1);
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].tag, 0);
    EXPECT_EQ (got[0].error, DecodeError::UnknownIdentifier);
    expectTotals (d, 0, 1);

    // A carriage return before the newline changes nothing: the same error comes out and only the
    // error total moves, from 1 to 2.
    feed (d, "\r\n");
    EXPECT_EQ (c.waitFor (2)[1].error, DecodeError::UnknownIdentifier);
    expectTotals (d, 0, 2);
}

TEST (DecoderTest, LinesSplitOverCallsAndSeveralLinesInOneCall)
{
    Decoder d;
    Collector c (d.dispatcher);

    // The cut falls inside the number 0.01. Without a newline nothing may come out, and this half
    // has to be kept until the next call completes it.
    feed (d, "I,1000,0.1,-0.2,0.3,0.");
    EXPECT_EQ (c.settledCount (50), 0u);
    // Ends the waiting line and brings two whole ones, so three messages come out in line order.
    feed (d, "01,0.02,0.98\nT,5,21.5\nQ,6,1,0,0,0\n");

    auto got = c.waitFor (3);
    ASSERT_EQ (got.size(), 3u);
    ASSERT_NE (inertial (got[0]), nullptr);
    EXPECT_EQ (inertial (got[0])->timestamp, 1000u);
    EXPECT_EQ (inertial (got[0])->gyroscope_y, -0.2f);
    EXPECT_EQ (inertial (got[0])->accelerometer_x, 0.01f);
    EXPECT_EQ (inertial (got[0])->accelerometer_z, 0.98f);
    EXPECT_EQ (got[1].tag, 12);
    EXPECT_EQ (got[2].tag, 5);
    expectTotals (d, 3, 0);
}

TEST (DecoderTest, LineBufferBoundary)
{
    // 4094 bytes and the newline: decoded (as an unknown line here, but decoded).
    {
        Decoder d;
        Collector c (d.dispatcher);
        feed (d, std::string (4094, 'x') + "\n");
        auto got = c.waitFor (1);
        EXPECT_EQ (got[0].error, DecodeError::UnknownIdentifier);
        expectTotals (d, 0, 1);
    }

    // A real message of 4095 bytes fits too.
    {
        Decoder d;
        Collector c (d.dispatcher);
        const std::string head = "N,1,";
        // The head takes 4 bytes and the newline 1, which leaves 4090 characters of text. The line
        // fits, yet the message keeps only 255 of them.
        feed (d, head + std::string (4095 - head.size() - 1, 'n') + "\n");
        auto got = c.waitFor (1);
        ASSERT_EQ (got[0].tag, 16);
        EXPECT_EQ (got[0].data->as<NotificationMessage>()->text_length, 255u);
    }

    // The newline as the 4096th byte: too long, and nothing more for that line.
    {
        Decoder d;
        Collector c (d.dispatcher);
        feed (d, std::string (4095, 'x') + "\n");
        auto got = c.waitFor (1);
        EXPECT_EQ (got[0].error, DecodeError::LineTooLong);
        // The newline was used up as the 4096th byte. Left in the stream, it would end an empty
        // line and add an UnknownIdentifier here.
        EXPECT_EQ (c.settledCount(), 1u);
        expectTotals (d, 0, 1);

        feed (d, "T,5,1\n");   // the next line starts clean
        EXPECT_EQ (c.waitFor (2)[1].tag, 12);
    }

    // 5000 bytes and a newline: too long after 4096, then the remaining 905 bytes as a line.
    {
        Decoder d;
        Collector c (d.dispatcher);
        feed (d, std::string (5000, 'x'));
        feed (d, "\n");
        auto got = c.waitFor (2);
        ASSERT_EQ (got.size(), 2u);
        EXPECT_EQ (got[0].error, DecodeError::LineTooLong);
        EXPECT_EQ (got[1].error, DecodeError::UnknownIdentifier);
        expectTotals (d, 0, 2);
        // Bytes lost to the overlong line count as well: 4096 + 905 = 5001.
        EXPECT_EQ (d.statistics.data_total, 5001u);
    }
}

TEST (DecoderTest, StuffedBinaryMessageDecodesToTheSentValues)
{
    // Values whose bytes include 0x0A and 0xDB; the timestamp too.
    float a, b;
    const std::uint32_t aBits = 0x3F0ADB0A, bBits = 0xDBDB0A0A;
    std::memcpy (&a, &aBits, 4);
    std::memcpy (&b, &bBits, 4);

    const auto line = binaryLine (0xC9, 0x0A0ADBDB0A000000ull, { a, b, 1.0f, 2.0f, 3.0f, 4.0f });
    // 1 identifier byte, 8 for the timestamp, 6 floats of 4 bytes and the newline make 34.
    ASSERT_EQ (line.size(), 34u);
    const auto sent = stuff (line);
    ASSERT_GT (sent.size(), 34u);

    Decoder d;
    Collector c (d.dispatcher);
    feed (d, sent);

    auto got = c.waitFor (1);
    ASSERT_NE (inertial (got[0]), nullptr);
    EXPECT_EQ (inertial (got[0])->timestamp, 0x0A0ADBDB0A000000ull);
    EXPECT_EQ (std::memcmp (&inertial (got[0])->gyroscope_x, &aBits, 4), 0);
    EXPECT_EQ (std::memcmp (&inertial (got[0])->gyroscope_y, &bBits, 4), 0);
    EXPECT_EQ (inertial (got[0])->accelerometer_z, 4.0f);

    // Sent unstuffed, the same message is cut at its inner newline.
    Decoder raw;
    Collector rc (raw.dispatcher);
    // The first 0x0A lies in the timestamp, so the decoder gets a line that starts as a binary
    // inertial message and ends far too early. Only this first outcome is checked; the bytes after
    // the cut are read as further lines.
    feed (raw, line);
    auto rawGot = rc.waitFor (1);
    EXPECT_EQ (rawGot[0].error, DecodeError::WrongBinaryLength);
}

TEST (DecoderTest, BadEscapes)
{
    Decoder d;
    Collector c (d.dispatcher);

    Bytes textWithBadEscape = bytesOf ("T,5,2");
    textWithBadEscape.push_back (0xDB);
    textWithBadEscape.push_back (0x41);
    textWithBadEscape.push_back ('\n');
    feed (d, textWithBadEscape);

    auto binary = stuff (binaryLine (0xD4, 1, { 1.0f }));
    // Index 3 is inside the timestamp. The two extra bytes also make the message too long, so the
    // expected BadEscape shows that un-stuffing comes before the length check.
    binary.insert (binary.begin() + 3, { 0xDB, 0x41 });
    feed (d, binary);

    Bytes escapeAtEnd { 0xD4, 0xDB, '\n' };   // 0xDB followed by the newline
    feed (d, escapeAtEnd);

    auto got = c.waitFor (3);
    ASSERT_EQ (got.size(), 3u);
    for (auto& o : got)
        EXPECT_EQ (o.error, DecodeError::BadEscape);
    expectTotals (d, 0, 3);

    // Text lines are un-stuffed as well.
    Bytes stuffedText = bytesOf ("N,5,a");
    // 0xDB 0xDC stands for a newline byte, which lets a text contain one without ending its line.
    stuffedText.push_back (0xDB);
    stuffedText.push_back (0xDC);
    stuffedText.push_back ('b');
    stuffedText.push_back ('\n');
    feed (d, stuffedText);
    auto more = c.waitFor (4);
    ASSERT_EQ (more[3].tag, 16);
    EXPECT_EQ (more[3].data->as<NotificationMessage>()->textView(), "a\nb");
}

TEST (DecoderTest, KindErrorsAndUnknownLines)
{
    Decoder d;
    Collector c (d.dispatcher);

    feed (d, "I,1000,1,2,3,4,5\n");                              // too few values
    feed (d, Bytes { 0xC9, 1, 2, 3, '\n' });                     // binary inertial too short
    feed (d, "[1,2]\n");                                          // not a brace: a data line
    feed (d, "Z,1,2\n");
    // Five good values follow the timestamp; the sixth is the byte 0xE9, which is neither ASCII
    // nor a number.
    Bytes latin = bytesOf ("I,1,2,3,4,5,6,");
    latin.push_back (0xE9);
    latin.push_back ('\n');
    feed (d, latin);

    auto got = c.waitFor (5);
    ASSERT_EQ (got.size(), 5u);
    EXPECT_EQ (got[0].error, DecodeError::AsciiUnparsable);
    EXPECT_EQ (got[1].error, DecodeError::WrongBinaryLength);
    EXPECT_EQ (got[2].error, DecodeError::UnknownIdentifier);
    EXPECT_EQ (got[3].error, DecodeError::UnknownIdentifier);
    EXPECT_EQ (got[4].error, DecodeError::AsciiUnparsable);
}

TEST (DecoderTest, CommandResponseLines)
{
    Decoder d;
    Collector c (d.dispatcher);

    feed (d, "{\"deviceName\": \"Left\"}\r\n");
    feed (d, "{\"a\":1,\"b\":2}\n");
    feed (d, "{not json\n");
    Bytes notUtf8 = bytesOf ("{\"x\":\"");
    notUtf8.push_back (0xFF);
    notUtf8.push_back ('"');
    notUtf8.push_back ('}');
    notUtf8.push_back ('\n');
    feed (d, notUtf8);
    // A response is never un-stuffed: 0xDB inside it is just a (bad) UTF-8 byte.
    feed (d, Bytes { '{', 0xDB, 0xDC, '}', '\n' });

    auto got = c.waitFor (5);
    ASSERT_EQ (got.size(), 5u);
    ASSERT_EQ (got[0].tag, 2);
    // The space after the colon is gone, so json is not a plain copy of the received bytes. The
    // value is JSON text too, which is why a string keeps its quotes.
    EXPECT_EQ (got[0].command.json, "{\"deviceName\":\"Left\"}");
    EXPECT_EQ (got[0].command.key, "deviceName");
    EXPECT_EQ (got[0].command.value, "\"Left\"");
    EXPECT_FALSE (got[0].command.error.has_value());
    EXPECT_EQ (got[1].error, DecodeError::JsonNotSingleMember);
    EXPECT_EQ (got[2].error, DecodeError::JsonUnparsable);
    EXPECT_EQ (got[3].error, DecodeError::JsonNotUtf8);
    // Un-stuffing would have turned 0xDB 0xDC into a newline. Left alone, 0xDB opens a two-byte
    // sequence that 0xDC cannot continue.
    EXPECT_EQ (got[4].error, DecodeError::JsonNotUtf8);
    expectTotals (d, 1, 4);
}

TEST (DecoderTest, EveryLineCountsOnceAndEveryByteIsCounted)
{
    // A stream of every sort of line, fed in awkward pieces.
    Bytes stream;
    auto add = [&] (const Bytes& b) { stream.insert (stream.end(), b.begin(), b.end()); };
    std::size_t lines = 0;
    for (int i = 0; i < 50; ++i)
    {
        add (bytesOf ("I,1,2,3,4,5,6,7\n"));
        // Multiples of 0x0A0A give timestamps that need escaping, such as 0x0A0A itself when i is
        // 1.
        add (stuff (binaryLine (0xD1, (std::uint64_t) i * 0x0A0A, { 1, 2, 3, (float) i })));
        add (bytesOf ("{\"ping\":null}\n"));
        add (bytesOf ("{\"a\":1,\"b\":2}\n"));
        add (bytesOf ("?\n"));
        add (Bytes { 0xDB, 0x00, '\n' });
        add (binaryTextLine (0xCE, 1, bytesOf ("hello")));
        // Four of the seven are good (inertial, quaternion, ping, notification) and three fail
        // (two members, unknown identifier, bad escape). Over 50 rounds that is 200 messages and
        // 150 errors.
        lines += 7;
    }
    add (Bytes (4096, 'y'));    // one LineTooLong
    lines += 1;
    add (bytesOf ("partial"));  // stays in the buffer

    Decoder d;
    Collector c (d.dispatcher);

    std::size_t offset = 0, piece = 1;
    while (offset < stream.size())
    {
        const auto n = std::min (piece, stream.size() - offset);
        d.process_bytes (stream.data() + offset, n);
        offset += n;
        // Pieces run 1, 4, 13, 40, 121, 364, 1093, 1233 and so on. The added 1 keeps a piece from
        // being 0, which would loop for ever, and the modulus holds it at 2047 or less.
        piece = piece * 3 % 2047 + 1;
    }

    // The totals are complete as soon as process_bytes has returned; only the outcomes need a
    // wait. The unfinished line counts in the bytes but not in the lines.
    EXPECT_EQ (d.statistics.data_total, stream.size());
    EXPECT_EQ (d.statistics.message_total + d.statistics.error_total, lines);
    EXPECT_EQ (d.statistics.message_total, 50u * 4);
    EXPECT_EQ (c.waitFor (lines).size(), lines);
    EXPECT_EQ (c.settledCount(), lines);
}

TEST (DecoderTest, SharedDecoderIsUsedUnderItsLock)
{
    auto shared = vantor::decoder::SharedDecoder::create();
    Collector c (shared->lock()->dispatcher);

    std::vector<std::thread> feeders;
    for (int t = 0; t < 4; ++t)
        feeders.emplace_back ([shared]
        {
            // Each call feeds one whole line, so the threads can take turns in any order without
            // mixing parts of lines. The temporary from lock() lasts until the end of its
            // statement, which lets another thread in between two lines.
            const auto line = bytesOf ("T,5,1\n");
            for (int i = 0; i < 250; ++i)
                shared->lock()->process_bytes (line.data(), line.size());
        });
    for (auto& f : feeders)
        f.join();

    EXPECT_EQ (c.waitFor (1000).size(), 1000u);
    EXPECT_EQ (shared->lock()->statistics.message_total, 1000u);
}
