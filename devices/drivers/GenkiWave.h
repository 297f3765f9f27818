#pragma once

#include "devices/ConnectionAnalyser.h"
#include "devices/Device.h"
#include "devices/DiscoveredDevice.h"
#include "devices/PointingDirections.h"
#include "devices/drivers/GenkiWaveDiscoverer.h"
#include "devices/drivers/genki/WaveApiDevice.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Property names of the ring's "DEVICE" node. */
namespace GenkiWaveIds
{
    inline const juce::Identifier deviceAddress { "DeviceAddress" };
    inline const juce::Identifier handToUse     { "HandToUse" };   // 1 left, 2 right

    inline const juce::Identifier setForwards   { "SetForwards" };
    inline const juce::Identifier updateDisplay { "UpdateDisplay" };

    /** The form of "UpdateDisplay": the 5 x 9 LED pattern (GenkiWavePatterns.h), edited on
        the ring's own grid. */
    inline const juce::String ledGridForm { "genki-wave-led-grid" };
}

/** The Genki Wave ring: a ring with motion sensors, three buttons, tap detection and
    45 LEDs, reached over Bluetooth LE through a Wave API link on the adapter of the
    GenkiWaveDiscoverer.

    Its inputs are pitch, roll and yaw, a pointing direction, a tap event and signal,
    and press, long-press and extra-long-press inputs of the buttons A, B and C; it
    sends the ring's battery state as device status, warns once per connection when the
    ring's firmware is older than 1.7.5, and performs "Set Forwards" and "Update LEDs".

    The ring is connected only at the user's request (connect, or the chooser); an
    attempt that brings no message within 7 s ends at the next 5 s timer tick; once
    connected, only the adapter's loss of the ring ends the connection.

    Threads: connect, connectToDevice, disconnect, the timer, waveLost and the output
    work run on the message thread; the query handler may run on any thread, sets
    inputs directly and posts everything else to the message thread, where the posted
    work finds the device again through a weak reference.
*/
class GenkiWave : public Device,
                  public GenkiWaveDiscoverer::Listener,
                  public juce::Timer,
                  public DeviceConnectionClient
{
public:
    static constexpr int timerIntervalMs = 5000;
    static constexpr juce::int64 connectTimeoutMs = 7000;

    explicit GenkiWave (const juce::ValueTree& deviceTree);
    ~GenkiWave() override;

    /** Fills the factory's "GenkiWaveDevice" row. */
    static void registerDeviceKind();

    //==============================================================================
    /** Reconnects the stored ring, or opens the chooser when asked to, when no ring is
        stored or the stored one is not discovered. */
    void connect (bool showChooser);
    void connectToDevice (std::shared_ptr<DiscoveredDevice> device) override;
    void disconnect();
    void openDeviceChooser();

    void waveDiscovered (const juce::String& address) override;
    void waveLost (const juce::String& address) override;
    void timerCallback() override;

    //==============================================================================
    // Device
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void refreshFromTree() override;
    juce::String getIconName() override                 { return "genki-wave"; }
    DeviceComponent* createDeviceComponent() override;
    DeviceOutputSummary describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode) override;
    void outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue) override;
    void deviceCreated() override                       {}

    /** One message of the link: header and payload. Public for tests and the fuzz-like
        hostile-ring tests; the link calls it. */
    void handleQuery (const genki::Wave::Api::Query& header, const uint8_t* payload, size_t size);

    //==============================================================================
    /** 0 disconnected, 3 connecting, 1 connected; message thread. The tile refers to it. */
    juce::Value connectionState { juce::var (0) };
    int getConnectionStateMirror() const noexcept       { return connectionStateMirror.load(); }
    bool hasLink() const noexcept                       { return link != nullptr; }
    genki::WaveApiDevice* getLink() const noexcept      { return link.get(); }
    int getCurrentDirection() const noexcept            { return currentDirection.load(); }
    std::shared_ptr<StreamAnalyser> getDataStreamAnalyser() const { return dataStream; }
    ConnectionAnalyser& getConnectionAnalyser() noexcept { return analyser; }

    /** The wall clock (ms) of connection attempts; empty restores the system's. */
    void setClockForTesting (std::function<juce::int64()> clock);

private:
    void setConnectionState (int state);
    void updateOrientation (const genki::Wave::DataStream& data);
    void postToDevice (std::function<void (GenkiWave&)> work);
    void showDisplay (const juce::var& value);
    juce::int64 now() const;

    std::unique_ptr<genki::WaveApiDevice> link;
    std::atomic<int> connectionStateMirror { 0 };
    ConnectionAnalyser analyser { *this };
    std::shared_ptr<StreamAnalyser> dataStream;
    PointingDirections directions;
    std::atomic<int> currentDirection { PointingDirections::noDirection };   // touched by the query handler only
    std::atomic<int> hand { 2 };
    bool deviceInfoRequested = false;
    juce::int64 connectStart = 0;
    std::function<juce::int64()> clock;

    JUCE_DECLARE_NON_COPYABLE (GenkiWave)
};
