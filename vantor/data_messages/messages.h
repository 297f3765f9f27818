/*
 * Gives each kind of data line its own plain record and ties the kinds together in one ordered
 * list. A record supplies constants and fields, while its ValueMessage or TextMessage base
 * supplies the parsing and CSV code, which reaches the fields through values() or by the names
 * text and text_length. The decoder walks AllKinds and calls parse on one kind after another until
 * the answer is something other than UnknownIdentifier. Code that learns the kind at run time
 * holds the record in a DataMessageOf and gets it back with as(), which compares positions in
 * AllKinds.
 */
#pragma once

#include "vantor/data_messages/data_message.h"

#include <tuple>
#include <type_traits>

namespace vantor::data_messages
{

// Value kinds: a timestamp in microseconds of the module's clock, then float32 values.

/** Gyroscope in degrees per second, accelerometer in g. */
struct InertialMessage : ValueMessage<InertialMessage, 6>
{
    std::uint64_t timestamp = 0;
    // Declaration order fixes the memory layout that has to match the C record. The order on the
    // wire comes from values() instead, so the two must be kept right separately.
    float gyroscope_x = 0, gyroscope_y = 0, gyroscope_z = 0, accelerometer_x = 0, accelerometer_y = 0, accelerometer_z = 0;

    // 'I' is 0x49, so a binary line of this kind starts with 0xC9. The letter has to differ from
    // those of the other kinds, because the first kind that recognises it ends the search.
    static constexpr char text_identifier = 'I';
    static constexpr const char* csv_file_name = "Inertial.csv";
    // The column names must follow the order of values(), which to_csv_row uses for the numbers.
    // The newline is part of the string.
    static constexpr const char* csv_headings = "Timestamp (us),Gyroscope X (deg/s),Gyroscope Y (deg/s),Gyroscope Z (deg/s),Accelerometer X (g),Accelerometer Y (g),Accelerometer Z (g)\n";

    // Maps the position of a value in a line to its field, for parsing and CSV rows alike. The
    // list needs as many entries as the ValueMessage argument says: missing ones would be null
    // member pointers, which the loops in the base dereference. Six floats make a binary line of 1
    // + 8 + 24 + 1 = 34 bytes.
    static constexpr std::array<float InertialMessage::*, 6> values()
    {
        return { &InertialMessage::gyroscope_x, &InertialMessage::gyroscope_y, &InertialMessage::gyroscope_z, &InertialMessage::accelerometer_x, &InertialMessage::accelerometer_y, &InertialMessage::accelerometer_z };
    }
};

/** Arbitrary units. */
struct MagnetometerMessage : ValueMessage<MagnetometerMessage, 3>
{
    std::uint64_t timestamp = 0;
    float x = 0, y = 0, z = 0;

    static constexpr char text_identifier = 'M';
    static constexpr const char* csv_file_name = "Magnetometer.csv";
    static constexpr const char* csv_headings = "Timestamp (us),X (a.u.),Y (a.u.),Z (a.u.)\n";

    // The line "M,1000,0.5,-1,2" gives timestamp 1000, x 0.5, y -1 and z 2.
    static constexpr std::array<float MagnetometerMessage::*, 3> values()
    {
        return { &MagnetometerMessage::x, &MagnetometerMessage::y, &MagnetometerMessage::z };
    }
};

// w comes before x, y and z on the wire and in the CSV row. Swapped entries in values() would
// still parse without an error and just mix up the components.
struct QuaternionMessage : ValueMessage<QuaternionMessage, 4>
{
    std::uint64_t timestamp = 0;
    float w = 0, x = 0, y = 0, z = 0;

    static constexpr char text_identifier = 'Q';
    static constexpr const char* csv_file_name = "Quaternion.csv";
    static constexpr const char* csv_headings = "Timestamp (us),W,X,Y,Z\n";

