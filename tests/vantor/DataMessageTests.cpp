/*
 * Checks how lines from the module become typed messages and how those become CSV rows. A line is
 * either binary, with an identifier byte, a 64-bit timestamp, floats or text bytes and a newline,
 * or comma-separated text that starts with a letter. One set of typed tests runs over the kinds
 * that hold numbers, using each kind's own constants and field list; separate tests cover the
 * kinds that hold text, the number grammar and exact bytes. A parse yields either a message or an
 * error, so ok() is asserted before value() is read.
 */
#include "support/TestSupport.h"
#include "VantorTestHelpers.h"

#include "vantor/data_messages/messages.h"

#include <cmath>
#include <limits>

using namespace vantor::data_messages;
using vantor::decode_error::DecodeError;
using namespace vantor::test;

namespace
{
    // M cannot be deduced from the argument, so callers name the kind, as in
    // parseBytes<InertialMessage> (line).
    template <typename M>
    Result<M> parseBytes (const Bytes& line)   { return M::parse (line.data(), line.size()); }

    // Text and binary lines go through the same parse function, which tells the two forms apart by
    // the first byte.
    template <typename M>
    Result<M> parseText (const std::string& line)   { return parseBytes<M> (bytesOf (line)); }

    /** The kinds' constants as the module's documentation lists them. */
    struct KindRow
    {
        char text;
        std::uint8_t binary;
        std::size_t binaryLength;   // 0 for the text kinds
        const char* fileName;
        const char* headings;
    };

    // if constexpr discards the branch not taken, so a text kind needs no binary_length. The file
    // name and headings come from a temporary message and are kept as pointers, so they have to be
    // strings that outlive it, such as literals.
    template <typename M>
    KindRow rowOf()
    {
        if constexpr (std::is_base_of_v<TextMessage<M>, M>)
            return { M::text_identifier, M::binary_identifier(), 0, M {}.get_csv_file_name(), M {}.get_csv_headings() };
        else
            return { M::text_identifier, M::binary_identifier(), M::binary_length, M {}.get_csv_file_name(), M {}.get_csv_headings() };
    }

    // The pointer serves only to deduce the list of kinds and is never followed, so null is
    // enough. The braces keep the tuple's order, which the table test relies on.
    template <typename... Ms>
    std::vector<KindRow> allRows (std::tuple<Ms...>*)   { return { rowOf<Ms>()... }; }
}

TEST (DataMessageTest, KindTableIdentifiersLengthsAndCsvNames)
{
    // Two kinds share these headings. Their rows keep only the c_str() pointer, so this string has
    // to outlive the table.
    const std::string lin = "Timestamp (us),Quaternion W,Quaternion X,Quaternion Y,Quaternion Z,Acceleration X (g),Acceleration Y (g),Acceleration Z (g)\n";
    // The rows stand in the order of AllKinds. A binary identifier is the letter with its top bit
    // set: 'I' is 0x49, which gives 0xC9. A length is 1 identifier byte, 8 for the timestamp, 4
    // for each value and 1 newline, so six values make 34 and a single one makes 14.
    const std::vector<KindRow> expected {
        { 'I', 0xC9, 34, "Inertial.csv", "Timestamp (us),Gyroscope X (deg/s),Gyroscope Y (deg/s),Gyroscope Z (deg/s),Accelerometer X (g),Accelerometer Y (g),Accelerometer Z (g)\n" },
        { 'M', 0xCD, 22, "Magnetometer.csv", "Timestamp (us),X (a.u.),Y (a.u.),Z (a.u.)\n" },
        { 'Q', 0xD1, 26, "Quaternion.csv", "Timestamp (us),W,X,Y,Z\n" },
        { 'R', 0xD2, 46, "RotationMatrix.csv", "Timestamp (us),XX,XY,XZ,YX,YY,YZ,ZX,ZY,ZZ\n" },
        { 'A', 0xC1, 22, "EulerAngles.csv", "Timestamp (us),Roll (deg),Pitch (deg),Yaw (deg)\n" },
        { 'L', 0xCC, 38, "LinearAcceleration.csv", lin.c_str() },
        { 'E', 0xC5, 38, "EarthAcceleration.csv", lin.c_str() },
        { 'U', 0xD5, 26, "AhrsStatus.csv", "Timestamp (us),Initialising,Angular Rate Recovery,Acceleration Recovery,Magnetic Recovery\n" },
        { 'H', 0xC8, 22, "HighGAccelerometer.csv", "Timestamp (us),X (g),Y (g),Z (g)\n" },
        { 'T', 0xD4, 14, "Temperature.csv", "Timestamp (us),Temperature (degC)\n" },
        { 'B', 0xC2, 22, "Battery.csv", "Timestamp (us),Percentage (%),Voltage (V),Charging Status\n" },
        { 'W', 0xD7, 18, "Rssi.csv", "Timestamp (us),Percentage (%),Power (dBm)\n" },
        { 'S', 0xD3, 0, "SerialAccessory.csv", "Timestamp (us),String\n" },
        { 'N', 0xCE, 0, "Notification.csv", "Timestamp (us),String\n" },
        { 'F', 0xC6, 0, "Error.csv", "Timestamp (us),String\n" },
    };

    const auto actual = allRows ((AllKinds*) nullptr);
    // Ends the test when the counts differ, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ (actual.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].fileName);
        EXPECT_EQ (actual[i].text, expected[i].text);
        EXPECT_EQ (actual[i].binary, expected[i].binary);
        EXPECT_EQ (actual[i].binaryLength, expected[i].binaryLength);
        EXPECT_STREQ (actual[i].fileName, expected[i].fileName);
        EXPECT_STREQ (actual[i].headings, expected[i].headings);
    }
}

