/*
 * Keeps a list of discovered devices, one entry per pair of identifier and connection type. The
 * addOrUpdate methods look for that pair: a known device gets fresh timestamps and the call
 * returns null, a new one is appended and returned, so a caller can tell a first sighting by the
 * result. Entries not seen again in time are dropped by removeDevicesWithOldTimestamps, which goes
 * by the steady clock. The mutex here guards only the replaceable clocks, not the device list.
 */
#include "devices/DiscoveredDevice.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace
{
    std::mutex clockLock;
    std::function<juce::int64()> wallClock, steadyClock;

    juce::int64 wallNow()
    {
        {
            std::lock_guard<std::mutex> l (clockLock);
            // A replacement clock runs while clockLock is held, and std::mutex is not recursive,
            // so it must not call setClocksForTesting or anything that reads these clocks.
            if (wallClock)
                return wallClock();
        }
        return juce::Time::currentTimeMillis();
    }

    juce::int64 steadyNow()
    {
        {
            std::lock_guard<std::mutex> l (clockLock);
            if (steadyClock)
                return steadyClock();
        }
        using namespace std::chrono;
        // Milliseconds from an arbitrary starting point: only differences between two readings
        // mean anything.
        return (juce::int64) duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }

    // The wildcard works on the wanted side only; an entry's own type is otherwise compared
    // exactly.
    bool typeMatches (int entryType, int wanted) noexcept
    {
        return wanted == DiscoveredDevice::any || entryType == wanted;
    }
}

const juce::StringArray& connectionTypeNames()
{
    // The position in this list is the connection type's number, so the order must not change: 2
    // gives "USB" and 6 gives "Bluetooth".
    static const juce::StringArray names { "Unknown", "Any", "USB", "Serial", "UDP", "TCP", "Bluetooth" };
    return names;
}

juce::String getConnectionTypeName (int connectionType)
{
    const auto& names = connectionTypeNames();
    // Numbers outside the list, such as -1 or 7, give "Unknown" instead of an out-of-range access.
    return juce::isPositiveAndBelow (connectionType, names.size()) ? names[connectionType] : names[0];
}

//==============================================================================
DiscoveredDeviceManager::~DiscoveredDeviceManager()
{
    devices.clear();
}

// An empty function brings the real clock back, as wallNow and steadyNow test for one before each
// call.
void DiscoveredDeviceManager::setClocksForTesting (std::function<juce::int64()> wallClockMs, std::function<juce::int64()> steadyClockMs)
{
    std::lock_guard<std::mutex> l (clockLock);
    wallClock = std::move (wallClockMs);
    steadyClock = std::move (steadyClockMs);
}

// Takes both stamps because the wall clock can be set back or forward; ageing uses lastSeenTicks,
// which such a jump leaves alone.
void DiscoveredDeviceManager::markSeen (DiscoveredDevice& device)
{
    device.lastSeenTime = wallNow();
    device.lastSeenTicks = steadyNow();
}

// Compares the type exactly, without the wildcard, so the same identifier seen over USB and over
// Bluetooth makes two entries.
std::shared_ptr<DiscoveredDevice> DiscoveredDeviceManager::findExisting (const juce::String& identifier, int connectionType) const
{
    for (auto& d : devices)
        if (d != nullptr && d->connectionType == connectionType && d->identifier == identifier)
            return d;

    return {};
}

std::shared_ptr<DiscoveredDevice> DiscoveredDeviceManager::addOrUpdateUDPDevice (const juce::String& name, const juce::String& identifier,
                                                                                const juce::IPAddress& address, uint16_t sendPort, uint16_t receivePort)
{
    if (auto existing = findExisting (identifier, DiscoveredDevice::udp))
    {
        markSeen (*existing);

        if (auto* udp = dynamic_cast<UDPDiscoveredDevice*> (existing.get()))
        {
            // The device may have been given a new address (DHCP): remember it as the
            // current one and follow its ports, or it would be refreshed at a stale
            // address for ever.
            if (udp->getCurrentAddress() != address)
            {
                // Removing the address first moves it to the end without a duplicate: with A, B
                // stored, a report from A leaves B, A.
                udp->addresses.removeAllInstancesOf (address);
                udp->addresses.add (address);
            }

            udp->sendPort = sendPort;
            udp->receivePort = receivePort;
        }

        // Null means already listed, even when the address or ports have just changed.
        return {};
    }

    auto entry = std::make_shared<UDPDiscoveredDevice> (name, identifier, address, sendPort, receivePort);
    markSeen (*entry);
    devices.push_back (entry);
    return entry;
}

