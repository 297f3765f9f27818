/*
 * Checks the OSC encoder and decoder byte by byte. Small helpers build packets by hand,
 * independently of the encoder, so that layouts can be compared exactly and malformed packets can
 * be made. The tests cover round trips, the status code for each kind of bad input, limits on
 * buffer size and nesting depth, and the rate limit on the log line for unknown type tags. The
 * last groups feed cut and randomly damaged packets to the decoder, where a crash or a sanitizer
 * report is the failure to look for.
 */
#include "support/TestSupport.h"

#include "osc/OscContent.h"

#include <cstring>
#include <random>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // The buffer is exactly as long as getSize() promises. It is filled with 0xEE first, so a byte
    // that the encoder skips, such as padding, differs from the expected zero.
    Bytes encode (const OscContent& c)
    {
        Bytes b ((size_t) c.getSize(), 0xEE);
        const auto n = c.encode (b.data(), b.size());
        EXPECT_EQ (n, c.getSize());
        return b;
    }

    // Taking ints lets the tests mix characters and numbers in one list without narrowing errors.
    // Each value is cut to its low byte.
    Bytes bytesOf (std::initializer_list<int> values)
    {
        Bytes b;
        for (int v : values)
            b.push_back ((uint8_t) v);
        return b;
    }

    // No terminator or padding is added, so each test spells out its own NULs and can leave them
    // off to make a broken packet.
    Bytes text (const std::string& s) { return Bytes (s.begin(), s.end()); }

    // The left operand is taken by value and grows into the result, so packets can be written as a
    // chain of parts.
    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // The most significant byte comes first: 5 becomes 0, 0, 0, 5.
    Bytes be32 (uint32_t v) { return bytesOf ({ int (v >> 24), int ((v >> 16) & 255), int ((v >> 8) & 255), int (v & 255) }); }

    // Puts a 16-byte header in front, then each element after its 32-bit size. The elements are
    // neither checked nor padded, so broken ones can be wrapped too.
    Bytes bundleOf (uint64_t timeTag, const std::vector<Bytes>& elements)
    {
        // The marker is 7 characters and the NUL makes it 8. It is added separately because a
        // std::string built from a literal stops at the first NUL.
        Bytes b = text (std::string ("#bundle") + '\0') + be32 ((uint32_t) (timeTag >> 32)) + be32 ((uint32_t) timeTag);
        for (auto& e : elements)
            b = b + be32 ((uint32_t) e.size()) + e;
        return b;
    }

    // Compares the tag and then only the field that this tag uses. Numbers are compared by their
    // bits, so floats must survive unchanged and not just nearly so.
    bool sameArgument (const OscArgument& a, const OscArgument& b)
    {
        if (a.typeTag != b.typeTag)
            return false;
        switch (a.typeTag)
        {
            case 's': case 'S': return a.stringValue == b.stringValue;
            case 'b':           return a.blobValue == b.blobValue;
            case 'i': case 'r': case 'm': case 'f': return a.value.u32 == b.value.u32;
            case 'c':           return a.value.c == b.value.c;
            case 'h': case 't': case 'd': return a.value.u64 == b.value.u64;
            // Tags that carry no data, such as 'T', 'F' or 'N', are equal once the tags match.
            default:            return true;
        }
    }

    /** A message with one argument of every tag, blobs of 0 to 5 bytes and strings of 0 to 8 characters. */
    OscMessage everyKindOfArgument()
    {
        OscMessage m ("/every/tag");
        m.addInt32 (-123456);
        m.addFloat32 (0.25f);
        m.addString ("text");
        m.addBool (true);
        m.addBool (false);
        m.arguments.push_back (OscArgument::symbol ("sym"));
        m.arguments.push_back (OscArgument::int64 (-1234567890123LL));
        m.arguments.push_back (OscArgument::timeTag (0x0123456789ABCDEFull));
        m.arguments.push_back (OscArgument::float64 (-2.5e100));
        m.arguments.push_back (OscArgument::character ('A'));
        m.arguments.push_back (OscArgument::colour (0xFF8000C0u));
        m.arguments.push_back (OscArgument::midi (0x00904060u));
        // The array brackets go in as plain arguments without data, like 'N' and 'I'.
        for (char tag : { 'N', 'I', '[', ']' })
            m.arguments.emplace_back (tag);
        // These lengths reach every padding remainder, and the fill byte differs for each length,
        // so mixed-up blobs would not compare equal.
        for (int n = 0; n <= 5; ++n)
            m.arguments.push_back (OscArgument::blob (Bytes ((size_t) n, (uint8_t) (0xC0 + n))));
        for (int n = 0; n <= 8; ++n)
            m.addString (std::string ((size_t) n, 'x'));
        return m;
    }
}