// ---------------------------------------------------------------------------
// Every value kind, the same checks

template <typename M>
class ValueKindTest : public ::testing::Test {};

using ValueKinds = ::testing::Types<InertialMessage, MagnetometerMessage, QuaternionMessage, RotationMatrixMessage,
                                    EulerAnglesMessage, LinearAccelerationMessage, EarthAccelerationMessage,
                                    AhrsStatusMessage, HighGAccelerometerMessage, TemperatureMessage,
                                    BatteryMessage, RssiMessage>;
// Each TYPED_TEST of this suite is compiled and run once for every kind in the list; TypeParam
// names the current one.
TYPED_TEST_SUITE (ValueKindTest, ValueKinds);

TYPED_TEST (ValueKindTest, BinaryFormReadsEachFieldAtItsPosition)
{
    using M = TypeParam;
    std::vector<float> values;
    // 1.5, 11.75, 22 and so on: all different, so swapped fields would show, and exact in a float,
    // so plain equality will do.
    for (std::size_t i = 0; i < M::value_count; ++i)
        values.push_back (1.5f + (float) i * 10.25f);

    // A timestamp whose bytes all differ shows the byte order.
    const auto line = binaryLine (M::binary_identifier(), 0x0807060504030201ull, values);
    ASSERT_EQ (line.size(), M::binary_length);

    auto r = parseBytes<M> (line);
    ASSERT_TRUE (r.ok());
    // The low byte comes first in the line: 01, 02 and so on up to 08.
    EXPECT_EQ (r.value().timestamp, 0x0807060504030201ull);

    // The list holds member pointers in the order of the line, and .* applies each of them to the
    // parsed message.
    const auto fields = M::values();
    for (std::size_t i = 0; i < M::value_count; ++i)
        EXPECT_EQ (r.value().*(fields[i]), values[i]) << "value " << i;
}

TYPED_TEST (ValueKindTest, BinaryLengthMustBeExact)
{
    using M = TypeParam;
    auto line = binaryLine (M::binary_identifier(), 1, std::vector<float> (M::value_count, 2.0f));

    auto shorter = line;
    // end() - 2 is the byte before the newline, and the insertion below also goes in front of the
    // newline. Both lines therefore still end properly, and only their length is one off.
    shorter.erase (shorter.end() - 2);
    auto longer = line;
    longer.insert (longer.end() - 1, 0x00);

    EXPECT_TRUE (parseBytes<M> (line).ok());
    EXPECT_EQ (parseBytes<M> (shorter).error(), DecodeError::WrongBinaryLength);
    EXPECT_EQ (parseBytes<M> (longer).error(), DecodeError::WrongBinaryLength);
}

