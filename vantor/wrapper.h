#pragma once

#include "vantor/vantor.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/** The program's classes over the sensor-module library's function interface:
    owning objects for its handles, descriptions with a display text,
    std::functions for its callbacks and vectors for its lists.

    Every callback arrives on a library thread (data callbacks on the
    connection's dispatcher thread, the asynchronous results on threads of
    their own, the scanner's on its scan thread, announcements on the
    receiver thread); move the results to the message thread before touching
    interface state. Callables registered by reference (data callbacks,
    announcement callbacks) belong to the caller and must outlive the
    connection or listener.
*/
namespace vantor
{

namespace detail
{
    /** Copies a text into a 256-byte field: at most 255 bytes, NUL after them. */
    template <std::size_t N>
    void setField (char (&field)[N], const std::string& text)
    {
        std::memset (field, 0, N);
        std::memcpy (field, text.data(), std::min (text.size(), N));
        field[N - 1] = 0;
    }
}

//==============================================================================
/** How to reach a module. */
class ConnectionInfo
{
public:
    virtual ~ConnectionInfo() = default;
    virtual std::string toString() const = 0;
};

class UsbConnectionInfo : public ConnectionInfo, public VANTOR_UsbConnectionInfo
{
public:
    explicit UsbConnectionInfo (const VANTOR_UsbConnectionInfo& r) : VANTOR_UsbConnectionInfo (r) {}
    explicit UsbConnectionInfo (const std::string& portName) : VANTOR_UsbConnectionInfo() { detail::setField (port_name, portName); }
    std::string toString() const override   { return VANTOR_usb_connection_info_to_string (*this); }
};

class SerialConnectionInfo : public ConnectionInfo, public VANTOR_SerialConnectionInfo
{
public:
    explicit SerialConnectionInfo (const VANTOR_SerialConnectionInfo& r) : VANTOR_SerialConnectionInfo (r) {}
    SerialConnectionInfo (const std::string& portName, std::uint32_t baudRate, bool rtsCts) : VANTOR_SerialConnectionInfo()
    {
        detail::setField (port_name, portName);
        baud_rate = baudRate;
        rts_cts_enabled = rtsCts;
    }
    std::string toString() const override   { return VANTOR_serial_connection_info_to_string (*this); }
};

class TcpConnectionInfo : public ConnectionInfo, public VANTOR_TcpConnectionInfo
{
public:
    explicit TcpConnectionInfo (const VANTOR_TcpConnectionInfo& r) : VANTOR_TcpConnectionInfo (r) {}
    TcpConnectionInfo (const std::string& ipAddress, std::uint16_t portNumber) : VANTOR_TcpConnectionInfo()
    {
        detail::setField (ip_address, ipAddress);
        port = portNumber;
    }
    std::string toString() const override   { return VANTOR_tcp_connection_info_to_string (*this); }
};

class UdpConnectionInfo : public ConnectionInfo, public VANTOR_UdpConnectionInfo
{
public:
    explicit UdpConnectionInfo (const VANTOR_UdpConnectionInfo& r) : VANTOR_UdpConnectionInfo (r) {}
    UdpConnectionInfo (const std::string& ipAddress, std::uint16_t sendPort, std::uint16_t receivePort) : VANTOR_UdpConnectionInfo()
    {
        detail::setField (ip_address, ipAddress);
        send_port = sendPort;
        receive_port = receivePort;
    }
    std::string toString() const override   { return VANTOR_udp_connection_info_to_string (*this); }
};

class BluetoothConnectionInfo : public ConnectionInfo, public VANTOR_BluetoothConnectionInfo
{
public:
    explicit BluetoothConnectionInfo (const VANTOR_BluetoothConnectionInfo& r) : VANTOR_BluetoothConnectionInfo (r) {}
    explicit BluetoothConnectionInfo (const std::string& portName) : VANTOR_BluetoothConnectionInfo() { detail::setField (port_name, portName); }
    std::string toString() const override   { return VANTOR_bluetooth_connection_info_to_string (*this); }
};

class FileConnectionInfo : public ConnectionInfo, public VANTOR_FileConnectionInfo
{
public:
    explicit FileConnectionInfo (const VANTOR_FileConnectionInfo& r) : VANTOR_FileConnectionInfo (r) {}
    explicit FileConnectionInfo (const std::string& filePath) : VANTOR_FileConnectionInfo() { detail::setField (file_path, filePath); }
    std::string toString() const override   { return VANTOR_file_connection_info_to_string (*this); }
};

//==============================================================================
/** The entries of a text list, each read up to its first NUL; the list is not freed. */
inline std::vector<std::string> toStringVector (const VANTOR_CharArrays& arrays)
{
    std::vector<std::string> texts;
    texts.reserve (arrays.length);
    for (std::uint32_t i = 0; i < arrays.length; ++i)
        texts.emplace_back (arrays.array[i], ::strnlen (arrays.array[i], 256));
    return texts;
}

namespace detail
{
    inline juce::String quoted (const juce::String& text)
    {
        auto result = text;
        if (! result.startsWithChar ('"'))
            result = "\"" + result;
        if (! result.endsWithChar ('"') || result.length() == 1)
            result += "\"";
        return result;
    }
}

/** The command that reads a setting: {"key":null}. The key may be given with or
    without its double quotes. */
inline std::string makeReadCommand (const juce::String& key)
{
    return ("{" + detail::quoted (key) + ":null}").toStdString();
}

/** Whether some response holds the key in double quotes and, anywhere in it,
    a colon followed by the value (in double quotes when `quoteValue`). */
inline bool responsesContain (const std::vector<std::string>& responses, const juce::String& key,
                              const juce::String& value, bool quoteValue)
{
    const auto keyText = detail::quoted (key).toStdString();
    const auto valueText = (":" + (quoteValue ? detail::quoted (value) : value)).toStdString();

    for (auto& response : responses)
        if (response.find (keyText) != std::string::npos && response.find (valueText) != std::string::npos)
            return true;

    return false;
}

//==============================================================================
/** One connection to a module; frees its handle when destroyed (which ends
    the connection, removes its callbacks and closes the transport). */
class Connection
{
public:
    explicit Connection (const ConnectionInfo& info)
        : pending (std::make_shared<Pending>())
    {
        if (auto* usb = dynamic_cast<const UsbConnectionInfo*> (&info))                   handle = VANTOR_connection_new_usb (*usb);
        else if (auto* serial = dynamic_cast<const SerialConnectionInfo*> (&info))        handle = VANTOR_connection_new_serial (*serial);
        else if (auto* tcp = dynamic_cast<const TcpConnectionInfo*> (&info))              handle = VANTOR_connection_new_tcp (*tcp);
        else if (auto* udp = dynamic_cast<const UdpConnectionInfo*> (&info))              handle = VANTOR_connection_new_udp (*udp);
        else if (auto* bluetooth = dynamic_cast<const BluetoothConnectionInfo*> (&info))  handle = VANTOR_connection_new_bluetooth (*bluetooth);
        else if (auto* file = dynamic_cast<const FileConnectionInfo*> (&info))            handle = VANTOR_connection_new_file (*file);
    }

