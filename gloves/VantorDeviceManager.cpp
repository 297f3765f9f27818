/*
 * Keeps a list of the modules reachable by serial port, USB or network. Port scanning runs only
 * while it has users, whereas announcements are listened for throughout the manager's life.
 * rebuild() makes the list anew from both sources, sorts it and notifies listeners. Announcements
 * also pass through a ring from the listener's callback to rebuild(), which uses them to refresh
 * signal and battery values. The single instance is guarded by instanceLock.
 */
#include "gloves/VantorDeviceManager.h"

#include "devices/DeviceManager.h"
#include "gloves/VantorText.h"
#include "model/TextHelpers.h"
#include "vantor/network_announcement.h"

#include <algorithm>
#include <mutex>

namespace
{
    std::mutex instanceLock;
    VantorDeviceManager* instance = nullptr;
    // True while the constructor runs outside the lock; getInstance() returns null to other
    // callers during that time.
    bool creating = false;

    // One announcement listener per process (only one can hold the port), shared by
    // whoever needs it while it lives.
    juce::SpinLock listenerLock;
    std::weak_ptr<vantor::NetworkAnnouncement> sharedListener;

    // The weak pointer lets the listener go with its last user; the next call then makes a new
    // one. The lock covers the creation too, so two callers cannot each make one.
    std::shared_ptr<vantor::NetworkAnnouncement> takeAnnouncementListener()
    {
        const juce::SpinLock::ScopedLockType l (listenerLock);

        if (auto existing = sharedListener.lock())
            return existing;

        auto listener = std::make_shared<vantor::NetworkAnnouncement>();
        sharedListener = listener;
        return listener;
    }
}

//==============================================================================
VantorDeviceManager* VantorDeviceManager::getInstance()
{
    {
        std::lock_guard<std::mutex> l (instanceLock);
        if (instance != nullptr || creating)
            return instance;
        creating = true;
    }

    auto* made = new VantorDeviceManager();

    {
        std::lock_guard<std::mutex> l (instanceLock);
        instance = made;
        creating = false;
    }

    DeviceManager::setDriverSingletonDeleter (DeviceManager::DriverSingleton::vantorDeviceManager,
                                              [] { VantorDeviceManager::deleteInstance(); });
    return made;
}

VantorDeviceManager* VantorDeviceManager::getInstanceWithoutCreating()
{
    std::lock_guard<std::mutex> l (instanceLock);
    return instance;
}

void VantorDeviceManager::deleteInstance()
{
    VantorDeviceManager* toDelete;
    {
        std::lock_guard<std::mutex> l (instanceLock);
        // Only the pointer is read under the lock. The destructor takes the same non-recursive
        // mutex, so deleting inside this block would deadlock.
        toDelete = instance;
    }
    delete toDelete;   // the destructor clears the instance pointer
}

void VantorDeviceManager::setAnnouncementPortForTesting (std::uint16_t port)
{
    // Port 0 restores the default port.
    vantor::network_announcement::setAnnouncementPort (port != 0 ? port : vantor::network_announcement::NetworkAnnouncement::defaultPort);
}

//==============================================================================
VantorDeviceManager::VantorDeviceManager()
    : queued (new vantor::VANTOR_NetworkAnnouncementMessage[queueSize])
{
    announcements = takeAnnouncementListener();
    announcementCallback = [this] (vantor::VANTOR_NetworkAnnouncementMessage m) { announcementReceived (m); };
    announcementCallbackId = announcements->addCallback (announcementCallback);

    startTimer (rebuildIntervalMs);
}

VantorDeviceManager::~VantorDeviceManager()
{
    // After the removal no announcement callback runs any more.
    announcements->removeCallback (announcementCallbackId);

    {
        std::lock_guard<std::mutex> l (instanceLock);
        // Clears the pointer only if it refers to this object, so another instance would stay
        // registered.
        if (instance == this)
            instance = nullptr;
    }

    portScanner.reset();
    announcementCallback = nullptr;
    announcements.reset();
    stopTimer();
}