TYPED_TEST (ValueKindTest, TextFormNeedsEveryValueAndIgnoresExtraOnes)
{
    using M = TypeParam;
    std::string line = std::string (1, M::text_identifier) + ",42";
    // The fields are 0.5, 1.5, 2.5 and so on, again exact in a float.
    for (std::size_t i = 0; i < M::value_count; ++i)
        line += "," + std::to_string (i) + ".5";

    auto r = parseText<M> (line + "\n");
    ASSERT_TRUE (r.ok());
    EXPECT_EQ (r.value().timestamp, 42u);
    const auto fields = M::values();
    for (std::size_t i = 0; i < M::value_count; ++i)
        EXPECT_EQ (r.value().*(fields[i]), (float) i + 0.5f);

    EXPECT_TRUE (parseText<M> (line + ",99\n").ok());

    // Cutting at the last comma takes away exactly one value. For a kind with a single value, only
    // the letter and the timestamp remain.
    const auto lastComma = line.rfind (',');
    EXPECT_EQ (parseText<M> (line.substr (0, lastComma) + "\n").error(), DecodeError::AsciiUnparsable);
}

TYPED_TEST (ValueKindTest, OtherFirstBytesAreNotThisKind)
{
    using M = TypeParam;
    EXPECT_EQ (parseText<M> ("?,1,2\n").error(), DecodeError::UnknownIdentifier);
    EXPECT_EQ (parseText<M> ("\n").error(), DecodeError::UnknownIdentifier);
    // The next letter may well be another kind's identifier, as 'R' is after 'Q'; the parser of
    // one kind still refuses it.
    EXPECT_EQ (parseText<M> (std::string (1, (char) (M::text_identifier + 1)) + ",1\n").error(),
               DecodeError::UnknownIdentifier);
}

// ---------------------------------------------------------------------------

TEST (DataMessageTest, InertialBinaryByteByByte)
{
    // Built by hand: 0xC9, timestamp 1000, six floats, newline.
    Bytes line { 0xC9, 0xE8, 0x03, 0, 0, 0, 0, 0, 0 };
    // The line is put together here rather than by binaryLine, so the layout is checked
    // independently of that helper. The timestamp above is 0x03E8 with its low byte first.
    const float v[6] = { 0.5f, -1.0f, 2.0f, 0.25f, -0.125f, 1.0f };
    for (auto f : v)
        putFloat (line, f);
    line.push_back ('\n');
    // 1 + 8 + 6 x 4 + 1 = 34.
    ASSERT_EQ (line.size(), 34u);

    auto r = parseBytes<InertialMessage> (line);
    ASSERT_TRUE (r.ok());
    const auto& m = r.value();
    EXPECT_EQ (m.timestamp, 1000u);
    EXPECT_EQ (m.gyroscope_x, 0.5f);
    EXPECT_EQ (m.gyroscope_y, -1.0f);
    EXPECT_EQ (m.gyroscope_z, 2.0f);
    EXPECT_EQ (m.accelerometer_x, 0.25f);
    EXPECT_EQ (m.accelerometer_y, -0.125f);
    EXPECT_EQ (m.accelerometer_z, 1.0f);
}

TEST (DataMessageTest, NanAndInfinityPassUnchecked)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Binary floats are taken as they stand, so a NaN comes through here although the text form
    // refuses the word nan.
    auto r = parseBytes<QuaternionMessage> (binaryLine (0xD1, 7, { nan, inf, -inf, 0.0f }));
    ASSERT_TRUE (r.ok());
    // NaN equals nothing, itself included, so EXPECT_EQ could not succeed here.
    EXPECT_TRUE (std::isnan (r.value().w));
    EXPECT_EQ (r.value().x, inf);
    EXPECT_EQ (r.value().y, -inf);
}

TEST (DataMessageTest, TemperatureBinaryLengths)
{
    auto line = binaryLine (0xD4, 5, { 21.5f });
    ASSERT_EQ (line.size(), 14u);
    ASSERT_TRUE (parseBytes<TemperatureMessage> (line).ok());
    EXPECT_EQ (parseBytes<TemperatureMessage> (line).value().temperature, 21.5f);

    // Leaving out the last two bytes and putting the newline back gives 13 bytes; the longer line
    // has 15.
    Bytes shorter (line.begin(), line.end() - 2);
    shorter.push_back ('\n');
    auto longer = line;
    longer.insert (longer.end() - 1, 0x55);
    EXPECT_EQ (parseBytes<TemperatureMessage> (shorter).error(), DecodeError::WrongBinaryLength);
    EXPECT_EQ (parseBytes<TemperatureMessage> (longer).error(), DecodeError::WrongBinaryLength);
}