    ~Connection()
    {
        VANTOR_connection_free (handle);

        // No callback can start any more: release the copies that were never called.
        std::set<Callable*> left;
        {
            std::lock_guard<std::mutex> l (pending->lock);
            left.swap (pending->callables);
        }
        for (auto* c : left)
            delete c;
    }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    VANTOR_Result open()   { return VANTOR_connection_open (handle); }

    void openAsync (std::function<void (VANTOR_Result)> callback)
    {
        auto* copy = track (new Callable (std::move (callback), {}, pending));
        VANTOR_connection_open_async (handle, [] (VANTOR_Result result, void* context)
        {
            static_cast<Callable*> (context)->callOnce ([&] (Callable& c) { c.onOpen (result); });
        }, copy);

        if (handle == nullptr)
            untrackAndDelete (copy);
    }

    void close()                 { VANTOR_connection_close (handle); }
    VANTOR_PingResponse ping()   { return VANTOR_connection_ping (handle); }

    /** Blocks for up to three attempts of 500 ms; the responses in command order. */
    std::vector<std::string> sendCommands (const std::vector<std::string>& commands)
    {
        const auto pointers = pointersTo (commands);
        auto list = VANTOR_connection_send_commands (handle, pointers.data(), (std::uint32_t) pointers.size(), 2, 500);
        auto responses = toStringVector (list);
        VANTOR_char_arrays_free (list);
        return responses;
    }