//==============================================================================
TEST (OscCodec, EveryTypeTagAndPaddingSizeRoundTrips)
{
    // Lengths 1 to 8 meet each remainder of 4 twice, so everything after the address is tried
    // behind every amount of padding.
    for (int addressLength = 1; addressLength <= 8; ++addressLength)
    {
        auto m = everyKindOfArgument();
        m.address = "/" + std::string ((size_t) addressLength - 1, 'a');

        const auto wire = encode (m);
        ASSERT_EQ (wire.size() % 4, 0u);

        OscMessage back;
        ASSERT_EQ (back.decode (wire.data(), wire.size()), 0);
        EXPECT_EQ (back.address, m.address);
        // A fatal check, since the loop below indexes both lists by the same number.
        ASSERT_EQ (back.arguments.size(), m.arguments.size());
        for (size_t i = 0; i < m.arguments.size(); ++i)
            EXPECT_TRUE (sameArgument (back.arguments[i], m.arguments[i])) << "argument " << i << " '" << m.arguments[i].typeTag << "'";
        EXPECT_EQ (back.getSize(), m.getSize());
    }
}

TEST (OscCodec, ExactLayoutOfSmallMessages)
{
    struct Case { const char* what; OscMessage message; Bytes wire; };

    // Builds a message with arguments inside an expression, so that each table row can stand on
    // its own.
    auto with = [] (const char* address, auto&& add) { OscMessage m (address); add (m); return m; };

    // Text is closed by at least one NUL and then filled to a multiple of 4. "/a" therefore takes
    // 4 bytes, while "/abc" takes 4 plus a terminator and so 8. A message without arguments still
    // carries a comma and three NULs, which makes 8 bytes for "/a".
    const std::vector<Case> cases {
        { "two-char address, no arguments", OscMessage ("/a"), text ("/a") + bytesOf ({ 0, 0, ',', 0, 0, 0 }) },
        { "address of 4 chars gets 4 NULs", OscMessage ("/abc"), text ("/abc") + bytesOf ({ 0, 0, 0, 0, ',', 0, 0, 0 }) },
        { "'c' A", with ("/a", [] (OscMessage& m) { m.arguments.push_back (OscArgument::character ('A')); }),
          text ("/a") + bytesOf ({ 0, 0, ',', 'c', 0, 0, 0, 0, 0, 0x41 }) },
        { "bools carry no data", with ("/a", [] (OscMessage& m) { m.addBool (true); m.addBool (false); }),
          text ("/a") + bytesOf ({ 0, 0, ',', 'T', 'F', 0 }) },
        { "empty blob is its count", with ("/a", [] (OscMessage& m) { m.arguments.push_back (OscArgument::blob ({})); }),
          text ("/a") + bytesOf ({ 0, 0, ',', 'b', 0, 0, 0, 0, 0, 0 }) },
        { "empty string is four NULs", with ("/a", [] (OscMessage& m) { m.addString (""); }),
          text ("/a") + bytesOf ({ 0, 0, ',', 's', 0, 0, 0, 0, 0, 0 }) },
        { "3-char string takes 4 bytes", with ("/a", [] (OscMessage& m) { m.addString ("abc"); }),
          text ("/a") + bytesOf ({ 0, 0, ',', 's', 0, 0 }) + text ("abc") + bytesOf ({ 0 }) },
        { "4-char string takes 8 bytes", with ("/a", [] (OscMessage& m) { m.addString ("abcd"); }),
          text ("/a") + bytesOf ({ 0, 0, ',', 's', 0, 0 }) + text ("abcd") + bytesOf ({ 0, 0, 0, 0 }) },
        { "int and float big-endian", with ("/a", [] (OscMessage& m) { m.addInt32 (-2); m.addFloat32 (1.0f); }),
          text ("/a") + bytesOf ({ 0, 0, ',', 'i', 'f', 0, 0xFF, 0xFF, 0xFF, 0xFE, 0x3F, 0x80, 0, 0 }) },
    };

    for (auto& c : cases)
    {
        // The size is checked apart from the bytes, because encode() above relies on it for its
        // buffer.
        EXPECT_EQ (c.message.getSize(), c.wire.size()) << c.what;
        EXPECT_EQ (encode (c.message), c.wire) << c.what;
    }
}