std::shared_ptr<DiscoveredDevice> DiscoveredDeviceManager::addOrUpdateUSBDevice (const juce::String& name, const juce::String& identifier,
                                                                                const juce::String& portName)
{
    // A listed device only gets new timestamps; the name and port name passed in are used for a
    // new entry alone. The Bluetooth and serial versions work the same way.
    if (auto existing = findExisting (identifier, DiscoveredDevice::usb))
    {
        markSeen (*existing);
        return {};
    }

    auto entry = std::make_shared<USBDiscoveredDevice> (name, identifier, portName);
    markSeen (*entry);
    devices.push_back (entry);
    return entry;
}

std::shared_ptr<DiscoveredDevice> DiscoveredDeviceManager::addOrUpdateBluetoothDevice (const juce::String& name, const juce::String& identifier,
                                                                                      const juce::String& portName)
{
    if (auto existing = findExisting (identifier, DiscoveredDevice::bluetooth))
    {
        markSeen (*existing);
        return {};
    }

    auto entry = std::make_shared<BluetoothDiscoveredDevice> (name, identifier, portName);
    markSeen (*entry);
    devices.push_back (entry);
    return entry;
}

std::shared_ptr<DiscoveredDevice> DiscoveredDeviceManager::addOrUpdateSerialDevice (const juce::String& name, const juce::String& identifier,
                                                                                   const juce::String& portName, int baudRate, bool rtsCtsFlowControl)
{
    if (auto existing = findExisting (identifier, DiscoveredDevice::serial))
    {
        markSeen (*existing);
        return {};
    }

    auto entry = std::make_shared<SerialDiscoveredDevice> (name, identifier, portName, baudRate, rtsCtsFlowControl);
    markSeen (*entry);
    devices.push_back (entry);
    return entry;
}

// The name test is a case-sensitive substring match. The result shares its entries with the list,
// so later updates to a device show through it.
std::vector<std::shared_ptr<DiscoveredDevice>> DiscoveredDeviceManager::getDevices (const juce::String& nameFilter, int connectionType) const
{
    std::vector<std::shared_ptr<DiscoveredDevice>> result;

    for (auto& d : devices)
        if (d != nullptr && typeMatches (d->connectionType, connectionType) && d->name.contains (nameFilter))
            result.push_back (d);

    return result;
}

int DiscoveredDeviceManager::getNumDevices (const juce::String& nameFilter) const
{
    return (int) std::count_if (devices.begin(), devices.end(),
                                [&] (const std::shared_ptr<DiscoveredDevice>& d) { return d != nullptr && d->name.contains (nameFilter); });
}

// With the type "any", an identifier listed under several connection types gives the first in list
// order, which sortDevicesByName can change.
std::shared_ptr<DiscoveredDevice> DiscoveredDeviceManager::findDevice (const juce::String& identifier, int connectionType) const
{
    for (auto& d : devices)
        if (d != nullptr && typeMatches (d->connectionType, connectionType) && d->identifier == identifier)
            return d;

    return {};
}

// Ignores the connection type, so every entry with this identifier goes. Sends no change message,
// unlike the removal by age.
void DiscoveredDeviceManager::removeDiscoveredDevice (const juce::String& identifier)
{
    devices.erase (std::remove_if (devices.begin(), devices.end(),
                                   [&] (const std::shared_ptr<DiscoveredDevice>& d) { return d == nullptr || d->identifier == identifier; }),
                   devices.end());
}

void DiscoveredDeviceManager::removeDevicesWithOldTimestamps()
{
    // An entry stamped exactly at the cutoff stays. If the maximum age were 5000 and the clock
    // read 20000, the cutoff would be 15000: a stamp of 14999 goes, 15000 stays.
    const auto cutoff = steadyNow() - maximumAgeMs;
    const auto before = devices.size();

    devices.erase (std::remove_if (devices.begin(), devices.end(),
                                   [cutoff] (const std::shared_ptr<DiscoveredDevice>& d) { return d == nullptr || d->lastSeenTicks < cutoff; }),
                   devices.end());

    // Listeners hear of it only when something was really erased, so this can be called repeatedly
    // without needless refreshes.
    if (devices.size() < before)
        sendChangeMessage();
}

void DiscoveredDeviceManager::sortDevicesByName()
{
    std::sort (devices.begin(), devices.end(), [] (const std::shared_ptr<DiscoveredDevice>& a, const std::shared_ptr<DiscoveredDevice>& b)
    {
        // Null entries sort last, and two nulls compare as equal, which std::sort needs for a
        // valid ordering.
        if (a == nullptr || b == nullptr)
            return a != nullptr && b == nullptr;
        // The comparison is case-sensitive, so "Zeta" comes before "alpha"; entries with equal
        // names may end up in either order.
        return a->name.compare (b->name) < 0;
    });
}
