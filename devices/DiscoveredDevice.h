#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** How to reach one device that a discoverer found: its name, the text that identifies
    it within its discoverer, the transport with its addressing details, and when it was
    last seen. Always made with std::make_shared and passed as std::shared_ptr, so an
    entry stays valid for whoever holds it after it left its discoverer's list.

    Users look at `connectionType` and downcast to the kind to reach its addressing fields.
*/
class DiscoveredDevice : public std::enable_shared_from_this<DiscoveredDevice>
{
public:
    /** Connection types (plain ints in every field and argument). */
    enum ConnectionType : int
    {
        unknown   = 0,
        any       = 1,   // a query value only: matches every type
        usb       = 2,
        serial    = 3,
        udp       = 4,
        tcp       = 5,   // no kind of entry carries it
        bluetooth = 6
    };

    DiscoveredDevice (const juce::String& nameToUse, const juce::String& identifierToUse, int type)
        : name (nameToUse), identifier (identifierToUse), connectionType (type) {}

    virtual ~DiscoveredDevice() = default;

    juce::String name;
    juce::String identifier;        // compared exactly (case-sensitive)
    int connectionType = unknown;
    float batteryLevel = 0.0f;      // percent, where the discoverer learns it
    int signalStrength = 0;         // as the device reports it
    juce::int64 lastSeenTime = 0;   // wall clock, ms since 1970 (for display)

    /** Steady-clock milliseconds of the last sighting: what expiry measures, so that a
        step of the wall clock neither drops every entry nor keeps them for hours. */
    juce::int64 lastSeenTicks = 0;
};

/** A device on the network. */
class UDPDiscoveredDevice : public DiscoveredDevice
{
public:
    UDPDiscoveredDevice (const juce::String& nameToUse, const juce::String& identifierToUse,
                         const juce::IPAddress& address, uint16_t sendPortToUse, uint16_t receivePortToUse)
        : DiscoveredDevice (nameToUse, identifierToUse, udp), sendPort (sendPortToUse), receivePort (receivePortToUse)
    {
        addresses.add (address);
    }

    /** Every address the device was found at, the most recent last. */
    juce::Array<juce::IPAddress> addresses;
    uint16_t sendPort = 0;      // the port the program sends to
    uint16_t receivePort = 0;   // the port the program listens on

    /** The address the device was last found at (the one to connect to). */
    juce::IPAddress getCurrentAddress() const  { return addresses.isEmpty() ? juce::IPAddress() : addresses.getLast(); }
};

/** A device on a USB serial port. */
class USBDiscoveredDevice : public DiscoveredDevice
{
public:
    USBDiscoveredDevice (const juce::String& nameToUse, const juce::String& identifierToUse, const juce::String& port)
        : DiscoveredDevice (nameToUse, identifierToUse, usb), portName (port) {}

    juce::String portName;
};

/** A device on a plain serial port. */
class SerialDiscoveredDevice : public DiscoveredDevice
{
public:
    SerialDiscoveredDevice (const juce::String& nameToUse, const juce::String& identifierToUse,
                            const juce::String& port, int baud, bool rtsCts)
        : DiscoveredDevice (nameToUse, identifierToUse, serial), portName (port), baudRate (baud), rtsCtsFlowControl (rtsCts) {}

    juce::String portName;
    int baudRate = 0;
    bool rtsCtsFlowControl = false;
};

/** A Bluetooth LE device; `portName` is whatever its discoverer passes along. */
class BluetoothDiscoveredDevice : public DiscoveredDevice
{
public:
    BluetoothDiscoveredDevice (const juce::String& nameToUse, const juce::String& identifierToUse, const juce::String& port)
        : DiscoveredDevice (nameToUse, identifierToUse, bluetooth), portName (port) {}

    juce::String portName;
};

/** The names of the seven connection types: "Unknown", "Any", "USB", "Serial", "UDP",
    "TCP", "Bluetooth". A read-only table. */
const juce::StringArray& connectionTypeNames();

/** The name of one connection type; "Unknown" for any value outside the table. */
juce::String getConnectionTypeName (int connectionType);

//==============================================================================
/** Whatever connects to a device the user chose from a discoverer (gloves, sensor
    modules, drivers, set-up screens). */