TEST (OscCodec, AddressMustBeginWithSlash)
{
    // The constructor drops an address without a leading slash and keeps it empty, so the message
    // is not valid.
    OscMessage m ("no/slash");
    EXPECT_TRUE (m.address.empty());
    EXPECT_FALSE (m.isValid());

    OscMessage empty;
    EXPECT_TRUE (empty.isEmpty());
    EXPECT_FALSE (empty.isValid());
    EXPECT_TRUE (OscMessage ("/x").isValid());
}

TEST (OscCodec, EncodingNeverWritesPastTheCapacity)
{
    // The bundle holds a message and a nested bundle, so the capacity can run out inside either,
    // or in a size field or header between them.
    OscBundle inner;
    inner.elements.push_back (std::make_unique<OscMessage> (everyKindOfArgument()));

    OscBundle bundle;
    bundle.timeTag = 42;
    bundle.elements.push_back (std::make_unique<OscMessage> (everyKindOfArgument()));
    bundle.elements.push_back (std::make_unique<OscBundle> (std::move (inner)));

    const OscMessage message = everyKindOfArgument();

    for (const OscContent* c : { static_cast<const OscContent*> (&message), static_cast<const OscContent*> (&bundle) })
    {
        const auto size = c->getSize();
        // Every capacity from nothing up to the full size is tried, so the cut falls once at each
        // byte of the packet.
        for (uint64_t capacity = 0; capacity <= size; ++capacity)
        {
            // Sixteen guard bytes follow the permitted range. Any that no longer hold 0xA5 were
            // written past the capacity.
            Bytes buffer ((size_t) capacity + 16, 0xA5);
            const auto written = c->encode (buffer.data(), capacity);
            ASSERT_LE (written, capacity) << c->getType() << " capacity " << capacity;
            for (size_t i = (size_t) capacity; i < buffer.size(); ++i)
                ASSERT_EQ (buffer[i], 0xA5) << c->getType() << " wrote past capacity " << capacity;
        }
    }

    Bytes none (4, 0xA5);
    // An empty message reports that it wrote nothing when given no room.
    EXPECT_EQ (OscMessage().encode (none.data(), 0), 0u);
}