//==============================================================================
void VantorDeviceManager::beginPortScanner()
{
    // Counts users so that they can overlap: with two, the first stopScanning() leaves the scanner
    // running and the second frees it.
    ++scannerUsers;

    if (portScanner == nullptr)
        portScanner = std::make_unique<vantor::PortScanner> (nullptr);   // its list is read at each rebuild
}

void VantorDeviceManager::startScanning()
{
    beginPortScanner();
}

void VantorDeviceManager::stopScanning()
{
    // Stops at 0, so a surplus stop cannot cancel out a later start.
    scannerUsers = std::max (0, scannerUsers - 1);

    if (scannerUsers == 0)
        portScanner.reset();
}

void VantorDeviceManager::announcementReceived (const vantor::VANTOR_NetworkAnnouncementMessage& message)
{
    // The one free slot may lie in either block, depending on where the ring wraps. The slot
    // becomes readable when scope is destroyed, after the copy.
    const auto scope = queue.write (1);
    if (scope.blockSize1 > 0)
        queued[scope.startIndex1] = message;
    else if (scope.blockSize2 > 0)
        queued[scope.startIndex2] = message;
    // A full ring drops the message: only its signal and battery refresh is lost.
}

void VantorDeviceManager::rebuild()
{
    // Starting empty makes modules that are no longer reported disappear from the list.
    devices.clear();

    // Without a scanner user, the list holds network modules only.
    if (portScanner != nullptr)
    {
        for (auto& d : portScanner->getDevices())
        {
            const auto name = vantorText (d.device_name);
            const auto serial = vantorText (d.serial_number);

            if (d.connection_type == vantor::VANTOR_ConnectionTypeSerial)
                addOrUpdateSerialDevice (name, serial, vantorText (d.serial_connection_info.port_name),
                                         (int) d.serial_connection_info.baud_rate, d.serial_connection_info.rts_cts_enabled);
            else if (d.connection_type == vantor::VANTOR_ConnectionTypeUsb)
                addOrUpdateUSBDevice (name, serial, vantorText (d.usb_connection_info.port_name));
        }
    }

    for (auto& m : announcements->getMessages())
    {
        const auto info = vantor::VANTOR_network_announcement_message_to_udp_connection_info (m);
        const auto ipText = vantorText (info.ip_address);

        if (! isValidIPAddress (ipText))
            continue;

        auto added = addOrUpdateUDPDevice (vantorText (m.device_name), vantorText (m.serial_number),
                                           juce::IPAddress (ipText), info.send_port, info.receive_port);
        if (added != nullptr)
        {
            added->signalStrength = m.rssi;
            added->batteryLevel = (float) m.battery;
        }
    }

    // Sorted by name without regard to case; equal names keep their order, port-scanned modules
    // before announced ones.
    std::stable_sort (devices.begin(), devices.end(), [] (const auto& a, const auto& b)
    {
        return a->name.compareIgnoreCase (b->name) < 0;
    });

    // VantorDevice::connect() searches the list only once this is set.
    scanned = true;
    sendChangeMessage();

    // The newest signal strength and battery of each announcing module.
    const int ready = queue.getNumReady();
    // The slots stay reserved until scope is destroyed at the end, so the writer cannot overwrite
    // them while they are read.
    const auto scope = queue.read (ready);

    // Messages are applied oldest first, so the newest values remain. A serial number without a
    // network entry is skipped.
    auto apply = [this] (const vantor::VANTOR_NetworkAnnouncementMessage& m)
    {
        if (auto entry = findDevice (vantorText (m.serial_number), DiscoveredDevice::udp))
        {
            entry->signalStrength = m.rssi;
            entry->batteryLevel = (float) m.battery;
        }
    };

    // Six messages starting three slots before the ring's end come as two blocks of three.
    for (int i = 0; i < scope.blockSize1; ++i)
        apply (queued[scope.startIndex1 + i]);
    for (int i = 0; i < scope.blockSize2; ++i)
        apply (queued[scope.startIndex2 + i]);
}
