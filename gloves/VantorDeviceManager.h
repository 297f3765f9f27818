#pragma once

#include "devices/DiscoveredDevice.h"
#include "vantor/wrapper.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The process-wide discoverer of sensor modules: the modules inside the current gloves
    and bare modules. Four times a second it rebuilds its list from scratch on the
    message thread, from two sources of the sensor-module library:
    - the port scanner, which lists the modules on USB and serial ports; it runs only
      while somebody asks for it (beginPortScanner / stopScanning, counted per user, so
      an open chooser keeps its USB rows while a glove's delayed connect ends its scan);
    - the network announcements, heard for the whole life of the discoverer. An
      announcement whose address is not a plain IPv4 address is left out.

    Created on first use by getInstance(); the device manager deletes it at shutdown.
    Threads: everything on the message thread, except the announcement callback (the
    listener's receiver thread), which only copies the message into a ring.
*/
class VantorDeviceManager : public DiscoveredDeviceManager,
                            private juce::Timer
{
public:
    static constexpr int rebuildIntervalMs = 250;
    static constexpr int queueSize = 16384;

    /** The one discoverer, created on first use (and registered with the device manager
        for deletion). A nested call while it is being built returns null. */
    static VantorDeviceManager* getInstance();

    /** The discoverer if it exists; never creates one. */
    static VantorDeviceManager* getInstanceWithoutCreating();

    /** Deletes the discoverer (the device manager does so at shutdown). */
    static void deleteInstance();

    ~VantorDeviceManager() override;

    /** One user more for the port scanner; starts it when it is not running. */
    void beginPortScanner();

    /** The device chooser's hooks: one scanner user more or less. */
    void startScanning() override;
    void stopScanning() override;

    /** True while the port scanner runs. */
    bool isPortScannerRunning() const noexcept      { return portScanner != nullptr; }
    int getNumScannerUsers() const noexcept         { return scannerUsers; }

    /** Whether the list has been built at least once. Any thread. */
    bool hasScanned() const noexcept                { return scanned.load(); }

    /** One list rebuild, as the timer makes it. */
    void rebuild();

    /** Test hook: the announcement listener's port for discoverers made afterwards
        (0 restores the modules' port 10000). */
    static void setAnnouncementPortForTesting (std::uint16_t port);

private:
    VantorDeviceManager();

    void timerCallback() override       { rebuild(); }
    void announcementReceived (const vantor::VANTOR_NetworkAnnouncementMessage& message);

    std::shared_ptr<vantor::NetworkAnnouncement> announcements;
    std::function<void (vantor::VANTOR_NetworkAnnouncementMessage)> announcementCallback;
    std::uint64_t announcementCallbackId = 0;
    std::unique_ptr<vantor::PortScanner> portScanner;
    int scannerUsers = 0;

    // Single producer (receiver thread), single consumer (the rebuild).
    juce::AbstractFifo queue { queueSize };
    std::unique_ptr<vantor::VANTOR_NetworkAnnouncementMessage[]> queued;
    std::atomic<bool> scanned { false };

    JUCE_DECLARE_NON_COPYABLE (VantorDeviceManager)
};
