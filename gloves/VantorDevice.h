#pragma once

#include "devices/ConnectionAnalyser.h"
#include "devices/Device.h"
#include "devices/DiscoveredDevice.h"
#include "devices/OrientationProcessor.h"
#include "gloves/VantorDeviceManager.h"
#include "vantor/wrapper.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>
#include <string>

/** A bare sensor module used as an input device of its own: orientation, pointing
    direction and segments, two buttons and a button-press event, battery statuses; a
    solid or gradient LED colour and "set forwards" as feedback, sent to the module as
    one-line JSON commands. It finds its module through the VantorDeviceManager and
    reconnects once by itself after it is loaded with a remembered module.

    Built by the device factory for "VantorDevice", owned as std::shared_ptr. Threads:
    connecting and every continuation on the message thread; the stream handlers on the
    connection's dispatcher thread; commands from any thread (each takes its own
    reference to the connection and never blocks). The handlers reach the device through
    a gate that the destructor closes first, so a connection kept alive by a command in
    flight never calls into a destroyed device.
*/
class VantorDevice : public Device,
                     private OrientationProcessor::Listener,
                     private juce::AsyncUpdater,
                     public DeviceConnectionClient
{
public:
    inline static const juce::Identifier deviceSerialNumber { "DeviceSerialNumber" };
    inline static const juce::Identifier connectionTypeId   { "ConnectionType" };
    inline static const juce::Identifier batteryPercentage  { "BatteryPercentage" };
    inline static const juce::Identifier batteryChargingStatus { "BatteryChargingStatus" };

    static constexpr int scanBeforeConnectMs = 2000;
    static constexpr int commandTimeoutMs = 500;

    explicit VantorDevice (juce::ValueTree& deviceTree);
    ~VantorDevice() override;

    /** Fills the factory's "VantorDevice" row. */
    static void registerDeviceKind();

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void refreshFromTree() override;
    juce::String getIconName() override            { return "Orbel"; }
    DeviceComponent* createDeviceComponent() override;
    DeviceOutputSummary describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode) override;
    void outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue) override;
    void deviceCreated() override {}
    void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override;

    //==============================================================================
    /** Message thread. True (or no remembered module): the chooser; otherwise a 2 s port
        scan, then the remembered module, preferring its remembered connection type. */
    void connect (bool alwaysShowChooser);
    void disconnect();

    /** Any thread; nothing is sent without a connection. */
    void setLEDColour (juce::Colour colour);
    void setForwards();
    void strobe();

    /** The command lines, exactly as the module gets them. */
    static std::string colourCommand (juce::Colour colour);

    int getConnectionState() const noexcept          { return connectionStateNow.load(); }
    juce::Value& getConnectionStateValue() noexcept  { return connectionState; }
    bool hasConnection() const;
    std::shared_ptr<vantor::Connection> getConnection() const;
    juce::Component* getChooserWindow() const        { return chooserWindow.getComponent(); }
    OrientationProcessor& getOrientationProcessor() noexcept { return orientationProcessor; }
    ConnectionAnalyser& getConnectionAnalyser() noexcept     { return connectionAnalyser; }

    //==============================================================================
    // Stream handlers (dispatcher thread); public so recorded messages can be replayed.
    void handleQuaternion (const vantor::VANTOR_QuaternionMessage& m);
    void handleSerialAccessory (const vantor::VANTOR_SerialAccessoryMessage& m);
    void handleNotification (const vantor::VANTOR_NotificationMessage& m);
    void handleBattery (const vantor::VANTOR_BatteryMessage& m);

private:
    struct StreamGate;
    struct LinkedConnection;

    void pointingDirectionChanged (OrientationProcessor*, int direction) override;
    void segmentChanged (OrientationProcessor*, int segment) override;
    void drumHitDetected (OrientationProcessor*, int, float) override {}
    void handleAsyncUpdate() override;

    void setConnectionState (int state);
    void send (const std::string& line);
    void closeConnection();

    VantorDeviceManager* manager = nullptr;
    std::shared_ptr<StreamGate> gate;

    mutable std::mutex connectionLock;   // commands come from any thread
    std::shared_ptr<vantor::Connection> connection;
    int connectAttempt = 0;              // message thread: stale open results are ignored

    juce::Value connectionState { juce::var (0) };
    std::atomic<int> connectionStateNow { 0 };
    OrientationProcessor orientationProcessor;
    ConnectionAnalyser connectionAnalyser { *this };
    std::shared_ptr<StreamAnalyser> orientationStream;
    bool firstRefreshPending = true;
    juce::Component::SafePointer<juce::Component> chooserWindow;

    JUCE_DECLARE_NON_COPYABLE (VantorDevice)
};
