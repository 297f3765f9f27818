#pragma once

#include "devices/ConnectionAnalyser.h"
#include "devices/Device.h"
#include "devices/DrumHitDetector.h"
#include "devices/drivers/MicrobitManager.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <string>

/** Property names of the micro:bit's "DEVICE" node. */
namespace MicrobitIds
{
    inline const juce::Identifier connectedMicrobitId { "ConnectedMicrobitId" };
    inline const juce::Identifier microbitModel       { "MicrobitModel" };   // 1 or 2
    inline const juce::Identifier colour              { "Colour" };
    inline const juce::Identifier setForwards         { "SetForwards" };
}

/** A BBC micro:bit over Bluetooth LE, bound by "ConnectedMicrobitId" to one micro:bit.

    It registers with the MicrobitManager, which reports every micro:bit's data; the
    device takes only its own micro:bit's, and none while the user has disconnected it.
    From it come roll and pitch (accelerometer), yaw (compass bearing around a forward
    bearing that "Set Forwards" re-centres), a three-way pitch direction, drum hits,
    the two buttons with their long presses and 19 digital pins.

    Threads: tree callbacks, connection state and connect run on the message thread;
    the data callbacks on the link's delegate queue (the only producer of the inputs);
    outputValueReceived on the device-manager thread. The bound identifier is swapped
    as an immutable shared copy; the flags and bearings are atomic.
*/
class Microbit : public Device,
                 public MicrobitManager::Listener,
                 public juce::ChangeBroadcaster,
                 public DeviceConnectionClient
{
public:
    explicit Microbit (const juce::ValueTree& deviceTree);
    ~Microbit() override;

    static void registerDeviceKind();

    //==============================================================================
    /** The tile's connect action: reconnects the stored micro:bit if it is connected,
        else opens the chooser. */
    void connect();
    void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override;
    void refreshConnectionState();

    /** The tile's disconnect action: the device stops taking data (the link stays up). */
    void disconnectByUser();

    /** 1 connected, 0 not; message thread. The tile refers to it. */
    juce::Value connectedState { juce::var (0) };

    //==============================================================================
    // Device
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void refreshFromTree() override;
    juce::String getIconName() override                 { return "microbit"; }
    DeviceComponent* createDeviceComponent() override;
    DeviceOutputSummary describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode) override;
    void outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue) override;
    void deviceCreated() override                       {}

    //==============================================================================
    // MicrobitManager::Listener
    void microbitConnected (const std::string& id) override;
    void microbitDisconnected (const std::string& id) override;
    void accelerometerDataReceived (const std::string& id, int x, int y, int z) override;
    void buttonStateReceived (const std::string& id, int button, int state) override;
    void pinStateReceived (const std::string& id, int pin, bool state) override;
    void magnetometerBearingReceived (const std::string& id, int bearing) override;

    //==============================================================================
    static constexpr int numPins = 19;
    static juce::Identifier pinInputId (int listIndex);
    static juce::String pinDisplayName (int listIndex);

    int getForwardBearing() const noexcept      { return forwardBearing.load(); }
    bool isUserDisconnected() const noexcept    { return userDisconnected.load(); }
    std::shared_ptr<StreamAnalyser> getOrientationAnalyser() const { return orientationStream; }
    ConnectionAnalyser& getConnectionAnalyser() noexcept        { return analyser; }

    /** The current compass bearing becomes the forward bearing (the inspector's
        set-forwards button, as the "SetForwards" output). Any thread. */
    void setForwards() noexcept                                 { forwardBearing = lastBearing.load(); }

private:
    bool accepts (const std::string& id) const;
    void setBoundIdentifier (const juce::String& id);

    MicrobitManager* manager = nullptr;
    std::shared_ptr<const std::string> connectedMicrobitId = std::make_shared<const std::string>();
    std::atomic<bool> userDisconnected { false };
    std::atomic<int> microbitModel { 1 };
    float smoothedRoll = 0, smoothedPitch = 0, smoothedYaw = 0;   // delegate queue only
    float lastAcceleration[3] = {};
    std::atomic<int> lastBearing { 0 };
    std::atomic<int> forwardBearing { 0 };
    DrumHitDetector drumHits { 600.0f, 500.0f };
    ConnectionAnalyser analyser { *this };
    std::shared_ptr<StreamAnalyser> orientationStream, magnetometerStream;

    JUCE_DECLARE_NON_COPYABLE (Microbit)
};