    /** Returns at once; `callback` gets the responses once, on a library thread,
        unless this connection is destroyed first. */
    void sendCommandsAsync (const std::vector<std::string>& commands, int timeoutMs,
                            std::function<void (const std::vector<std::string>&)> callback)
    {
        auto* copy = track (new Callable ({}, std::move (callback), pending));
        const auto pointers = pointersTo (commands);

        VANTOR_connection_send_commands_async (handle, pointers.data(), (std::uint32_t) pointers.size(), 2,
                                               (std::uint32_t) std::max (0, timeoutMs),
                                               [] (VANTOR_CharArrays list, void* context)
        {
            auto responses = toStringVector (list);
            VANTOR_char_arrays_free (list);
            static_cast<Callable*> (context)->callOnce ([&] (Callable& c) { c.onResponses (responses); });
        }, copy);

        if (handle == nullptr)
            untrackAndDelete (copy);
    }

    /** A copy of the description; null for an unknown kind. */
    std::unique_ptr<ConnectionInfo> getInfo()
    {
        if (handle == nullptr)
            return nullptr;

        switch (VANTOR_connection_get_type (handle))
        {
            case VANTOR_ConnectionTypeUsb:       return std::make_unique<UsbConnectionInfo> (VANTOR_connection_get_info_usb (handle));
            case VANTOR_ConnectionTypeSerial:    return std::make_unique<SerialConnectionInfo> (VANTOR_connection_get_info_serial (handle));
            case VANTOR_ConnectionTypeTcp:       return std::make_unique<TcpConnectionInfo> (VANTOR_connection_get_info_tcp (handle));
            case VANTOR_ConnectionTypeUdp:       return std::make_unique<UdpConnectionInfo> (VANTOR_connection_get_info_udp (handle));
            case VANTOR_ConnectionTypeBluetooth: return std::make_unique<BluetoothConnectionInfo> (VANTOR_connection_get_info_bluetooth (handle));
            case VANTOR_ConnectionTypeFile:      return std::make_unique<FileConnectionInfo> (VANTOR_connection_get_info_file (handle));
            default:                             return nullptr;
        }
    }

    // Data callbacks: the std::function belongs to the caller and must outlive this connection.
    std::uint64_t addInertialCallback (std::function<void (VANTOR_InertialMessage)>& f)                 { return VANTOR_connection_add_inertial_callback (handle, forward<VANTOR_InertialMessage>, &f); }
    std::uint64_t addQuaternionCallback (std::function<void (VANTOR_QuaternionMessage)>& f)             { return VANTOR_connection_add_quaternion_callback (handle, forward<VANTOR_QuaternionMessage>, &f); }
    std::uint64_t addBatteryCallback (std::function<void (VANTOR_BatteryMessage)>& f)                   { return VANTOR_connection_add_battery_callback (handle, forward<VANTOR_BatteryMessage>, &f); }
    std::uint64_t addSerialAccessoryCallback (std::function<void (VANTOR_SerialAccessoryMessage)>& f)   { return VANTOR_connection_add_serial_accessory_callback (handle, forward<VANTOR_SerialAccessoryMessage>, &f); }
    std::uint64_t addNotificationCallback (std::function<void (VANTOR_NotificationMessage)>& f)         { return VANTOR_connection_add_notification_callback (handle, forward<VANTOR_NotificationMessage>, &f); }
    std::uint64_t addErrorCallback (std::function<void (VANTOR_ErrorMessage)>& f)                       { return VANTOR_connection_add_error_callback (handle, forward<VANTOR_ErrorMessage>, &f); }

    /** False when the library could not make the connection. */
    bool isValid() const noexcept   { return handle != nullptr; }

private:
    struct Pending;

    /** A heap copy of an asynchronous callback, tracked until it is called or
        the connection goes. */
    struct Callable
    {
        Callable (std::function<void (VANTOR_Result)> o, std::function<void (const std::vector<std::string>&)> r,
                  std::shared_ptr<Pending> p)
            : onOpen (std::move (o)), onResponses (std::move (r)), owner (std::move (p)) {}

