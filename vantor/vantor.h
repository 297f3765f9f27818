#pragma once

#include <cstdint>

/** The flat function interface of the sensor-module library.

    Conventions for every function:
    - Text fields are arrays of 256 chars. A text handed in ends at its first NUL
      byte, or after 256 bytes when there is none. A text handed out holds at
      most 255 bytes (cut where no UTF-8 character is split, when the text is
      UTF-8) and the rest of the field is filled with NUL bytes.
    - Records go in and out by value; the library keeps no pointer into them.
    - Lists belong to the caller, who frees each with its matching free function.
    - Display texts (functions ending in _to_string) are written to a buffer of
      the calling thread that the next such call on that thread overwrites.
    - A callback is a function pointer plus a context pointer that is handed
      back unchanged and never read. Callbacks run on library threads.
    - A null handle is accepted everywhere and does nothing (or gives an error
      result or an empty record or list).
*/
namespace vantor
{
extern "C"
{

enum VANTOR_Result : std::uint32_t
{
    VANTOR_ResultOk = 0,
    VANTOR_ResultError = 1
};

enum VANTOR_ConnectionType : std::uint32_t
{
    VANTOR_ConnectionTypeUsb = 0,
    VANTOR_ConnectionTypeSerial = 1,
    VANTOR_ConnectionTypeTcp = 2,
    VANTOR_ConnectionTypeUdp = 3,
    VANTOR_ConnectionTypeBluetooth = 4,
    VANTOR_ConnectionTypeFile = 5
};

typedef struct VANTOR_UsbConnectionInfo { char port_name[256]; } VANTOR_UsbConnectionInfo;
typedef struct VANTOR_SerialConnectionInfo { char port_name[256]; std::uint32_t baud_rate; bool rts_cts_enabled; } VANTOR_SerialConnectionInfo;
typedef struct VANTOR_TcpConnectionInfo { char ip_address[256]; std::uint16_t port; } VANTOR_TcpConnectionInfo;
typedef struct VANTOR_UdpConnectionInfo { char ip_address[256]; std::uint16_t send_port; std::uint16_t receive_port; } VANTOR_UdpConnectionInfo;
typedef struct VANTOR_BluetoothConnectionInfo { char port_name[256]; } VANTOR_BluetoothConnectionInfo;
typedef struct VANTOR_FileConnectionInfo { char file_path[256]; } VANTOR_FileConnectionInfo;

typedef struct VANTOR_PingResponse
{
    VANTOR_Result result;
    char interface[256];
    char device_name[256];
    char serial_number[256];
} VANTOR_PingResponse;

typedef struct VANTOR_CharArrays
{
    char (*array)[256];
    std::uint32_t length;
    std::uint32_t capacity;
} VANTOR_CharArrays;

// Message records: the same fields and layout as the library's decoded messages.
typedef struct VANTOR_InertialMessage
{
    std::uint64_t timestamp;
    float gyroscope_x, gyroscope_y, gyroscope_z;
    float accelerometer_x, accelerometer_y, accelerometer_z;
} VANTOR_InertialMessage;

typedef struct VANTOR_QuaternionMessage
{
    std::uint64_t timestamp;
    float w, x, y, z;
} VANTOR_QuaternionMessage;

typedef struct VANTOR_BatteryMessage
{
    std::uint64_t timestamp;
    float percentage, voltage, charging_status;
} VANTOR_BatteryMessage;

typedef struct VANTOR_TemperatureMessage
{
    std::uint64_t timestamp;
    float temperature;
} VANTOR_TemperatureMessage;

typedef struct VANTOR_SerialAccessoryMessage { std::uint64_t timestamp; char text[256]; std::uint64_t text_length; } VANTOR_SerialAccessoryMessage;
typedef struct VANTOR_NotificationMessage { std::uint64_t timestamp; char text[256]; std::uint64_t text_length; } VANTOR_NotificationMessage;
typedef struct VANTOR_ErrorMessage { std::uint64_t timestamp; char text[256]; std::uint64_t text_length; } VANTOR_ErrorMessage;

//==============================================================================
// Connections

typedef struct VANTOR_Connection VANTOR_Connection;

/** Each makes a connection, not yet open; null when the library could not
    start the connection's threads. */
VANTOR_Connection* VANTOR_connection_new_usb (VANTOR_UsbConnectionInfo info);
VANTOR_Connection* VANTOR_connection_new_serial (VANTOR_SerialConnectionInfo info);
VANTOR_Connection* VANTOR_connection_new_tcp (VANTOR_TcpConnectionInfo info);
VANTOR_Connection* VANTOR_connection_new_udp (VANTOR_UdpConnectionInfo info);
VANTOR_Connection* VANTOR_connection_new_bluetooth (VANTOR_BluetoothConnectionInfo info);
VANTOR_Connection* VANTOR_connection_new_file (VANTOR_FileConnectionInfo info);

/** Ends the connection (statistics stopped, callbacks removed, transport closed
    and released) and frees the handle. Waits for an asynchronous callback that
    is running; must not be called from one of the connection's own callbacks. */
void VANTOR_connection_free (VANTOR_Connection* connection);

VANTOR_Result VANTOR_connection_open (VANTOR_Connection* connection);
void VANTOR_connection_open_async (VANTOR_Connection* connection,
                                   void (*callback) (VANTOR_Result result, void* context), void* context);
void VANTOR_connection_close (VANTOR_Connection* connection);

VANTOR_PingResponse VANTOR_connection_ping (VANTOR_Connection* connection);

VANTOR_CharArrays VANTOR_connection_send_commands (VANTOR_Connection* connection, const char* const* commands,
                                                   std::uint32_t numberOfCommands, std::uint32_t retries,
                                                   std::uint32_t timeout);
void VANTOR_connection_send_commands_async (VANTOR_Connection* connection, const char* const* commands,
                                            std::uint32_t numberOfCommands, std::uint32_t retries, std::uint32_t timeout,
                                            void (*callback) (VANTOR_CharArrays responses, void* context), void* context);

VANTOR_ConnectionType VANTOR_connection_get_type (VANTOR_Connection* connection);
VANTOR_UsbConnectionInfo VANTOR_connection_get_info_usb (VANTOR_Connection* connection);
VANTOR_SerialConnectionInfo VANTOR_connection_get_info_serial (VANTOR_Connection* connection);
VANTOR_TcpConnectionInfo VANTOR_connection_get_info_tcp (VANTOR_Connection* connection);
VANTOR_UdpConnectionInfo VANTOR_connection_get_info_udp (VANTOR_Connection* connection);
VANTOR_BluetoothConnectionInfo VANTOR_connection_get_info_bluetooth (VANTOR_Connection* connection);
VANTOR_FileConnectionInfo VANTOR_connection_get_info_file (VANTOR_Connection* connection);

std::uint64_t VANTOR_connection_add_inertial_callback (VANTOR_Connection* connection, void (*callback) (VANTOR_InertialMessage message, void* context), void* context);
std::uint64_t VANTOR_connection_add_quaternion_callback (VANTOR_Connection* connection, void (*callback) (VANTOR_QuaternionMessage message, void* context), void* context);
std::uint64_t VANTOR_connection_add_battery_callback (VANTOR_Connection* connection, void (*callback) (VANTOR_BatteryMessage message, void* context), void* context);
std::uint64_t VANTOR_connection_add_serial_accessory_callback (VANTOR_Connection* connection, void (*callback) (VANTOR_SerialAccessoryMessage message, void* context), void* context);
std::uint64_t VANTOR_connection_add_notification_callback (VANTOR_Connection* connection, void (*callback) (VANTOR_NotificationMessage message, void* context), void* context);
std::uint64_t VANTOR_connection_add_error_callback (VANTOR_Connection* connection, void (*callback) (VANTOR_ErrorMessage message, void* context), void* context);

//==============================================================================
// Lists and display texts

/** Releases the list's entries when its capacity is not 0. */
void VANTOR_char_arrays_free (VANTOR_CharArrays arrays);

/** "USB", "Serial", "TCP", "UDP", "Bluetooth", "File", or "Unknown" for another code. */
const char* VANTOR_connection_type_to_string (VANTOR_ConnectionType type);
const char* VANTOR_usb_connection_info_to_string (VANTOR_UsbConnectionInfo info);
const char* VANTOR_serial_connection_info_to_string (VANTOR_SerialConnectionInfo info);
const char* VANTOR_tcp_connection_info_to_string (VANTOR_TcpConnectionInfo info);
const char* VANTOR_udp_connection_info_to_string (VANTOR_UdpConnectionInfo info);
const char* VANTOR_bluetooth_connection_info_to_string (VANTOR_BluetoothConnectionInfo info);
const char* VANTOR_file_connection_info_to_string (VANTOR_FileConnectionInfo info);

//==============================================================================
// Port scanner: modules found on the serial ports

typedef struct VANTOR_Device
{
    char device_name[256];
    char serial_number[256];
    VANTOR_ConnectionType connection_type;   // USB, serial or Bluetooth
    VANTOR_UsbConnectionInfo usb_connection_info;              // all zero unless USB
    VANTOR_SerialConnectionInfo serial_connection_info;        // all zero unless serial
    VANTOR_BluetoothConnectionInfo bluetooth_connection_info;  // all zero unless Bluetooth
} VANTOR_Device;

typedef struct VANTOR_Devices
{
    VANTOR_Device* array;
    std::uint32_t length;
    std::uint32_t capacity;
} VANTOR_Devices;

typedef struct VANTOR_PortScanner VANTOR_PortScanner;

/** Starts scanning; the callback gets the whole device list on the scanner's
    thread whenever it changed, and owns that list. Null when no thread could
    be started. */
VANTOR_PortScanner* VANTOR_port_scanner_new (void (*callback) (VANTOR_Devices devices, void* context), void* context);

/** Stops the scanner: waits for a callback that is running, and after it
    returns no callback is called again. Must not be called from the callback. */
void VANTOR_port_scanner_free (VANTOR_PortScanner* scanner);

VANTOR_Devices VANTOR_port_scanner_get_devices (VANTOR_PortScanner* scanner);
VANTOR_CharArrays VANTOR_port_scanner_get_port_names (void);
void VANTOR_devices_free (VANTOR_Devices devices);

//==============================================================================
// Network announcements: modules announcing themselves over UDP

enum VANTOR_ChargingStatus : std::uint32_t
{
    VANTOR_ChargingStatusUnknown = 0,
    VANTOR_ChargingStatus1 = 1,
    VANTOR_ChargingStatus2 = 2,
    VANTOR_ChargingStatus3 = 3
};

typedef struct VANTOR_NetworkAnnouncementMessage
{
    char device_name[256];
    char serial_number[256];
    char ip_address[256];
    std::uint16_t tcp_port;
    std::uint16_t udp_send;      // the port this computer sends commands to
    std::uint16_t udp_receive;   // the port this computer receives the stream on
    std::int32_t rssi;
    std::int32_t battery;
    VANTOR_ChargingStatus charging_status;
} VANTOR_NetworkAnnouncementMessage;

typedef struct VANTOR_NetworkAnnouncementMessages
{
    VANTOR_NetworkAnnouncementMessage* array;
    std::uint32_t length;
    std::uint32_t capacity;
} VANTOR_NetworkAnnouncementMessages;

typedef struct VANTOR_NetworkAnnouncement VANTOR_NetworkAnnouncement;

/** Starts listening; when the announcement port cannot be bound (another
    listener holds it) the handle is inert: it lists nothing and calls nothing. */
VANTOR_NetworkAnnouncement* VANTOR_network_announcement_new (void);
void VANTOR_network_announcement_free (VANTOR_NetworkAnnouncement* announcement);
std::uint64_t VANTOR_network_announcement_add_callback (VANTOR_NetworkAnnouncement* announcement,
                                                        void (*callback) (VANTOR_NetworkAnnouncementMessage message, void* context),
                                                        void* context);
void VANTOR_network_announcement_remove_callback (VANTOR_NetworkAnnouncement* announcement, std::uint64_t id);
VANTOR_NetworkAnnouncementMessages VANTOR_network_announcement_get_messages (VANTOR_NetworkAnnouncement* announcement);
void VANTOR_network_announcement_messages_free (VANTOR_NetworkAnnouncementMessages messages);
VANTOR_UdpConnectionInfo VANTOR_network_announcement_message_to_udp_connection_info (VANTOR_NetworkAnnouncementMessage message);

} // extern "C"
} // namespace vantor
