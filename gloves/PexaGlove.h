#pragma once

#include "devices/ConnectionWatcher.h"
#include "devices/DiscoveredDevice.h"
#include "gloves/Glove.h"
#include "gloves/VantorDeviceManager.h"
#include "platform/PromptScope.h"
#include "vantor/wrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** The version of the glove firmware built into the program: the firmware updater
    installs it and the current glove compares its own firmware with it. */
namespace PexaGloveFirmware
{
   #ifdef VORLET_WRIST_FIRMWARE_VERSION
    inline constexpr const char* builtInVersion = VORLET_WRIST_FIRMWARE_VERSION;
   #else
    inline constexpr const char* builtInVersion = "v1.3.2";
   #endif
}

/** Reads a key's value from module replies: the first line that is a JSON object holding
    the key gives its value as text; none when no line does. */
std::optional<juce::String> findResponseValue (const std::vector<std::string>& responses, const juce::String& key);

/** The current glove: a Glove whose sensor module is reached through the sensor-module
    library over USB or the network. It finds its module by serial number among the
    entries of the VantorDeviceManager (or lets the user pick one), opens it
    asynchronously, turns the module's stream into the glove's inputs and sends the
    module one-line JSON commands (heading, vibration, LED, self-test, versions).

    Built by the device factory for "PexaGloveV2Device" and owned as std::shared_ptr.
    Threads: connecting, the chooser, the watcher and every continuation run on the
    message thread; the stream handlers on the connection's dispatcher thread; LED,
    vibration and heading commands on the device-manager thread (any thread may send).
    No exchange with the module blocks the message thread: the open, the ping and the
    version reads run on library threads and post their results.

    The stream handlers reach the glove through a gate that the destructor closes before
    anything else goes, so a connection kept alive by a command still in flight never
    calls into a destroyed glove.
*/
class PexaGlove : public Glove,
                  public DeviceConnectionClient
{
public:
    static constexpr int scanBeforeConnectMs = 2000;
    static constexpr int commandTimeoutMs = 500;
    static constexpr int selfTestTimeoutMs = 5000;

    inline static const juce::Identifier vantorConnectionType { "VantorConnectionType" };

    explicit PexaGlove (juce::ValueTree& deviceTree);
    ~PexaGlove() override;

    /** Fills the factory's "PexaGloveV2Device" row. */
    static void registerDeviceKind();

    //==============================================================================
    // Glove
    void refreshGloveFromTree() override {}
    void gloveTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void connect (bool automatic) override;
    void disconnect() override;
    void setForwards() override;
    int getDefaultVibrationPattern() override      { return 14; }
    void triggerVibrationMotor (int patternId) override;
    GloveInfo& getDeviceVersions (bool query) override;
    bool supportsDeviceVersions() override         { return true; }
    bool supportsSelfTest() override               { return true; }
    void performSelfTest (std::function<void (std::vector<std::string>)> onResult) override;
    std::optional<bool> isFirmwareUpdateAvailable() override;
    void showFirmwareUpdater() override;
    bool supportsFirmwareUpdate() override         { return true; }
    ExpectedVersions getExpectedVersions() override;
    void updateLedColour (juce::Colour colour) override;
    void rampLedColour (juce::Colour, float) override  {}
    void flashLedColour (juce::Colour, float) override {}
    void blinkLedColour (juce::Colour, float) override {}
    void resetConnectionType() override;

    // DeviceConnectionClient
    void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override;

    //==============================================================================
    /** A connection (not opened) to a discovered module on USB or UDP; empty for any
        other kind, or when the library cannot make one. Any thread. */
    static std::shared_ptr<vantor::Connection> createConnection (std::shared_ptr<DiscoveredDevice> device);

    /** The description of a discovered module that createConnection would reach; null
        for a kind it cannot. */
    static std::unique_ptr<vantor::ConnectionInfo> createConnectionInfo (const DiscoveredDevice& device);

    void connectToSerialNumber (const juce::String& serialNumber, bool showChooserWhenMissing);
    void showDeviceChooser();
    void requestDeviceInfo();

    /** Message thread: each reply line that is a JSON object updates the version its key
        names (firmware, hardware, boot loader, Wi-Fi firmware, tried in this order). */
    void applyVersionReplies (const std::vector<std::string>& replies);

    /** The chooser's name filter: "Pexa Glove Left" or "Pexa Glove Right". */
    juce::String getChooserFilter() const;

    /** The chooser window this glove opened last, while it is open. */
    juce::Component* getChooserWindow() const     { return chooserWindow.getComponent(); }

    bool hasConnection() const;
    std::shared_ptr<vantor::Connection> getConnection() const;
    ConnectionWatcher& getConnectionWatcher() noexcept { return connectionWatcher; }

    /** The current glove's vibration patterns (id, name), in menu order. */
    static const VibrationPatterns& vibrationPatternTable();

    /** The command lines, exactly as the module gets them. */
    static std::string headingCommand();
    static std::string vibrationCommand (int patternId);
    static std::string ledCommand (juce::Colour colour);

    /** Opens the firmware updater's window for a glove (its tree, serial number and
        firmware version); set by the set-up tools, which open the window on the
        interface's side. The glove itself opens no window. */
    using FirmwareUpdaterOpener = std::function<void (const juce::ValueTree& glove, const juce::String& serialNumber,
                                                      const juce::String& currentFirmware)>;
    static void setFirmwareUpdaterOpener (FirmwareUpdaterOpener opener);

    //==============================================================================
    // Stream handlers (dispatcher thread); public so recorded messages can be replayed.
    void handleQuaternion (const vantor::VANTOR_QuaternionMessage& m);
    void handleInertial (const vantor::VANTOR_InertialMessage& m);
    void handleBattery (const vantor::VANTOR_BatteryMessage& m);
    void handleSerialAccessory (const vantor::VANTOR_SerialAccessoryMessage& m);

private:
    struct StreamGate;
    struct LinkedConnection;

    /** Sends on a library thread when there is a connection; false otherwise. */
    bool sendAsync (std::vector<std::string> lines, int timeoutMs,
                    std::function<void (const std::vector<std::string>&)> onReplies);

    void closeConnection();

    VantorDeviceManager* manager = nullptr;
    std::shared_ptr<StreamGate> gate;
    GloveInfo info;
    mutable std::mutex infoLock;   // the blocking version read may run off the message thread
    juce::Component::SafePointer<juce::Component> chooserWindow;

    mutable std::mutex connectionLock;   // guards `connection` (commands come from any thread)
    std::shared_ptr<vantor::Connection> connection;
    int connectAttempt = 0;              // message thread: stale open results are ignored

    juce::Array<float> flexValues;       // dispatcher thread
    ConnectionWatcher connectionWatcher;

    JUCE_DECLARE_NON_COPYABLE (PexaGlove)
};
