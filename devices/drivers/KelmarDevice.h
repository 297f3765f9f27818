#pragma once

#include "devices/Device.h"
#include "devices/drivers/KelmarAnimator.h"
#include "devices/drivers/Tavo.h"

#include <juce_events/juce_events.h>

#include <atomic>

/** Property and output names of a Kelmar garment node. */
namespace KelmarIds
{
    inline const juce::Identifier sendPort    { "SendPort" };
    inline const juce::Identifier receivePort { "ReceivePort" };

    /** "Brightness1" .. "Brightness8" for branch 0 .. 7. */
    juce::Identifier branchBrightness (int branch);

    // Outputs.
    inline const juce::Identifier kelmarMode     { "KelmarMode" };
    inline const juce::Identifier pixelMode      { "PixelMode" };
    inline const juce::Identifier colour         { "Colour" };
    inline const juce::Identifier colourGradient { "ColourGradient" };
    inline const juce::Identifier updateRate     { "UpdateRate" };
    inline const juce::Identifier brightness     { "Brightness" };
    inline const juce::Identifier animationOn    { "AnimationOn" };   // accepted, not offered

    constexpr int defaultSendPort = 9500;
    constexpr int defaultReceivePort = 8500;
}

/** The Kelmar LED garment: eight LED strips driven by a Tavo I/O board on the local
    network. No inputs; device-feedback outputs drive it (animation, pixel mode, colour,
    colour gradient, update rate, brightness). It owns the board link (Tavo), the
    animator thread (Kelmar::Animator) and a watchdog that treats the board's battery
    messages as a heartbeat and reconnects the link when they stop.

    Threads: construction, destruction, tree changes and the watchdog run on the message
    thread; outputValueReceived on the thread that sends mapping outputs, which only
    queues commands for the animator (as tree changes do); batteryVoltageReceived on the
    board link's receive thread, which touches only the atomic signal strength and posts
    the rest to the message thread holding a weak reference to the device.
*/
class KelmarDevice : public Device,
                     public Tavo::Listener,
                     private juce::Timer
{
public:
    /** The watchdog: the interval until the first battery message, and after it; and
        the pause before searching again once a search found no board or the link to a
        found board did not open (its receive port taken, say). */
    struct WatchdogIntervals
    {
        int beforeFirstBatteryMs = 15000;
        int afterBatteryMs = 8000;
        int afterNoBoardMs = 1000;
    };

    explicit KelmarDevice (const juce::ValueTree& deviceTree);
    /** `boundReceiveSocket`, when given, is already bound to the tree's "ReceivePort"
        and is handed to the board link before its first search (see
        Tavo::adoptReceiveSocket). */
    KelmarDevice (const juce::ValueTree& deviceTree, WatchdogIntervals intervals,
                  std::unique_ptr<juce::DatagramSocket> boundReceiveSocket = nullptr);
    ~KelmarDevice() override;

    /** Fills the factory row of "KelmarDevice". */
    static void registerDeviceKind();

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void refreshFromTree() override;
    juce::String getIconName() override                     { return "person_celebrate_24px"; }
    DeviceComponent* createDeviceComponent() override;
    DeviceOutputSummary describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode) override;
    void outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue) override;
    void deviceCreated() override {}

    // Tavo::Listener
    void analogueInputsReceived (const Tavo*, const float*) override {}
    void digitalInputsReceived (const Tavo*, const bool*) override {}
    void imuReceived (const Tavo*, const float*) override {}
    void serialDataReceived (const Tavo*, int, const juce::MemoryBlock&) override {}
    void connectionStateChanged (const Tavo* board, const juce::String& address) override;
    void batteryVoltageReceived (const Tavo* board, float volts) override;
    void boardNotFound() override;

    //==============================================================================
    /** The tile's connection button (message thread): searches the board again with the
        current ports. */
    void connect();

    /** The text of a label summarising an output's value, as the summary views show it
        ("Pixel Mode: Rows", "NameError" ...); empty for outputs whose summary is not a
        label or that the device does not have. */
    juce::String getSummaryText (const juce::Identifier& outputId, const juce::var& outputValue) const;

    /** The colour a gradient value gives at the mapped value: the two colours blended
        between their positions; the first colour when the positions are equal or the
        mapped value is not finite. */
    static juce::Colour gradientColour (const juce::String& gradientText, float mappedValue);

    /** The default gradient: green at 0, red at 1. */
    static juce::String defaultGradientText();

    /** 1 while the board's battery messages arrive, 0 after the watchdog fired. */
    std::atomic<float> signalStrength { 0.0f };

    /** 0 not connected, 1 connected; message thread. */
    juce::Value connectionState { juce::var (0) };

    Tavo& getBoard() noexcept                                { return board; }
    Kelmar::Animator& getAnimator() noexcept                 { return animator; }
    int getSendPort() const noexcept                         { return sendPort.load(); }
    int getReceivePort() const noexcept                      { return receivePort.load(); }
    int getWatchdogIntervalMs() const                        { return getTimerInterval(); }

private:
    void timerCallback() override;
    void searchAgainSoon();
    void queueBranchBrightness (int branch);

    const WatchdogIntervals intervals;
    Tavo board;
    std::atomic<int> sendPort { 0 }, receivePort { 0 };
    bool searchPending = false;   // message thread: the timer runs the pause before a search
    Kelmar::Animator animator { &board };   // after the board: it goes first

    JUCE_DECLARE_NON_COPYABLE (KelmarDevice)
};