class DeviceConnectionClient
{
public:
    virtual ~DeviceConnectionClient() = default;
    virtual void connectToDevice (std::shared_ptr<DiscoveredDevice> device) = 0;
};

//==============================================================================
/** Base of every discoverer: the list of devices it found, with the rules by which
    entries are added, refreshed, looked up, expired and sorted.

    Message thread only, no lock: discoverers post what their network, serial or
    Bluetooth callbacks find to the message thread first. A discoverer calls
    sendChangeMessage() once after each batch of changes to the list; listeners (the
    device chooser) then read the list again.

    The same identifier may appear once per connection type (a glove on USB and on
    Wi-Fi is two entries). Entries not seen for 10 seconds are dropped by
    removeDevicesWithOldTimestamps().
*/
class DiscoveredDeviceManager : public juce::ChangeBroadcaster
{
public:
    static constexpr juce::int64 maximumAgeMs = 10000;

    DiscoveredDeviceManager() = default;
    ~DiscoveredDeviceManager() override;

    /** Hooks for discoverers whose scanning costs something: the device chooser calls
        them when it opens and closes. By default they do nothing. */
    virtual void startScanning() {}
    virtual void stopScanning() {}

    /** Why nothing can be found at the moment (the radio is off, a service is missing),
        in a sentence for the user; the device chooser shows it while its list is empty.
        Empty while discovery works, and by default. */
    virtual juce::String getUnavailableReason() const   { return {}; }

    /** Add or refresh. An entry with the identifier and the kind's own type is refreshed
        (its last-seen time is set to now) and an empty pointer is returned; otherwise a
        new entry is appended and returned. A UDP device found at a new address has that
        address recorded (as the most recent one) and its ports updated, so a device whose
        address changed stays reachable. No change message. */
    std::shared_ptr<DiscoveredDevice> addOrUpdateUDPDevice (const juce::String& name, const juce::String& identifier,
                                                           const juce::IPAddress& address, uint16_t sendPort, uint16_t receivePort);
    std::shared_ptr<DiscoveredDevice> addOrUpdateUSBDevice (const juce::String& name, const juce::String& identifier,
                                                           const juce::String& portName);
    std::shared_ptr<DiscoveredDevice> addOrUpdateBluetoothDevice (const juce::String& name, const juce::String& identifier,
                                                                 const juce::String& portName);
    std::shared_ptr<DiscoveredDevice> addOrUpdateSerialDevice (const juce::String& name, const juce::String& identifier,
                                                              const juce::String& portName, int baudRate, bool rtsCtsFlowControl);

    /** Every entry, in list order, whose name contains the filter (case-sensitive; empty
        matches all) and whose type equals connectionType (1 matches every type). */
    std::vector<std::shared_ptr<DiscoveredDevice>> getDevices (const juce::String& nameFilter = {},
                                                               int connectionType = DiscoveredDevice::any) const;

    /** The number of entries whose name contains the filter, of any type. */
    int getNumDevices (const juce::String& nameFilter = {}) const;

    /** The first entry with exactly this identifier and a matching type (1 matches
        every type); empty when there is none. */
    std::shared_ptr<DiscoveredDevice> findDevice (const juce::String& identifier, int connectionType) const;

    /** Removes every entry with this identifier, whatever its type. No change message. */
    void removeDiscoveredDevice (const juce::String& identifier);

    /** Removes every entry not seen for more than 10000 ms and sends a change message
        when one was removed. */
    void removeDevicesWithOldTimestamps();

    /** Sorts by name, code point by code point (upper case before lower case). No change
        message. */
    void sortDevicesByName();

    /** Sets an entry's last-seen times to now (for discoverers that refresh entries of
        their own making). */
    static void markSeen (DiscoveredDevice& device);

    //==============================================================================
    /** The clocks behind last-seen times: wall-clock ms for display, steady ms for
        expiry. Tests install one pair for every discoverer; empty functions restore the
        system clocks. */
    static void setClocksForTesting (std::function<juce::int64()> wallClockMs, std::function<juce::int64()> steadyClockMs);

    std::vector<std::shared_ptr<DiscoveredDevice>> devices;

private:
    std::shared_ptr<DiscoveredDevice> findExisting (const juce::String& identifier, int connectionType) const;

    JUCE_DECLARE_NON_COPYABLE (DiscoveredDeviceManager)
};