    static constexpr std::array<float QuaternionMessage::*, 4> values()
    {
        return { &QuaternionMessage::w, &QuaternionMessage::x, &QuaternionMessage::y, &QuaternionMessage::z };
    }
};

struct RotationMatrixMessage : ValueMessage<RotationMatrixMessage, 9>
{
    std::uint64_t timestamp = 0;
    float xx = 0, xy = 0, xz = 0, yx = 0, yy = 0, yz = 0, zx = 0, zy = 0, zz = 0;

    static constexpr char text_identifier = 'R';
    static constexpr const char* csv_file_name = "RotationMatrix.csv";
    static constexpr const char* csv_headings = "Timestamp (us),XX,XY,XZ,YX,YY,YZ,ZX,ZY,ZZ\n";

    // The second letter changes fastest, so the fourth value of a line is yx. A binary line has 1
    // + 8 + 36 + 1 = 46 bytes.
    static constexpr std::array<float RotationMatrixMessage::*, 9> values()
    {
        return { &RotationMatrixMessage::xx, &RotationMatrixMessage::xy, &RotationMatrixMessage::xz, &RotationMatrixMessage::yx, &RotationMatrixMessage::yy, &RotationMatrixMessage::yz, &RotationMatrixMessage::zx, &RotationMatrixMessage::zy, &RotationMatrixMessage::zz };
    }
};

/** Degrees. */
struct EulerAnglesMessage : ValueMessage<EulerAnglesMessage, 3>
{
    std::uint64_t timestamp = 0;
    float roll = 0, pitch = 0, yaw = 0;

    static constexpr char text_identifier = 'A';
    static constexpr const char* csv_file_name = "EulerAngles.csv";
    static constexpr const char* csv_headings = "Timestamp (us),Roll (deg),Pitch (deg),Yaw (deg)\n";

    // Binary value i starts at byte 9 + 4 * i, so yaw (i = 2) is read from bytes 17 to 20.
    static constexpr std::array<float EulerAnglesMessage::*, 3> values()
    {
        return { &EulerAnglesMessage::roll, &EulerAnglesMessage::pitch, &EulerAnglesMessage::yaw };
    }
};

/** Acceleration in g. */
struct LinearAccelerationMessage : ValueMessage<LinearAccelerationMessage, 7>
{
    std::uint64_t timestamp = 0;
    float quaternion_w = 0, quaternion_x = 0, quaternion_y = 0, quaternion_z = 0, acceleration_x = 0, acceleration_y = 0, acceleration_z = 0;

    static constexpr char text_identifier = 'L';
    static constexpr const char* csv_file_name = "LinearAcceleration.csv";
    static constexpr const char* csv_headings = "Timestamp (us),Quaternion W,Quaternion X,Quaternion Y,Quaternion Z,Acceleration X (g),Acceleration Y (g),Acceleration Z (g)\n";

    // The quaternion takes values 0 to 3 and the acceleration values 4 to 6, which puts
    // acceleration_x at byte 9 + 16 = 25 of a binary line.
    static constexpr std::array<float LinearAccelerationMessage::*, 7> values()
    {
        return { &LinearAccelerationMessage::quaternion_w, &LinearAccelerationMessage::quaternion_x, &LinearAccelerationMessage::quaternion_y, &LinearAccelerationMessage::quaternion_z, &LinearAccelerationMessage::acceleration_x, &LinearAccelerationMessage::acceleration_y, &LinearAccelerationMessage::acceleration_z };
    }
};

/** Acceleration in g. */
struct EarthAccelerationMessage : ValueMessage<EarthAccelerationMessage, 7>
{
    std::uint64_t timestamp = 0;
    float quaternion_w = 0, quaternion_x = 0, quaternion_y = 0, quaternion_z = 0, acceleration_x = 0, acceleration_y = 0, acceleration_z = 0;

    // Fields, headings and the binary length of 38 bytes equal those of LinearAccelerationMessage,
    // so the first byte alone tells the two apart: 0xC5 here, 0xCC there.
    static constexpr char text_identifier = 'E';
    static constexpr const char* csv_file_name = "EarthAcceleration.csv";
    static constexpr const char* csv_headings = "Timestamp (us),Quaternion W,Quaternion X,Quaternion Y,Quaternion Z,Acceleration X (g),Acceleration Y (g),Acceleration Z (g)\n";