TEST (OscCodec, MessageDecodeStatuses)
{
    // The touched flag tells whether decoding got past the first checks. When it is false the old
    // content must survive, and when it is true with a failing status the message must end up
    // empty.
    struct Case { const char* what; Bytes data; int status; bool touched; };

    // The rows fix the order of the checks. "/abcde" is 6 bytes, both too short and not a multiple
    // of 4, and reports 2, so the multiple is checked before the minimum of 8. In the last blob
    // row, a count of 5 faces only 4 remaining bytes.
    const std::vector<Case> cases {
        { "size 0",                      {},                                                    5,  false },
        { "size not a multiple of 4",    text ("/abcde"),                                       2,  false },
        { "size below 8",                text ("/ab") + bytesOf ({ 0 }),                        11, false },
        { "first byte not '/'",          text ("abc") + bytesOf ({ 0, ',', 0, 0, 0 }),          6,  false },
        { "address not terminated",      text ("/abcdefg"),                                     13, true },
        { "no comma",                    text ("/abc") + bytesOf ({ 0, 0, 0, 0 }),              14, true },
        { "type tags not terminated",    text ("/ab") + bytesOf ({ 0 }) + text (",iii"),        16, true },
        { "int past the end",            text ("/a") + bytesOf ({ 0, 0, ',', 'i', 0, 0 }),      17, true },
        { "double past the end",         text ("/a") + bytesOf ({ 0, 0, ',', 'd', 0, 0, 1, 2, 3, 4 }), 17, true },
        { "unterminated string",         text ("/a") + bytesOf ({ 0, 0, ',', 's', 0, 0 }) + text ("abcd"), 17, true },
        { "negative blob count",         text ("/a") + bytesOf ({ 0, 0, ',', 'b', 0, 0 }) + be32 (0xFFFFFFFF), 17, true },
        { "blob past the end",           text ("/a") + bytesOf ({ 0, 0, ',', 'b', 0, 0 }) + be32 (5) + text ("abcd"), 17, true },
        { "no type tags",                text ("/a") + bytesOf ({ 0, 0, ',', 0, 0, 0 }),        0,  true },
        { "bytes after the arguments ignored", text ("/a") + bytesOf ({ 0, 0, ',', 'i', 0, 0 }) + be32 (7) + be32 (9), 0, true },
    };

    for (auto& c : cases)
    {
        OscMessage m;
        // The message starts with content, so that both keeping it and clearing it can be
        // observed.
        m.address = "/kept";
        m.arguments.push_back (OscArgument::int32 (1));

        EXPECT_EQ (m.decode (c.data.data(), c.data.size()), c.status) << c.what;

        if (! c.touched)
        {
            EXPECT_EQ (m.address, "/kept") << c.what;
        }
        else if (c.status != 0)
        {
            EXPECT_TRUE (m.isEmpty()) << c.what;
        }
    }
}

TEST (OscCodec, EmptyStringsDecode)
{
    // Four NULs are a valid OSC 1.0 string; our own encoder and other implementations write them.
    OscMessage m ("/s");
    m.addString ("");
    // The second string shows that the reader moves on by exactly four bytes after the empty one.
    m.addString ("after");

    const auto wire = encode (m);
    OscMessage back;
    ASSERT_EQ (back.decode (wire.data(), wire.size()), 0);
    ASSERT_EQ (back.arguments.size(), 2u);
    EXPECT_EQ (back.arguments[0].stringValue, "");
    EXPECT_EQ (back.arguments[1].stringValue, "after");
}

TEST (OscCodec, UnknownTypeTagKeepsLaterPositions)
{
    // The tag 'x' takes no bytes from the data, so the second 'i' reads the value right after the
    // first one. The unknown tag still fills its place in the list, which keeps the index of later
    // arguments.
    const auto wire = text ("/a") + bytesOf ({ 0, 0, ',', 'i', 'x', 'i', 0, 0, 0, 0 }) + be32 (1) + be32 (2);

    OscMessage m;
    ASSERT_EQ (m.decode (wire.data(), wire.size()), 0);
    ASSERT_EQ (m.arguments.size(), 3u);
    EXPECT_EQ (m.arguments[0].value.i32, 1);
    EXPECT_EQ (m.arguments[1].typeTag, 'x');
    EXPECT_EQ (m.arguments[2].value.i32, 2);
    EXPECT_TRUE (m.isValid());
}

namespace
{
    // The clock handed over is a plain function without captures, so its time has to live in a
    // variable outside the test.
    OscUnknownTypeTags::Clock::time_point testNow;
    OscUnknownTypeTags::Clock::time_point testClock() { return testNow; }

    // Installs the test clock for one scope. The destructor passes nullptr on every way out, a
    // failed ASSERT included, so later tests are not left with this clock.
    struct TestClockForUnknownTags
    {
        TestClockForUnknownTags()  { OscUnknownTypeTags::setClockForTesting (testClock); }
        ~TestClockForUnknownTags() { OscUnknownTypeTags::setClockForTesting (nullptr); }
    };
}

