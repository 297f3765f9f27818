/*
 * Exposes device scanning and network announcement listening as C functions working on opaque
 * handles. Calls go from a handle to the C++ object it owns, and results come back as flat records
 * filled from the C++ structures. Lists are allocated with calloc, whether they are returned or
 * passed to the scanner callback, and the receiver owns them: device and announcement lists go
 * back through their own free functions. A null handle is accepted throughout and gives an empty
 * result, 0 or no action.
 */
#include "vantor/network_announcement.h"
#include "vantor/port_scanner.h"
#include "vantor/records.h"
#include "vantor/vantor.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

using namespace vantor;
using namespace vantor::records;

/** A handle owns its scanner. */
struct vantor::VANTOR_PortScanner
{
    std::unique_ptr<port_scanner::PortScanner> scanner;
};

/** A handle owns its listener, or nothing when the port could not be bound. */
struct vantor::VANTOR_NetworkAnnouncement
{
    std::unique_ptr<network_announcement::NetworkAnnouncement> listener;
};

namespace
{
    // Flattens the variant into a tag plus one filled info member; the other info members stay
    // zero. A reader must therefore look at connection_type before choosing which member to read.
    VANTOR_Device toRecord (const port_scanner::Device& device)
    {
        VANTOR_Device r;
        // Clearing the whole record first gives the members not set below, and the padding, a
        // defined value before the record is copied out to C code.
        std::memset (&r, 0, sizeof (r));
        copyText (r.device_name, device.device_name);
        copyText (r.serial_number, device.serial_number);

        using namespace connection_info;
        if (auto* usb = std::get_if<UsbConnectionInfo> (&device.connection_info))
        {
            r.connection_type = VANTOR_ConnectionTypeUsb;
            // The records:: qualifier is needed: inside this unnamed namespace the local toRecord
            // overloads hide the ones brought in by the using directive.
            r.usb_connection_info = records::toRecord (*usb);
        }
        else if (auto* bluetooth = std::get_if<BluetoothConnectionInfo> (&device.connection_info))
        {
            r.connection_type = VANTOR_ConnectionTypeBluetooth;
            r.bluetooth_connection_info = records::toRecord (*bluetooth);
        }
        else if (auto* serial = std::get_if<SerialConnectionInfo> (&device.connection_info))
        {
            r.connection_type = VANTOR_ConnectionTypeSerial;
            r.serial_connection_info = records::toRecord (*serial);
        }

        return r;
    }

    // Three devices give an array of three records with length and capacity both 3. No devices, or
    // a failed allocation, give a null array with both at 0, so a caller cannot tell these two
    // cases apart.
    VANTOR_Devices toRecords (const std::vector<port_scanner::Device>& devices)
    {
        VANTOR_Devices list {};
        if (devices.empty())
            return list;

        // Allocated with calloc because VANTOR_devices_free releases it with std::free; new[]
        // would not match.
        list.array = static_cast<VANTOR_Device*> (std::calloc (devices.size(), sizeof (VANTOR_Device)));
        if (list.array == nullptr)
            return list;

        for (std::size_t i = 0; i < devices.size(); ++i)
            list.array[i] = toRecord (devices[i]);

        // Set only once the array is filled, so the early returns above leave capacity at 0, which
        // the free function reads as nothing to release.
        list.length = list.capacity = (std::uint32_t) devices.size();
        return list;
    }

    VANTOR_NetworkAnnouncementMessage toRecord (const network_announcement::NetworkAnnouncementMessage& m)
    {
        VANTOR_NetworkAnnouncementMessage r;
        std::memset (&r, 0, sizeof (r));
        copyText (r.device_name, m.device_name);
        copyText (r.serial_number, m.serial_number);
        copyText (r.ip_address, m.ip_address.toString());
        r.tcp_port = m.tcp_port;
        r.udp_send = m.udp_send;
        r.udp_receive = m.udp_receive;
        r.rssi = m.rssi;
        r.battery = m.battery;
        // The number is cast, not translated, so both enumerations must keep the same values.
        r.charging_status = (VANTOR_ChargingStatus) m.charging_status;
        return r;
    }
}