    static constexpr std::array<float EarthAccelerationMessage::*, 7> values()
    {
        return { &EarthAccelerationMessage::quaternion_w, &EarthAccelerationMessage::quaternion_x, &EarthAccelerationMessage::quaternion_y, &EarthAccelerationMessage::quaternion_z, &EarthAccelerationMessage::acceleration_x, &EarthAccelerationMessage::acceleration_y, &EarthAccelerationMessage::acceleration_z };
    }
};

struct AhrsStatusMessage : ValueMessage<AhrsStatusMessage, 4>
{
    std::uint64_t timestamp = 0;
    // The states are floats so that the shared ValueMessage code can handle them like measured
    // values. parse_binary stores whatever float the line holds, without a range check.
    float initialising = 0, angular_rate_recovery = 0, acceleration_recovery = 0, magnetic_recovery = 0;

    static constexpr char text_identifier = 'U';
    static constexpr const char* csv_file_name = "AhrsStatus.csv";
    static constexpr const char* csv_headings = "Timestamp (us),Initialising,Angular Rate Recovery,Acceleration Recovery,Magnetic Recovery\n";

    static constexpr std::array<float AhrsStatusMessage::*, 4> values()
    {
        return { &AhrsStatusMessage::initialising, &AhrsStatusMessage::angular_rate_recovery, &AhrsStatusMessage::acceleration_recovery, &AhrsStatusMessage::magnetic_recovery };
    }
};

/** g. */
struct HighGAccelerometerMessage : ValueMessage<HighGAccelerometerMessage, 3>
{
    std::uint64_t timestamp = 0;
    float x = 0, y = 0, z = 0;

    static constexpr char text_identifier = 'H';
    static constexpr const char* csv_file_name = "HighGAccelerometer.csv";
    static constexpr const char* csv_headings = "Timestamp (us),X (g),Y (g),Z (g)\n";

    static constexpr std::array<float HighGAccelerometerMessage::*, 3> values()
    {
        return { &HighGAccelerometerMessage::x, &HighGAccelerometerMessage::y, &HighGAccelerometerMessage::z };
    }
};

/** Degrees Celsius. */
struct TemperatureMessage : ValueMessage<TemperatureMessage, 1>
{
    std::uint64_t timestamp = 0;
    // The float ends at byte 12 and the alignment of the timestamp pads the record to 16 bytes.
    // The binary line has no padding (1 + 8 + 4 + 1 = 14 bytes), so a line cannot be copied over
    // the record as a block.
    float temperature = 0;

    static constexpr char text_identifier = 'T';
    static constexpr const char* csv_file_name = "Temperature.csv";
    static constexpr const char* csv_headings = "Timestamp (us),Temperature (degC)\n";

    static constexpr std::array<float TemperatureMessage::*, 1> values()
    {
        return { &TemperatureMessage::temperature };
    }
};

/** Percent, volts, and the charging status as a float. */
struct BatteryMessage : ValueMessage<BatteryMessage, 3>
{
    std::uint64_t timestamp = 0;
    float percentage = 0, voltage = 0, charging_status = 0;

    static constexpr char text_identifier = 'B';
    static constexpr const char* csv_file_name = "Battery.csv";
    static constexpr const char* csv_headings = "Timestamp (us),Percentage (%),Voltage (V),Charging Status\n";

    // For "B,1000,50,3.7,1" the percentage is 50, the voltage 3.7 and the charging status 1.
    static constexpr std::array<float BatteryMessage::*, 3> values()
    {
        return { &BatteryMessage::percentage, &BatteryMessage::voltage, &BatteryMessage::charging_status };
    }
};

/** Percent and dBm. */
struct RssiMessage : ValueMessage<RssiMessage, 2>
{
    std::uint64_t timestamp = 0;
    float percentage = 0, power = 0;