TEST (DataMessageTest, TextKindsBinaryForm)
{
    // Exactly 10 bytes: an empty text.
    auto empty = parseBytes<NotificationMessage> (binaryTextLine (0xCE, 9, {}));
    // Identifier, timestamp and newline make up all ten bytes. An empty text is valid in this
    // form, while the text form refuses one.
    ASSERT_TRUE (empty.ok());
    EXPECT_EQ (empty.value().timestamp, 9u);
    EXPECT_EQ (empty.value().text_length, 0u);
    EXPECT_EQ (empty.value().text[0], 0);

    // 9 bytes is too short.
    Bytes nine { 0xCE, 1, 2, 3, 4, 5, 6, 7, '\n' };
    EXPECT_EQ (parseBytes<NotificationMessage> (nine).error(), DecodeError::WrongBinaryLength);

    // 300 bytes: the first 255 text bytes (bytes 9 to 263 of the line).
    Bytes text;
    // The bytes run from 0x20 to 0x79 and start again after 90, so a copy from a slightly wrong
    // offset would not match.
    for (int i = 0; i < 290; ++i)
        text.push_back ((std::uint8_t) (0x20 + i % 90));
    const auto line = binaryTextLine (0xCE, 1, text);
    ASSERT_EQ (line.size(), 300u);
    auto cut = parseBytes<NotificationMessage> (line);
    ASSERT_TRUE (cut.ok());
    // The buffer takes 255 text bytes and a closing zero; the remaining 35 are dropped without an
    // error.
    EXPECT_EQ (cut.value().text_length, 255u);
    EXPECT_EQ (0, std::memcmp (cut.value().text, line.data() + 9, 255));
    EXPECT_EQ (cut.value().text[255], 0);

    // Any byte, zero included, is kept and counted.
    auto withZero = parseBytes<ErrorMessage> (binaryTextLine (0xC6, 2, { 'a', 0, 0xFF, 'b' }));
    ASSERT_TRUE (withZero.ok());
    EXPECT_EQ (withZero.value().text_length, 4u);
    // The count of 4 is passed because the zero byte would end a C string early. The literal is
    // split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ (std::string (withZero.value().text, 4), std::string ("a\0\xFF" "b", 4));
    EXPECT_EQ (withZero.value().text[4], 0);

    auto accessory = parseBytes<SerialAccessoryMessage> (binaryTextLine (0xD3, 3, bytesOf ("x,y")));
    ASSERT_TRUE (accessory.ok());
    EXPECT_EQ (accessory.value().textView(), "x,y");
}

TEST (DataMessageTest, TextFormTable)
{
    struct Case
    {
        const char* line;
        bool ok;
        // Rows that fail have 0 here and in first; neither is looked at for them.
        std::uint64_t timestamp;
        float first;
    };

    // Together the rows fix the number grammar: an optional sign, at least one digit, an optional
    // point with or without digits after it, and an exponent with a lower-case e. The timestamp
    // takes a plus sign but no minus. Whitespace may stand before a field and before a comma.
    const Case cases[] = {
        { "I,1000,0.1,-0.2,0.3,0.01,0.02,0.98\n", true, 1000, 0.1f },
        { "I,1000,0.1,-0.2,0.3,0.01,0.02\n", false, 0, 0 },              // five values
        { "I,1000,0.1,-0.2,0.3,0.01,0.02,0.98,7\n", true, 1000, 0.1f },  // a seventh is ignored
        { "I,-5,1,2,3,4,5,6\n", false, 0, 0 },
        { "I,+5,1,2,3,4,5,6\n", true, 5, 1 },
        { "I,18446744073709551615,1,2,3,4,5,6\n", true, 18446744073709551615ull, 1 },
        { "I,18446744073709551616,1,2,3,4,5,6\n", false, 0, 0 },         // beyond 64 bits
        { "I,5,1e3,2,3,4,5,6\n", true, 5, 1000 },
        { "I,5,1E3,2,3,4,5,6\n", false, 0, 0 },                          // upper-case exponent
        { "I,5,-2.5e-1,2,3,4,5,6\n", true, 5, -0.25f },
        { "I,5,+7,2,3,4,5,6\n", true, 5, 7 },
        { "I,5,7.,2,3,4,5,6\n", true, 5, 7 },
        { "I,5,.5,2,3,4,5,6\n", false, 0, 0 },                           // digits first
        { "I,5,nan,2,3,4,5,6\n", false, 0, 0 },
        { "I,5,1x,2,3,4,5,6\n", false, 0, 0 },                           // junk before the comma
        { "I,5,,2,3,4,5,6\n", false, 0, 0 },
        { "I , 5 ,\t1 , 2,3,4,5, 6 \r\n", true, 5, 1 },                 // whitespace before fields and commas
        { "IX,5,1,2,3,4,5,6\n", false, 0, 0 },                           // identifier of two characters
        { "I5,1,2,3,4,5,6\n", false, 0, 0 },
        { "I,5\n", false, 0, 0 },
        { "I\n", false, 0, 0 },
        { "I,5,1,2,3,4,5,6x\n", true, 5, 1 },                            // after the last value: not examined
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        auto r = parseText<InertialMessage> (c.line);
        ASSERT_EQ (r.ok(), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (r.value().timestamp, c.timestamp);
            EXPECT_EQ (r.value().gyroscope_x, c.first);
        }
        else
        {
            // The failing rows all begin with I, so the kind is recognised and the text is blamed,
            // not the identifier. That holds even for IX and I5.
            EXPECT_EQ (r.error(), DecodeError::AsciiUnparsable);
        }
    }
}