TEST (OscCodec, UnknownTypeTagLinesAreLimitedAndSayHowManyWereDropped)
{
    TestClockForUnknownTags clock;
    // Times are taken relative to wherever the test clock stands, so the test does not depend on
    // its starting value.
    const auto start = testNow;
    const auto interval = OscUnknownTypeTags::lineInterval;

    // Three unknown tags in each message.
    const auto wire = text ("/a") + bytesOf ({ 0, 0, ',', 'x', 'y', 'z', 0, 0, 0, 0 });
    auto decodeAt = [&] (OscUnknownTypeTags::Clock::duration sinceStart, int times)
    {
        // The clock stands still during the loop, so all messages of one call count as arriving at
        // the same moment.
        testNow = start + sinceStart;
        for (int i = 0; i < times; ++i)
        {
            OscMessage m;
            ASSERT_EQ (m.decode (wire.data(), wire.size()), 0);
            ASSERT_EQ (m.arguments.size(), 3u);
        }
    };

    // The log lines go to standard output, so they are captured there and compared as a whole.
    testing::internal::CaptureStdout();
    decodeAt ({}, 1000);                                                    // a line, 2999 dropped
    decodeAt (interval - std::chrono::milliseconds (1), 1);                 // 3 more dropped
    decodeAt (interval, 2);                                                 // a line, 5 dropped
    decodeAt (interval + std::chrono::milliseconds (1), 1);                 // 3 more dropped
    decodeAt (interval * 10, 1);                                            // a line, 2 dropped
    const auto written = testing::internal::GetCapturedStdout();

    // The first 1000 messages hold 3000 unknown tags: one is shown and 2999 are dropped, and 3
    // more just before the interval ends make 3002. The next line follows 5 + 3 = 8 dropped ones.
    // The last 2 are not reported, because no later line comes to carry their number.
    EXPECT_EQ (written, "Unrecognised Type Tag!\n"
                        "Unrecognised Type Tag! (3002 more since the previous line were not shown)\n"
                        "Unrecognised Type Tag! (8 more since the previous line were not shown)\n");
}

TEST (OscCodec, HostileCountsNeverReadOutside)
{
    // Every buffer is exactly as long as the packet, so ASan catches any stray read.
    for (uint32_t count : { 0x7FFFFFFFu, 0x7FFFFFFCu, 0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFCu })
    {
        // The counts sit at the edges of 32 bits. Rounding 0x7FFFFFFF up to a multiple of 4 leaves
        // the signed range, and the values from 0x80000000 upwards are negative when read as
        // signed. Only four bytes of data really follow.
        auto wire = text ("/a") + bytesOf ({ 0, 0, ',', 'b', 0, 0 }) + be32 (count) + be32 (0);
        OscMessage m;
        EXPECT_EQ (m.decode (wire.data(), wire.size()), 17) << count;

        // The same number now serves as the size of a bundle element, with an 8-byte message
        // behind it.
        auto bundle = bundleOf (0, {}) + be32 (count) + text ("/a") + bytesOf ({ 0, 0, ',', 0, 0, 0 });
        OscBundle b;
        EXPECT_EQ (b.decode (bundle.data(), bundle.size()), 17) << count;
        EXPECT_FALSE (b.isValid());
    }
}

TEST (OscCodec, BundleLayoutAndRoundTrip)
{
    OscBundle inner;
    // This tag differs from the outer one, so the test can tell which of the two an element ends
    // up with.
    inner.timeTag = 99;
    inner.elements.push_back (std::make_unique<OscMessage> ("/inner"));

    OscBundle b;
    b.timeTag = 0x0102030405060708ull;
    b.elements.push_back (std::make_unique<OscMessage> ("/one"));
    b.elements.push_back (std::make_unique<OscBundle> (std::move (inner)));

    const auto wire = encode (b);
    const auto one = encode (OscMessage ("/one"));
    const auto innerWire = bundleOf (99, { encode (OscMessage ("/inner")) });
    // The nested bundle is still written with its own tag of 99. The replacement checked further
    // down happens in decoding.
    EXPECT_EQ (wire, bundleOf (0x0102030405060708ull, { one, innerWire }));
    // "/one" encodes to 12 bytes and the inner bundle to 16 + 4 + 12 = 32, so the whole comes to
    // 16 + 4 + 12 + 4 + 32 = 68.
    EXPECT_EQ (b.getSize(), 16 + 4 + one.size() + 4 + innerWire.size());

    OscBundle back;
    ASSERT_EQ (back.decode (wire.data(), wire.size()), 0);
    ASSERT_EQ (back.elements.size(), 2u);

    std::vector<std::string> addresses;
    std::vector<uint64_t> timeTags;
    // The visit goes down into nested bundles in the order of the elements, so "/one" comes before
    // "/inner".
    back.forEachValidMessage ([&] (const OscMessage& m) { addresses.push_back (m.address); timeTags.push_back (m.timeTag); });
    EXPECT_EQ (addresses, (std::vector<std::string> { "/one", "/inner" }));
    // Elements carry the enclosing bundle's time tag (a nested bundle's own is replaced).
    EXPECT_EQ (timeTags[0], 0x0102030405060708ull);
    EXPECT_EQ (back.elements[1]->timeTag, 0x0102030405060708ull);
}