    // The letter must be below 0x80: with bit 7 already set, the text and binary forms would start
    // with the same byte. 'W' is 0x57 and becomes 0xD7.
    static constexpr char text_identifier = 'W';
    static constexpr const char* csv_file_name = "Rssi.csv";
    static constexpr const char* csv_headings = "Timestamp (us),Percentage (%),Power (dBm)\n";

    static constexpr std::array<float RssiMessage::*, 2> values()
    {
        return { &RssiMessage::percentage, &RssiMessage::power };
    }
};

// Text kinds: a timestamp and up to 255 bytes of text (any bytes in the binary form).

struct SerialAccessoryMessage : TextMessage<SerialAccessoryMessage>
{
    std::uint64_t timestamp = 0;
    // setText keeps at most 255 bytes and zeroes the rest, so a zero byte follows the text it
    // stores.
    char text[textCapacity] = {};
    // Use this length and not strlen, since a binary text may itself contain zero bytes. A 15-byte
    // binary line gives 15 - 10 = 5 bytes of text; a 10-byte line gives an empty text and is still
    // a valid message.
    std::size_t text_length = 0;

    static constexpr char text_identifier = 'S';
    static constexpr const char* csv_file_name = "SerialAccessory.csv";
    static constexpr const char* csv_headings = "Timestamp (us),String\n";
};

// A text that is too long is cut, not refused. A binary line of 310 bytes carries 300 bytes of
// text, of which setText keeps the first 255, even if that splits a UTF-8 character.
struct NotificationMessage : TextMessage<NotificationMessage>
{
    std::uint64_t timestamp = 0;
    char text[textCapacity] = {};
    std::size_t text_length = 0;

    static constexpr char text_identifier = 'N';
    static constexpr const char* csv_file_name = "Notification.csv";
    static constexpr const char* csv_headings = "Timestamp (us),String\n";
};

// To the decoder this is an ordinary message, counted in message_total. It is separate from
// DecodeError, which reports a line that could not be decoded.
struct ErrorMessage : TextMessage<ErrorMessage>
{
    std::uint64_t timestamp = 0;
    char text[textCapacity] = {};
    std::size_t text_length = 0;

    static constexpr char text_identifier = 'F';
    static constexpr const char* csv_file_name = "Error.csv";
    static constexpr const char* csv_headings = "Timestamp (us),String\n";
};

/** Every kind, in the order in which the decoder offers a line to them. */
using AllKinds = std::tuple<InertialMessage,
                            MagnetometerMessage,
                            QuaternionMessage,
                            RotationMatrixMessage,
                            EulerAnglesMessage,
                            LinearAccelerationMessage,
                            EarthAccelerationMessage,
                            AhrsStatusMessage,
                            HighGAccelerometerMessage,
                            TemperatureMessage,
                            BatteryMessage,
                            RssiMessage,
                            SerialAccessoryMessage,
                            NotificationMessage,
                            ErrorMessage>;

// Ends the recursion in decodeDataLine and follows AllKinds by itself. Inserting a kind in the
// middle of the list shifts the kindIndex() of those after it.
constexpr std::size_t kindCount = std::tuple_size_v<AllKinds>;

namespace detail
{
    // Left undefined, so that a second argument other than a std::tuple fails to compile.
    template <typename M, typename Tuple>
    struct KindIndex;

    template <typename M, typename... Ms>
    struct KindIndex<M, std::tuple<Ms...>>
    {
        static constexpr int value = []
        {
            // One flag per listed kind: for MagnetometerMessage they are false, true, false and so
            // on, and the loop returns 1.
            constexpr bool same[] = { std::is_same_v<M, Ms>... };
            for (int i = 0; i < (int) sizeof... (Ms); ++i)
                if (same[i])
                    return i;
            // A type outside AllKinds gets -1 and does not stop the build.
            return -1;
        }();
    };
}

/** Position of kind M in AllKinds. */
template <typename M>
constexpr int kindIndexOf = detail::KindIndex<M, AllKinds>::value;

/** The generic holder of one message of kind M. */
template <typename M>
class DataMessageOf final : public DataMessage
{
public:
    // Copies the record, so the holder does not depend on the lifetime of m.
    explicit DataMessageOf (const M& m) : message (m) {}

