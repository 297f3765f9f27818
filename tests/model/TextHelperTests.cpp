/*
 * Checks the text parsing helpers with tables of accepted and refused inputs: IP addresses,
 * integers, versions, MIDI assignment strings and leading numbers. The tables also fix the edge
 * cases that callers can meet, such as empty text, stray separators and numbers too large for an
 * int. Failing table rows print their input text, since a line number alone would not tell them
 * apart.
 */
#include "support/TestSupport.h"

#include "model/MidiAssignment.h"
#include "model/TextHelpers.h"

TEST (TextHelperTest, IPAddresses)
{
    // Leading zeros are allowed in a part, and 0 and 255 are the inclusive limits of each.
    for (auto* good : { "192.168.1.10", "0.0.0.0", "255.255.255.255", "010.001.0.00", "127.0.0.1" })
        EXPECT_TRUE (isValidIPAddress (good)) << good;

    for (auto* bad : { "256.1.1.1", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.4.", ".1.2.3", "a.b.c.d",
                       "1.2.3.x", "", " 1.2.3.4", "1.2.3.-4", "99999999999999999999.1.1.1" })
        EXPECT_FALSE (isValidIPAddress (bad)) << bad;
}

TEST (TextHelperTest, Integers)
{
    // Empty text passes as an integer, while a lone minus below does not. A leading plus is
    // refused here, although leadingIntValue accepts one.
    for (auto* good : { "-12", "12", "", "0", "-0", "007" })
        EXPECT_TRUE (isInteger (good)) << good;

    for (auto* bad : { "-", "1-2", "+3", "1.5", " 1", "--1", "1e3" })
        EXPECT_FALSE (isInteger (bad)) << bad;
}

TEST (TextHelperTest, Versions)
{
    // Refused texts are expected to leave all three numbers at 0, so nothing of a partial parse
    // such as "2.0" shows.
    struct Case { const char* text; bool valid; int major, minor, patch; };
    const Case cases[] = {
        { "2.0.3",     true,  2, 0, 3 },
        { "v2.0.3",    true,  2, 0, 3 },
        { "2..0.3",    true,  2, 0, 3 },
        { "10.20.30",  true, 10, 20, 30 },
        { "V2.0.3",    false, 0, 0, 0 },
        { "2.0",       false, 0, 0, 0 },
        { "2.0.3.1",   false, 0, 0, 0 },
        { "2.0.3b",    false, 0, 0, 0 },
        { "2.0.3\n",   false, 0, 0, 0 },
        { "",          false, 0, 0, 0 },
        { "vv2.0.3",   false, 0, 0, 0 },
    };

    for (auto& c : cases)
    {
        auto v = parseVersion (c.text);
        EXPECT_EQ (v.isValid, c.valid) << c.text;
        EXPECT_EQ (v.major, c.major) << c.text;
        EXPECT_EQ (v.minor, c.minor) << c.text;
        EXPECT_EQ (v.patch, c.patch) << c.text;
    }
}

TEST (TextHelperTest, VersionComparison)
{
    EXPECT_EQ (isVersionAtLeast ("2.0.3", "2.0.3"), std::optional<bool> (true));
    EXPECT_EQ (isVersionAtLeast ("2.0.3", "2.1.0"), std::optional<bool> (false));
    EXPECT_EQ (isVersionAtLeast ("10.0.0", "9.9.9"), std::optional<bool> (true));
    EXPECT_EQ (isVersionAtLeast ("v2.1.0", "2.0.9"), std::optional<bool> (true));
    // Parts are compared as numbers: 2 is below 10, although "2" sorts after "10" as text.
    EXPECT_EQ (isVersionAtLeast ("2.0.2", "2.0.10"), std::optional<bool> (false));
    // No answer is given when either side fails to parse, which is distinct from false.
    EXPECT_EQ (isVersionAtLeast ("2.0", "2.0.0"), std::nullopt);
    EXPECT_EQ (isVersionAtLeast ("2.0.0", "x"), std::nullopt);
}

TEST (TextHelperTest, MidiAssignmentTexts)
{
    MidiAssignment a;
    a.fromString ("Keys;2;1;64");
    EXPECT_TRUE (a.isValid);
    EXPECT_EQ (a.deviceName, "Keys");
    EXPECT_EQ (a.messageType, 2);
    EXPECT_EQ (a.channel, 1);
    EXPECT_EQ (a.number, 64);
    EXPECT_EQ (a.toString(), "Keys;2;1;64");

    // Invalid texts only clear the flag.
    for (auto* bad : { "Keys;2;1", "Keys;2;1;64;", "" })
    {
        MidiAssignment b;
        // A good text is loaded first so that the old field values can be seen to survive the
        // failed parse.
        b.fromString ("Pad;3;10;5");
        b.fromString (bad);
        EXPECT_FALSE (b.isValid) << bad;
        EXPECT_EQ (b.deviceName, "Pad") << bad;
        EXPECT_EQ (b.number, 5) << bad;
    }

    // Fields without a leading number count as 0; empty fields are kept.
    MidiAssignment c;
    // The text splits at the semicolons into "", "x", "12abc" and "", giving an empty name and the
    // numbers 0, 12 and 0.
    c.fromString (";x;12abc;");
    EXPECT_TRUE (c.isValid);
    EXPECT_EQ (c.deviceName, "");
    EXPECT_EQ (c.messageType, 0);
    EXPECT_EQ (c.channel, 12);
    EXPECT_EQ (c.number, 0);

    // A device name with spaces and a huge number do not upset the parser.
    c.fromString ("My Device 2;1;16;99999999999999");
    EXPECT_EQ (c.deviceName, "My Device 2");
    // Values beyond the int range are clamped to its limit and do not wrap round.
    EXPECT_EQ (c.number, std::numeric_limits<int>::max());
}

TEST (TextHelperTest, LeadingIntegerValues)
{
    EXPECT_EQ (leadingIntValue ("42"), 42);
    // Leading spaces are skipped and reading stops at the first character that is not a digit.
    EXPECT_EQ (leadingIntValue ("  -7x"), -7);
    EXPECT_EQ (leadingIntValue ("+5"), 5);
    EXPECT_EQ (leadingIntValue ("abc"), 0);
    EXPECT_EQ (leadingIntValue (""), 0);
    EXPECT_EQ (leadingIntValue ("-99999999999"), std::numeric_limits<int>::min());
}