TEST (OscCodec, BundleDecodeStatuses)
{
    const auto message = encode (OscMessage ("/m"));

    struct Case { const char* what; Bytes data; int status; };
    // A bundle with no elements is accepted. Twelve bytes pass the multiple-of-4 check but are
    // short of the 16-byte header. A size that does not fit the remaining bytes gives 17, whereas
    // an element that fits but cannot be decoded gives 26, whatever its own status was.
    const std::vector<Case> cases {
        { "header and time tag only",    bundleOf (5, {}),                                        0 },
        { "12 bytes",                    text (std::string ("#bundle") + '\0') + be32 (0),        22 },
        { "size not a multiple of 4",    bundleOf (0, {}) + bytesOf ({ 0 }),                      2 },
        { "first byte not '#'",          text ("xbundle") + bytesOf ({ 0 }) + be32 (0) + be32 (0), 24 },
        { "bad marker",                  text ("#bundlx") + bytesOf ({ 0 }) + be32 (0) + be32 (0), 25 },
        { "element size past the end",   bundleOf (0, {}) + be32 (64) + message,                  17 },
        { "negative element size",       bundleOf (0, {}) + be32 (0xFFFFFFF8u) + message,         17 },
        { "element starting with 'x'",   bundleOf (0, { text ("xyz") + bytesOf ({ 0 }) }),          26 },
        { "element of size 0",           bundleOf (0, { Bytes() }),                                26 },
        { "element that does not decode", bundleOf (0, { text ("/abcdefg") }),                     26 },
        { "nested bundle that fails",    bundleOf (0, { message, bundleOf (0, { text ("/abcdefg") }) }), 26 },
        { "message element",             bundleOf (0, { message, message }),                       0 },
    };

    for (auto& c : cases)
    {
        OscBundle b;
        EXPECT_EQ (b.decode (c.data.data(), c.data.size()), c.status) << c.what;
        // A bundle counts as valid exactly when its decoding succeeded.
        EXPECT_EQ (b.isValid(), c.status == 0) << c.what;
        if (c.status != 0)
        {
            // A failure drops the elements decoded before it too: in the nested row a good message
            // comes ahead of the bundle that fails.
            EXPECT_TRUE (b.elements.empty()) << c.what;
        }
    }
}

TEST (OscCodec, DeepNestingIsRefused)
{
    // The innermost bundle holds the message and is then wrapped depth times, so a depth of 0 is
    // one plain bundle and depth counts only the levels of nesting.
    auto nested = [] (int depth)
    {
        Bytes b = bundleOf (0, { encode (OscMessage ("/leaf")) });
        for (int i = 0; i < depth; ++i)
            b = bundleOf (0, { b });
        return b;
    };

    // The limit itself is still accepted, and one level more is refused. Both sides are tested so
    // that a shift by one shows up.
    const auto deepest = nested (OscBundle::maxNestingDepth);
    OscBundle fine;
    EXPECT_EQ (fine.decode (deepest.data(), deepest.size()), 0);

    const auto tooDeep = nested (OscBundle::maxNestingDepth + 1);
    OscBundle refused;
    // The refusal arises deep inside, but reaches the outermost bundle as the status of an element
    // that failed.
    EXPECT_EQ (refused.decode (tooDeep.data(), tooDeep.size()), 26);
    EXPECT_FALSE (refused.isValid());

    // About as deep as one datagram allows: refused without exhausting the stack.
    const auto hostile = nested (4000);
    OscBundle deep;
    EXPECT_EQ (deep.decode (hostile.data(), hostile.size()), 26);
}