    const char* get_csv_file_name() const override   { return message.get_csv_file_name(); }
    const char* get_csv_headings() const override    { return message.get_csv_headings(); }
    std::string to_csv_row() const override          { return message.to_csv_row(); }
    int kindIndex() const noexcept override          { return kindIndexOf<M>; }

    std::unique_ptr<DataMessage> clone() const override
    {
        // The new holder has its own copy of the record and belongs to the caller.
        return std::make_unique<DataMessageOf<M>> (message);
    }

    // Being const, it stays as constructed and also rules out assigning one holder to another; use
    // clone() for a copy.
    const M message;
};

// Defined here because the body needs DataMessageOf and kindIndexOf, which data_message.h does not
// have.
template <typename M>
const M* DataMessage::as() const noexcept
{
    // Equal positions show that the object is a DataMessageOf<M>, which the static_cast below
    // cannot check itself. This relies on the kinds being listed in AllKinds, where each has its
    // own position.
    if (kindIndex() != kindIndexOf<M>)
        return nullptr;
    // The pointer refers to the record inside this holder and is valid only as long as the holder
    // lives.
    return &static_cast<const DataMessageOf<M>*> (this)->message;
}

// The records match the library's C records field for field.
static_assert (std::is_standard_layout_v<InertialMessage> && std::is_trivially_copyable_v<InertialMessage>);
// Standard layout holds while the ValueMessage base has no data members of its own; a field moved
// up into it would fail these checks.
static_assert (std::is_standard_layout_v<MagnetometerMessage> && std::is_trivially_copyable_v<MagnetometerMessage>);
static_assert (std::is_standard_layout_v<QuaternionMessage> && std::is_trivially_copyable_v<QuaternionMessage>);
static_assert (std::is_standard_layout_v<RotationMatrixMessage> && std::is_trivially_copyable_v<RotationMatrixMessage>);
static_assert (std::is_standard_layout_v<EulerAnglesMessage> && std::is_trivially_copyable_v<EulerAnglesMessage>);
static_assert (std::is_standard_layout_v<LinearAccelerationMessage> && std::is_trivially_copyable_v<LinearAccelerationMessage>);
static_assert (std::is_standard_layout_v<EarthAccelerationMessage> && std::is_trivially_copyable_v<EarthAccelerationMessage>);
static_assert (std::is_standard_layout_v<AhrsStatusMessage> && std::is_trivially_copyable_v<AhrsStatusMessage>);
static_assert (std::is_standard_layout_v<HighGAccelerometerMessage> && std::is_trivially_copyable_v<HighGAccelerometerMessage>);
static_assert (std::is_standard_layout_v<TemperatureMessage> && std::is_trivially_copyable_v<TemperatureMessage>);
static_assert (std::is_standard_layout_v<BatteryMessage> && std::is_trivially_copyable_v<BatteryMessage>);
static_assert (std::is_standard_layout_v<RssiMessage> && std::is_trivially_copyable_v<RssiMessage>);
static_assert (std::is_standard_layout_v<SerialAccessoryMessage> && std::is_trivially_copyable_v<SerialAccessoryMessage>);
static_assert (std::is_standard_layout_v<NotificationMessage> && std::is_trivially_copyable_v<NotificationMessage>);
static_assert (std::is_standard_layout_v<ErrorMessage> && std::is_trivially_copyable_v<ErrorMessage>);
// 8 + 6 * 4 = 32 needs no padding, while 8 + 4 = 12 is rounded up to a multiple of 8.
static_assert (sizeof (InertialMessage) == 32 && sizeof (TemperatureMessage) == 16);
// The size_t check limits the build to 64-bit targets, as text_length would otherwise have another
// width than the layout expects.
static_assert (sizeof (NotificationMessage) == 8 + 256 + 8 && sizeof (std::size_t) == 8);
// 8 + 256 = 264 is already a multiple of 8, so no gap separates the text from its length.
static_assert (offsetof (NotificationMessage, text_length) == 264);

} // namespace vantor::data_messages
