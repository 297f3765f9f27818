/*
 * Exposes a connection as C functions around an opaque handle. Incoming records are turned into
 * C++ connection infos, the call is passed to the Connection inside the handle, and the outcome is
 * turned back into a record, a result code or an array of texts. Asynchronous calls and message
 * callbacks keep the caller's function and context pointer in a closure, so the context must stay
 * valid until the last call. Functions taking a connection handle check it for null, apart from
 * the free function, where deleting null does nothing.
 */
#include "vantor/connection.h"
#include "vantor/records.h"
#include "vantor/vantor.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

using namespace vantor;
using namespace vantor::records;

namespace
{
    // Copies a message byte for byte into its C record, which works only while both types have the
    // same size and field layout. A change to one must be made to the other.
    template <typename Record, typename Message>
    Record toMessageRecord (const Message& m)
    {
        static_assert (sizeof (Record) == sizeof (Message) && std::is_trivially_copyable_v<Message>);
        // The record can stay uninitialised because the memcpy overwrites all of it, padding
        // included; the size check above guarantees that.
        Record r;
        std::memcpy (&r, &m, sizeof (r));
        return r;
    }

    // Equal sizes do not prove equal layouts: a field could move while the total stays the same.
    // These checks pin the offset of one field in four of the message kinds, so such a shift stops
    // the build.
    static_assert (offsetof (VANTOR_NotificationMessage, text_length) == offsetof (data_messages::NotificationMessage, text_length));
    static_assert (offsetof (VANTOR_InertialMessage, accelerometer_z) == offsetof (data_messages::InertialMessage, accelerometer_z));
    static_assert (offsetof (VANTOR_BatteryMessage, charging_status) == offsetof (data_messages::BatteryMessage, charging_status));
    static_assert (offsetof (VANTOR_QuaternionMessage, z) == offsetof (data_messages::QuaternionMessage, z));

    template <typename Info>
    VANTOR_Connection* makeConnection (const Info& info);
}

/** A handle owns its connection. */
struct vantor::VANTOR_Connection
{
    explicit VANTOR_Connection (const connection_info::ConnectionInfo& info) : connection (info) {}
    connection::Connection connection;
};

namespace
{
    // Shared by all six constructors. The info's static type selects the variant alternative, and
    // that later decides what get_type and the get_info functions report.
    template <typename Info>
    VANTOR_Connection* makeConnection (const Info& info)
    {
        try
        {
            return new VANTOR_Connection (connection_info::ConnectionInfo (info));
        }
        catch (const std::system_error&)
        {
            return nullptr;   // no thread could be started
        }
    }

    // Returns the info only if the connection was made with exactly this kind. Asking a TCP
    // connection for its USB info gives a record of zero bytes, just as a null handle does, so
    // callers should check the type first.
    template <typename Record, typename Kind>
    Record infoOfKind (VANTOR_Connection* c)
    {
        if (c != nullptr)
        {
            // Kept in a local because get_if returns a pointer into the variant, which must live
            // until toRecord has read it.
            const auto info = c->connection.get_info();
            if (auto* i = std::get_if<Kind> (&info))
                return toRecord (*i);
        }

        Record zero;
        std::memset (&zero, 0, sizeof (zero));
        return zero;
    }

    // Copies the C strings, so the caller's memory is not needed after this returns. A null array
    // gives no texts whatever the count is. A null entry becomes an empty text instead of being
    // dropped, so positions are kept: an array of "a", null, "b" with count 3 gives "a", "", "b".
    std::vector<std::string> commandTexts (const char* const* commands, std::uint32_t count)
    {
        std::vector<std::string> texts;
        if (commands == nullptr)
            return texts;

        texts.reserve (count);
        for (std::uint32_t i = 0; i < count; ++i)
            texts.emplace_back (commands[i] != nullptr ? commands[i] : "");
        return texts;
    }
}