        /** Calls, then untracks and deletes itself. */
        template <typename Call>
        void callOnce (Call&& call)
        {
            call (*this);
            {
                std::lock_guard<std::mutex> l (owner->lock);
                owner->callables.erase (this);
            }
            delete this;
        }

        std::function<void (VANTOR_Result)> onOpen;
        std::function<void (const std::vector<std::string>&)> onResponses;
        std::shared_ptr<Pending> owner;
    };

    struct Pending
    {
        std::mutex lock;
        std::set<Callable*> callables;
    };

    Callable* track (Callable* c)
    {
        std::lock_guard<std::mutex> l (pending->lock);
        pending->callables.insert (c);
        return c;
    }

    void untrackAndDelete (Callable* c)
    {
        {
            std::lock_guard<std::mutex> l (pending->lock);
            pending->callables.erase (c);
        }
        delete c;
    }

    static std::vector<const char*> pointersTo (const std::vector<std::string>& commands)
    {
        std::vector<const char*> pointers;
        pointers.reserve (commands.size());
        for (auto& c : commands)
            pointers.push_back (c.c_str());
        return pointers;
    }

    template <typename Message>
    static void forward (Message message, void* context)
    {
        (*static_cast<std::function<void (Message)>*> (context)) (message);
    }

    VANTOR_Connection* handle = nullptr;
    std::shared_ptr<Pending> pending;
};

//==============================================================================
/** Looks for modules on the serial ports while it lives. */
class PortScanner
{
public:
    explicit PortScanner (std::function<void (const std::vector<VANTOR_Device>&)> callback)
        : internal (std::make_unique<std::function<void (VANTOR_Devices)>> (
              [user = std::move (callback)] (VANTOR_Devices devices)
              {
                  std::vector<VANTOR_Device> copy (devices.array, devices.array + devices.length);
                  VANTOR_devices_free (devices);
                  if (user)
                      user (copy);
              }))
    {
        handle = VANTOR_port_scanner_new ([] (VANTOR_Devices devices, void* context)
        {
            (*static_cast<std::function<void (VANTOR_Devices)>*> (context)) (devices);
        }, internal.get());
    }

    /** Stops the scanner first, so no callback is running when the callable goes. */
    ~PortScanner()
    {
        VANTOR_port_scanner_free (handle);
        internal.reset();
    }

    PortScanner (const PortScanner&) = delete;
    PortScanner& operator= (const PortScanner&) = delete;

    std::vector<VANTOR_Device> getDevices()
    {
        auto list = VANTOR_port_scanner_get_devices (handle);
        std::vector<VANTOR_Device> devices (list.array, list.array + list.length);
        VANTOR_devices_free (list);
        return devices;
    }

private:
    std::unique_ptr<std::function<void (VANTOR_Devices)>> internal;
    VANTOR_PortScanner* handle = nullptr;
};

//==============================================================================
/** The listener for modules announcing themselves; keep one per program. */
class NetworkAnnouncement
{
public:
    NetworkAnnouncement() : handle (VANTOR_network_announcement_new()) {}
    ~NetworkAnnouncement()   { VANTOR_network_announcement_free (handle); }

    NetworkAnnouncement (const NetworkAnnouncement&) = delete;
    NetworkAnnouncement& operator= (const NetworkAnnouncement&) = delete;

    /** The std::function belongs to the caller: remove it by its id before it goes. */
    std::uint64_t addCallback (std::function<void (VANTOR_NetworkAnnouncementMessage)>& callback)
    {
        return VANTOR_network_announcement_add_callback (handle, [] (VANTOR_NetworkAnnouncementMessage m, void* context)
        {
            (*static_cast<std::function<void (VANTOR_NetworkAnnouncementMessage)>*> (context)) (m);
        }, &callback);
    }

    void removeCallback (std::uint64_t id)   { VANTOR_network_announcement_remove_callback (handle, id); }

    std::vector<VANTOR_NetworkAnnouncementMessage> getMessages()
    {
        auto list = VANTOR_network_announcement_get_messages (handle);
        std::vector<VANTOR_NetworkAnnouncementMessage> messages (list.array, list.array + list.length);
        VANTOR_network_announcement_messages_free (list);
        return messages;
    }

private:
    VANTOR_NetworkAnnouncement* handle = nullptr;
};

} // namespace vantor
