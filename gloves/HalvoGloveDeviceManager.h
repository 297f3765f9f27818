#pragma once

#include "devices/DiscoveredDevice.h"
#include "osc/OscConnection.h"
#include "osc/OscSerial.h"
#include "osc/OscSocket.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <string>

/** The process-wide discoverer of the older gloves (Halvo boards): on the network it
    asks every 2 s with "/ahoy" to the broadcast addresses the network layer allows, and
    on USB it probes the serial ports one after another with "/ahoy" while a chooser is
    open or a glove searches. A board answers with its name, "Pexa Glove (Left) - " or
    "Pexa Glove (Right) - " followed by its 8-character serial number.

    A network answer counts only when it comes from the address it names and its ports
    are in 1..65535. Entries not heard for 10 s are dropped.

    Threads: searches and the list on the message thread; answers arrive on the socket's
    and the probe's threads and are posted to the message thread.
*/
class HalvoGloveDeviceManager : public DiscoveredDeviceManager,
                                private juce::Timer
{
public:
    static constexpr int defaultReceivePort = 28537;
    static constexpr int defaultQueryPort = 24936;
    static constexpr int stepMs = 150;

    static HalvoGloveDeviceManager* getInstance();
    static HalvoGloveDeviceManager* getInstanceWithoutCreating();
    static void deleteInstance();

    /** Test hook: the ports of managers made afterwards (0 restores the boards' ports). */
    static void setPortsForTesting (int receivePort, int queryPort);

    ~HalvoGloveDeviceManager() override;

    void startScanning() override;
    void stopScanning() override;

    /** One USB search: every probeable port three times, 150 ms a step, then the probe
        closes. A new search silences the steps of the previous one. Returns when, in ms
        from now, the probe closes. */
    int discoverUsb();

    /** One network search: five passes of "/ahoy" 150 ms apart. */
    void discoverWifi();

    /** The ports a USB search probes: "usbmodem" names, "COM" ports, the Linux USB
        serial devices (ttyACM, ttyUSB) and registered extra ports. */
    static bool isProbeableSerialPort (const std::string& name);

    /** The serial number in a board's name, with the entry name it gives; empty when the
        name is not a glove's. */
    static std::pair<juce::String, juce::String> parseBoardName (const juce::String& name);

    int getReceivePort() const;
    bool isUsbSearchEnabled() const noexcept      { return usbSearchEnabled; }

    /** Handles one answer as if it came from `sender` (network) or the open probe. */
    void handleAnswer (const OscMessage& message, const juce::String& sender, bool fromProbe);

private:
    HalvoGloveDeviceManager();

    struct SocketListener;
    struct ProbeListener;

    void timerCallback() override;
    void probeStep (std::weak_ptr<OscSerial> probe, std::string port);

    std::shared_ptr<OscSocket> socket;
    std::unique_ptr<SocketListener> socketListener;
    std::unique_ptr<ProbeListener> probeListener;
    std::shared_ptr<OscSerial> probe;
    std::mutex probeLock;           // guards probePort (read on the probe's thread)
    std::string probePort;
    bool usbSearchEnabled = false;
    int queryPort = defaultQueryPort;

    JUCE_DECLARE_NON_COPYABLE (HalvoGloveDeviceManager)
};