extern "C"
{

// Returns null when the system refuses a resource such as a thread. The context pointer is stored
// as it is, so it must stay valid for as long as the scanner can call back.
VANTOR_PortScanner* vantor::VANTOR_port_scanner_new (void (*callback) (VANTOR_Devices, void*), void* context)
{
    try
    {
        auto handle = std::make_unique<VANTOR_PortScanner>();
        // If this constructor throws, the unique_ptr frees the half-built handle; release() is
        // reached only when the scanner exists.
        handle->scanner = std::make_unique<port_scanner::PortScanner> ([callback, context] (std::vector<port_scanner::Device> devices)
        {
            // The null check comes before toRecords, so no array is allocated that nobody would
            // receive and free.
            if (callback != nullptr)
                callback (toRecords (devices), context);
        });
        return handle.release();
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
}

void vantor::VANTOR_port_scanner_free (VANTOR_PortScanner* scanner)
{
    delete scanner;
}

VANTOR_Devices vantor::VANTOR_port_scanner_get_devices (VANTOR_PortScanner* scanner)
{
    if (scanner == nullptr || scanner->scanner == nullptr)
        return {};
    return toRecords (scanner->scanner->get_devices());
}

VANTOR_CharArrays vantor::VANTOR_port_scanner_get_port_names (void)
{
    return toCharArrays (port_scanner::PortScanner::get_port_names());
}

void vantor::VANTOR_devices_free (VANTOR_Devices devices)
{
    // The struct arrives by value, so the caller's copy still holds the old pointer afterwards and
    // must not be passed in again.
    if (devices.capacity != 0)
        std::free (devices.array);
}

//==============================================================================
VANTOR_NetworkAnnouncement* vantor::VANTOR_network_announcement_new (void)
{
    // The handle is returned even if its listener is empty; the functions below check for that and
    // answer as they do for a null handle.
    auto* handle = new VANTOR_NetworkAnnouncement();
    handle->listener = network_announcement::NetworkAnnouncement::create (network_announcement::getAnnouncementPort());
    return handle;
}

void vantor::VANTOR_network_announcement_free (VANTOR_NetworkAnnouncement* announcement)
{
    delete announcement;
}

std::uint64_t vantor::VANTOR_network_announcement_add_callback (VANTOR_NetworkAnnouncement* announcement,
                                                                void (*callback) (VANTOR_NetworkAnnouncementMessage, void*),
                                                                void* context)
{
    if (announcement == nullptr || announcement->listener == nullptr || callback == nullptr)
        return 0;

    // Callback and context are captured by value, and each call gets a freshly built record, so
    // there is no list to free here.
    return announcement->listener->add_closure ([callback, context] (network_announcement::NetworkAnnouncementMessage m)
    {
        callback (toRecord (m), context);
    });
}

void vantor::VANTOR_network_announcement_remove_callback (VANTOR_NetworkAnnouncement* announcement, std::uint64_t id)
{
    if (announcement != nullptr && announcement->listener != nullptr)
        announcement->listener->remove_closure (id);
}

VANTOR_NetworkAnnouncementMessages vantor::VANTOR_network_announcement_get_messages (VANTOR_NetworkAnnouncement* announcement)
{
    VANTOR_NetworkAnnouncementMessages list {};
    if (announcement == nullptr || announcement->listener == nullptr)
        return list;

    // Held as a local copy, so the size used for the allocation and the one used by the loop are
    // the same even if announcements arrive meanwhile.
    const auto messages = announcement->listener->get_messages();
    if (messages.empty())
        return list;

    list.array = static_cast<VANTOR_NetworkAnnouncementMessage*> (std::calloc (messages.size(), sizeof (VANTOR_NetworkAnnouncementMessage)));
    if (list.array == nullptr)
        return list;

    for (std::size_t i = 0; i < messages.size(); ++i)
        list.array[i] = toRecord (messages[i]);

    list.length = list.capacity = (std::uint32_t) messages.size();
    return list;
}

void vantor::VANTOR_network_announcement_messages_free (VANTOR_NetworkAnnouncementMessages messages)
{
    if (messages.capacity != 0)
        std::free (messages.array);
}

VANTOR_UdpConnectionInfo vantor::VANTOR_network_announcement_message_to_udp_connection_info (VANTOR_NetworkAnnouncementMessage message)
{
    // The address travels as text in the record and is parsed back here. The two UDP ports are
    // passed on in the order send, receive, without swapping, and tcp_port is not used.
    return records::toRecord (connection_info::UdpConnectionInfo {
        connection_info::Ipv4Address::parseOrAny (readText (message.ip_address)), message.udp_send, message.udp_receive });
}

} // extern "C"