// C linkage keeps the exported names unmangled. Since each definition names vantor:: explicitly,
// it must match an existing declaration there, so a signature that drifts from its declaration
// fails to compile.
extern "C"
{

VANTOR_Connection* vantor::VANTOR_connection_new_usb (VANTOR_UsbConnectionInfo info)              { return makeConnection (fromRecord (info)); }
VANTOR_Connection* vantor::VANTOR_connection_new_serial (VANTOR_SerialConnectionInfo info)        { return makeConnection (fromRecord (info)); }
VANTOR_Connection* vantor::VANTOR_connection_new_tcp (VANTOR_TcpConnectionInfo info)              { return makeConnection (fromRecord (info)); }
VANTOR_Connection* vantor::VANTOR_connection_new_udp (VANTOR_UdpConnectionInfo info)              { return makeConnection (fromRecord (info)); }
VANTOR_Connection* vantor::VANTOR_connection_new_bluetooth (VANTOR_BluetoothConnectionInfo info)  { return makeConnection (fromRecord (info)); }
VANTOR_Connection* vantor::VANTOR_connection_new_file (VANTOR_FileConnectionInfo info)            { return makeConnection (fromRecord (info)); }

void vantor::VANTOR_connection_free (VANTOR_Connection* c)
{
    // The connection is a direct member of the handle, so its destructor runs here, before the
    // handle's memory is released.
    delete c;
}

VANTOR_Result vantor::VANTOR_connection_open (VANTOR_Connection* c)
{
    // The && binds before the ?:, so a null handle gives VANTOR_ResultError without open being
    // called.
    return c != nullptr && c->connection.open().ok ? VANTOR_ResultOk : VANTOR_ResultError;
}

// With a null handle the callback is never called, so a caller must not wait for it in that case.
// A null callback still opens the connection; only the report is dropped.
void vantor::VANTOR_connection_open_async (VANTOR_Connection* c, void (*callback) (VANTOR_Result, void*), void* context)
{
    if (c == nullptr)
        return;

    c->connection.open_async ([callback, context] (connections::OpenResult result)
    {
        if (callback != nullptr)
            callback (result.ok ? VANTOR_ResultOk : VANTOR_ResultError, context);
    });
}

void vantor::VANTOR_connection_close (VANTOR_Connection* c)
{
    if (c != nullptr)
        c->connection.close();
}

VANTOR_PingResponse vantor::VANTOR_connection_ping (VANTOR_Connection* c)
{
    VANTOR_PingResponse r;
    std::memset (&r, 0, sizeof (r));
    // Failure is the starting value, and only a response changes it. Without one, the text fields
    // keep their zero bytes and read as empty strings.
    r.result = VANTOR_ResultError;

    if (c == nullptr)
        return r;

    // An empty result means the ping got no usable answer; the response is read only inside this
    // branch.
    if (auto response = c->connection.ping())
    {
        r.result = VANTOR_ResultOk;
        copyText (r.interface, response->interface);
        copyText (r.device_name, response->device_name);
        copyText (r.serial_number, response->serial_number);
    }

    return r;
}

// Blocks until the connection returns the responses. The caller owns the returned array and
// releases it with VANTOR_char_arrays_free; a null handle gives an empty one that needs no
// release.
VANTOR_CharArrays vantor::VANTOR_connection_send_commands (VANTOR_Connection* c, const char* const* commands,
                                                           std::uint32_t count, std::uint32_t retries, std::uint32_t timeout)
{
    if (c == nullptr)
        return {};

    return toCharArrays (c->connection.send_commands (commandTexts (commands, count), retries, timeout));
}

// The callback receives an array it owns and must release with VANTOR_char_arrays_free. With a
// null handle nothing is sent and the callback is never called.
void vantor::VANTOR_connection_send_commands_async (VANTOR_Connection* c, const char* const* commands,
                                                    std::uint32_t count, std::uint32_t retries, std::uint32_t timeout,
                                                    void (*callback) (VANTOR_CharArrays, void*), void* context)
{
    if (c == nullptr)
        return;

    // The texts are copied before this returns.
    c->connection.send_commands_async (commandTexts (commands, count), retries, timeout,
                                       [callback, context] (std::vector<std::string> responses)
    {
        // The responses are converted only when there is a callback to take them, since otherwise
        // nobody could free the array.
        if (callback != nullptr)
            callback (toCharArrays (responses), context);
    });
}

VANTOR_ConnectionType vantor::VANTOR_connection_get_type (VANTOR_Connection* c)
{
    if (c == nullptr)
        return VANTOR_ConnectionTypeUsb;
    // The variant index is used directly as the enum value, so the alternatives of ConnectionInfo
    // must stay in the order of VANTOR_ConnectionType. Reordering either one would compile and
    // report wrong types.
    return (VANTOR_ConnectionType) c->connection.get_info().index();
}

VANTOR_UsbConnectionInfo vantor::VANTOR_connection_get_info_usb (VANTOR_Connection* c)             { return infoOfKind<VANTOR_UsbConnectionInfo, connection_info::UsbConnectionInfo> (c); }
VANTOR_SerialConnectionInfo vantor::VANTOR_connection_get_info_serial (VANTOR_Connection* c)       { return infoOfKind<VANTOR_SerialConnectionInfo, connection_info::SerialConnectionInfo> (c); }
VANTOR_TcpConnectionInfo vantor::VANTOR_connection_get_info_tcp (VANTOR_Connection* c)             { return infoOfKind<VANTOR_TcpConnectionInfo, connection_info::TcpConnectionInfo> (c); }
VANTOR_UdpConnectionInfo vantor::VANTOR_connection_get_info_udp (VANTOR_Connection* c)             { return infoOfKind<VANTOR_UdpConnectionInfo, connection_info::UdpConnectionInfo> (c); }
VANTOR_BluetoothConnectionInfo vantor::VANTOR_connection_get_info_bluetooth (VANTOR_Connection* c) { return infoOfKind<VANTOR_BluetoothConnectionInfo, connection_info::BluetoothConnectionInfo> (c); }
VANTOR_FileConnectionInfo vantor::VANTOR_connection_get_info_file (VANTOR_Connection* c)           { return infoOfKind<VANTOR_FileConnectionInfo, connection_info::FileConnectionInfo> (c); }

// Generates one registration function per message kind. The name is pasted in twice: battery gives
// VANTOR_connection_add_battery_callback, which calls add_battery_closure. A null handle or
// callback registers nothing and returns 0. The closure converts each message to its C record and
// passes it by value, so the callback has nothing to free.
#define VANTOR_ADD_CALLBACK(name, Record, Message)                                                   \
    std::uint64_t vantor::VANTOR_connection_add_##name##_callback (VANTOR_Connection* c,             \
                                                                   void (*callback) (Record, void*), \
                                                                   void* context)                   \
    {                                                                                                \
        if (c == nullptr || callback == nullptr)                                                     \
            return 0;                                                                                \
        return c->connection.add_##name##_closure ([callback, context] (data_messages::Message m)    \
        {                                                                                            \
            callback (toMessageRecord<Record> (m), context);                                         \
        });                                                                                          \
    }