TEST (DataMessageTest, TextValuesRoundToNearestFloatAndSaturate)
{
    auto r = parseText<TemperatureMessage> ("T,1,0.1\n");
    ASSERT_TRUE (r.ok());
    // The same float that the compiler makes of 0.1, although 0.1 has no exact binary form.
    EXPECT_EQ (r.value().temperature, 0.1f);

    // A value between two floats goes to the nearer one.
    r = parseText<TemperatureMessage> ("T,1,16777217\n");   // 2^24 + 1, halfway: to even
    ASSERT_TRUE (r.ok());
    // From 2^24 on, floats are 2 apart, so the neighbours are 16777216 and 16777218.
    EXPECT_EQ (r.value().temperature, 16777216.0f);

    // Out of range is no error: 1e39 is above the largest float, about 3.4e38, and becomes
    // infinity.
    r = parseText<TemperatureMessage> ("T,1,1e39\n");
    ASSERT_TRUE (r.ok());
    EXPECT_EQ (r.value().temperature, std::numeric_limits<float>::infinity());

    // 1e500 is beyond even a double, and the result still keeps its sign.
    r = parseText<TemperatureMessage> ("T,1,-1e500\n");
    ASSERT_TRUE (r.ok());
    EXPECT_EQ (r.value().temperature, -std::numeric_limits<float>::infinity());

    // Less than half the smallest positive float, about 1.4e-45, so it rounds to 0.
    r = parseText<TemperatureMessage> ("T,1,1e-50\n");
    ASSERT_TRUE (r.ok());
    EXPECT_EQ (r.value().temperature, 0.0f);
}

TEST (DataMessageTest, TextKindsTextForm)
{
    // The blanks in front of the text are skipped, and only the newline is taken off its end.
    auto n = parseText<NotificationMessage> ("N,77,   hello, world\r\n");
    ASSERT_TRUE (n.ok());
    EXPECT_EQ (n.value().timestamp, 77u);
    EXPECT_EQ (n.value().textView(), "hello, world\r");   // commas and carriage returns belong to it

    // Once blanks are skipped nothing is left, which fails just like the line below that has no
    // text field at all.
    EXPECT_EQ (parseText<NotificationMessage> ("N,77,\n").error(), DecodeError::AsciiUnparsable);
    EXPECT_EQ (parseText<NotificationMessage> ("N,77,  \t\n").error(), DecodeError::AsciiUnparsable);
    EXPECT_EQ (parseText<NotificationMessage> ("N,77\n").error(), DecodeError::AsciiUnparsable);

    // Longer than 255 bytes: cut, and never inside a character.
    std::string longText (254, 'a');
    longText += "\xC3\xA9xyz";   // an e with acute accent across bytes 254 and 255
    auto cut = parseText<ErrorMessage> ("F,1," + longText + "\n");
    ASSERT_TRUE (cut.ok());
    EXPECT_EQ (cut.value().text_length, 254u);
    EXPECT_EQ (cut.value().textView(), std::string (254, 'a'));

    // With one byte to a character, the cut can fall at the full 255.
    auto exact = parseText<ErrorMessage> ("F,1," + std::string (300, 'b') + "\n");
    ASSERT_TRUE (exact.ok());
    EXPECT_EQ (exact.value().text_length, 255u);
}