TEST (OscCodec, EveryTruncationAndRandomDamageIsSafe)
{
    OscBundle b;
    b.elements.push_back (std::make_unique<OscMessage> (everyKindOfArgument()));
    OscBundle inner;
    inner.elements.push_back (std::make_unique<OscMessage> (everyKindOfArgument()));
    b.elements.push_back (std::make_unique<OscBundle> (std::move (inner)));
    const auto wire = encode (b);
    const auto messageWire = encode (everyKindOfArgument());

    // Each prefix is tried, from nothing to the whole packet. The statuses are ignored, because a
    // cut may still leave a packet that decodes.
    for (size_t n = 0; n <= wire.size(); ++n)
    {
        Bytes part (wire.begin(), wire.begin() + (std::ptrdiff_t) n);
        OscBundle bb;
        bb.decode (part.data(), part.size());
        OscMessage mm;
        // The message is shorter than the bundle, so its length is clamped and later rounds repeat
        // the full message.
        Bytes mpart (messageWire.begin(), messageWire.begin() + (std::ptrdiff_t) std::min (n, messageWire.size()));
        mm.decode (mpart.data(), mpart.size());
    }

    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 random (1234);
    for (int round = 0; round < 20000; ++round)
    {
        // Odd rounds damage the bundle and even rounds the message.
        Bytes damaged = (round & 1) ? wire : messageWire;
        const int changes = 1 + (int) (random() % 8);
        for (int i = 0; i < changes; ++i)
        {
            const auto pos = random() % damaged.size();
            // About a quarter of the changes write 0xFF or 0x7F, which turn the first byte of a
            // size or count into a negative or a very large number. Purely random bytes would hit
            // these values far less often.
            damaged[pos] = (random() % 4 == 0) ? (uint8_t) (random() % 2 ? 0xFF : 0x7F) : (uint8_t) random();
        }
        // About a third of the rounds draw a cut of 0, 4, 8 or 12 bytes. Cutting in fours keeps
        // the length a multiple of 4, so the packet is not refused by that first check alone.
        damaged.resize (damaged.size() - (random() % 3 == 0 ? 4 * (random() % 4) : 0));

        // A fresh heap copy of exactly the packet's length.
        auto exact = std::make_unique<uint8_t[]> (damaged.size() + 1);
        std::memcpy (exact.get(), damaged.data(), damaged.size());

        OscBundle bb;
        if (bb.decode (exact.get(), damaged.size()) == 0)
        {
            // Whatever decodes encodes again to a packet that decodes to the same size.
            const auto again = encode (bb);
            OscBundle twice;
            EXPECT_EQ (twice.decode (again.data(), again.size()), 0);
            // Sizes are compared and not bytes, because a second encoding may differ: nested
            // bundles, for one, have taken over the outer time tag.
            EXPECT_EQ (twice.getSize(), bb.getSize());
        }
        OscMessage mm;
        // The same bytes go through the message decoder as well, whatever the bundle decoder made
        // of them, and only its memory behaviour matters here.
        mm.decode (exact.get(), damaged.size());
    }
}

TEST (OscCodec, CopiesTakeOnlyTheFieldTheTagUses)
{
    // The argument is given data in fields that its tag 's' does not use, so the copy shows which
    // ones are carried over.
    OscArgument a = OscArgument::string ("s");
    a.blobValue = { 1, 2, 3 };
    a.value.i32 = 5;

    OscArgument copy (a);
    EXPECT_EQ (copy.stringValue, "s");
    EXPECT_TRUE (copy.blobValue.empty());
    // The unused number arrives as zero and not as the 5 held by the source.
    EXPECT_EQ (copy.value.u64, 0u);

    OscArgument i = OscArgument::int32 (7);
    i.stringValue = "ignored";
    OscArgument assigned;
    // Assignment is tried apart from the copy constructor, and with a number tag, so that the
    // string is now the field to be left behind.
    assigned = i;
    EXPECT_EQ (assigned.value.i32, 7);
    EXPECT_TRUE (assigned.stringValue.empty());
}