// Each line expands to a complete function definition, so no semicolon follows. A new kind needs a
// C record of identical layout and a matching add function on the connection.
VANTOR_ADD_CALLBACK (inertial, VANTOR_InertialMessage, InertialMessage)
VANTOR_ADD_CALLBACK (quaternion, VANTOR_QuaternionMessage, QuaternionMessage)
VANTOR_ADD_CALLBACK (battery, VANTOR_BatteryMessage, BatteryMessage)
VANTOR_ADD_CALLBACK (serial_accessory, VANTOR_SerialAccessoryMessage, SerialAccessoryMessage)
VANTOR_ADD_CALLBACK (notification, VANTOR_NotificationMessage, NotificationMessage)
VANTOR_ADD_CALLBACK (error, VANTOR_ErrorMessage, ErrorMessage)

#undef VANTOR_ADD_CALLBACK

void vantor::VANTOR_char_arrays_free (VANTOR_CharArrays arrays)
{
    // A capacity of 0 marks an array that was never allocated. The whole result is released with
    // this single free, so the texts must not be freed one by one.
    if (arrays.capacity != 0)
        std::free (arrays.array);
}

const char* vantor::VANTOR_connection_type_to_string (VANTOR_ConnectionType type)
{
    return displayText (connection_info::typeName ((std::uint32_t) type));
}

// These rebuild the C++ info from the record first, so the text comes from the same toString
// overloads that C++ code uses.
const char* vantor::VANTOR_usb_connection_info_to_string (VANTOR_UsbConnectionInfo info)              { return displayText (connection_info::toString (fromRecord (info))); }
const char* vantor::VANTOR_serial_connection_info_to_string (VANTOR_SerialConnectionInfo info)        { return displayText (connection_info::toString (fromRecord (info))); }
const char* vantor::VANTOR_tcp_connection_info_to_string (VANTOR_TcpConnectionInfo info)              { return displayText (connection_info::toString (fromRecord (info))); }
const char* vantor::VANTOR_udp_connection_info_to_string (VANTOR_UdpConnectionInfo info)              { return displayText (connection_info::toString (fromRecord (info))); }
const char* vantor::VANTOR_bluetooth_connection_info_to_string (VANTOR_BluetoothConnectionInfo info)  { return displayText (connection_info::toString (fromRecord (info))); }
const char* vantor::VANTOR_file_connection_info_to_string (VANTOR_FileConnectionInfo info)            { return displayText (connection_info::toString (fromRecord (info))); }

} // extern "C"