// The whole line is checked, not just the fields in use: the 0xFF stands after the last value,
// where the table above lets a plain x pass, and the line still fails.
TEST (DataMessageTest, TextFormMustBeUtf8)
{
    // First byte 'I', then bytes that are not UTF-8: the kind is recognised but fails.
    Bytes line = bytesOf ("I,5,1,2,3,4,5,6");
    line.push_back (0xFF);
    line.push_back ('\n');
    EXPECT_EQ (parseBytes<InertialMessage> (line).error(), DecodeError::AsciiUnparsable);

    Bytes notification = bytesOf ("N,5,caf");
    notification.push_back (0xE9);   // Latin-1, not UTF-8
    notification.push_back ('\n');
    // In UTF-8, 0xE9 opens a three-byte sequence, which the newline cannot continue.
    EXPECT_EQ (parseBytes<NotificationMessage> (notification).error(), DecodeError::AsciiUnparsable);

    auto utf8 = parseText<NotificationMessage> ("N,5,caf\xC3\xA9\n");
    ASSERT_TRUE (utf8.ok());
    EXPECT_EQ (utf8.value().textView(), "caf\xC3\xA9");
}

TEST (DataMessageTest, CsvRows)
{
    TemperatureMessage t;
    t.timestamp = 5;
    t.temperature = 21.5f;
    // Values are written with six decimals, whether they need them or not.
    EXPECT_EQ (t.to_csv_row(), "5,21.500000\n");

    InertialMessage i;
    i.timestamp = 18446744073709551615ull;
    i.gyroscope_x = 0.1f;
    i.gyroscope_y = -2.0f;
    i.accelerometer_z = 1234567.0f;
    // The fields not set above are written as 0.000000, since a new message starts with zeros. The
    // timestamp is the largest 64-bit number and must be printed as an unsigned integer.
    EXPECT_EQ (i.to_csv_row(), "18446744073709551615,0.100000,-2.000000,0.000000,0.000000,0.000000,1234567.000000\n");

    SerialAccessoryMessage s;
    s.timestamp = 3;
    // The tab, the lone 0xC3 and 0x7F each become one space in the row. The literal is split
    // because the c and the d would otherwise be read as further hex digits.
    const char text[] = "a\tb\xC3" "c\x7F" "d";
    // sizeof counts the closing zero, which is not part of the text.
    s.setText (text, sizeof text - 1);
    EXPECT_EQ (s.to_csv_row(), "3,a b c d\n");

    ErrorMessage e;
    e.timestamp = 9;
    // An empty text still has its column, so the comma stays.
    EXPECT_EQ (e.to_csv_row(), "9,\n");
}

TEST (DataMessageTest, GenericMessageForwardsToItsKind)
{
    BatteryMessage b;
    b.timestamp = 10;
    b.percentage = 50;
    b.voltage = 3.75f;
    b.charging_status = 1;

    // The wrapper puts the message behind a common base class, so a caller can write rows without
    // knowing the kind.
    std::unique_ptr<DataMessage> generic = std::make_unique<DataMessageOf<BatteryMessage>> (b);
    EXPECT_STREQ (generic->get_csv_file_name(), "Battery.csv");
    EXPECT_STREQ (generic->get_csv_headings(), "Timestamp (us),Percentage (%),Voltage (V),Charging Status\n");
    EXPECT_EQ (generic->to_csv_row(), "10,50.000000,3.750000,1.000000\n");
    // Counted from 0 in the order of the kind table: Inertial is 0 and Battery 10.
    EXPECT_EQ (generic->kindIndex(), 10);
    ASSERT_NE (generic->as<BatteryMessage>(), nullptr);
    EXPECT_EQ (generic->as<BatteryMessage>()->voltage, 3.75f);
    // Asking for another kind gives null, so as() also serves as a test of the kind.
    EXPECT_EQ (generic->as<RssiMessage>(), nullptr);

    // Copies through the base pointer and keeps the actual kind, as the equal row shows.
    auto copy = generic->clone();
    EXPECT_EQ (copy->to_csv_row(), generic->to_csv_row());
}
