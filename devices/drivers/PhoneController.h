#pragma once

#include "devices/ConnectionAnalyser.h"
#include "devices/Device.h"
#include "devices/DiscoveredDevice.h"
#include "devices/DrumHitDetector.h"
#include "devices/drivers/PhoneDiscoverer.h"
#include "gloves/RateIndicator.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

/** Property names of a phone's device node. */
namespace PhoneIds
{
    inline const juce::Identifier connectedPhoneName      { "ConnectedPhoneName" };
    inline const juce::Identifier connectedPhoneDeviceId  { "ConnectedPhoneDeviceId" };

    // Device outputs.
    inline const juce::Identifier vibrate         { "Vibrate" };
    inline const juce::Identifier feedbackColour  { "FeedbackColour" };
    inline const juce::Identifier setForwards     { "SetForwards" };

    /** The bound id after the user disconnected from the tile (never stored in the tree). */
    inline const juce::String userDisconnected    { "UserDisconnected" };
}

/** The packet sequence numbers a phone puts in its time tags, and how far they strayed
    from counting up by one: a ring of the last 512 numbers and a running total to which
    each number n adds |n - p - 1| (p the previous one; the first adds nothing), on the
    low 32 bits. Written by one thread (the receive thread); the total is atomic. */
class SequenceDivergence
{
public:
    static constexpr int ringSize = 512;

    void add (uint64_t n) noexcept;

    uint32_t getTotal() const noexcept          { return total.load(); }
    uint64_t getLast() const noexcept           { return last; }
    int getWriteIndex() const noexcept          { return writeIndex; }
    int getFillCount() const noexcept           { return fillCount; }
    uint64_t getEntry (int index) const noexcept { return ring[(size_t) (index & (ringSize - 1))]; }

private:
    std::array<uint64_t, ringSize> ring {};
    int writeIndex = 0, fillCount = 0;
    uint64_t last = 0;
    std::atomic<uint32_t> total { 0 };
};

/** One phone running the Tremba app ("TrembaDevice"). The phone discoverer hands every
    data message to every controller; this one keeps those whose first argument is the id
    of the phone it is bound to ("ConnectedPhoneDeviceId" of its node), and turns them into
    49 inputs: orientation, drum hits from the gyroscope, pads, postures and swipes,
    sliders and buttons. Vibration, colour and "set forwards" go back to the phone.

    Threads: phoneMessageReceived runs on the discoverer's receive thread and touches only
    atomics, the drum-hit detectors, the sequence record, the rate counters, the input
    queue and the bound id (under its lock). Outputs arrive on the device-manager thread
    and are posted to the message thread, where every send, the bound id's changes and
    the connected value live. Owned as a shared pointer (posted work holds it weakly).
*/
class PhoneController : public Device,
                        public PhoneDiscoverer::Listener,
                        public juce::ChangeBroadcaster,
                        public juce::ChangeListener,
                        public DeviceConnectionClient
{
public:
    /** `discoverer` null: the process-wide one. Tests pass their own. */
    explicit PhoneController (const juce::ValueTree& deviceTree, PhoneDiscoverer* discoverer = nullptr);
    ~PhoneController() override;

    static void registerDeviceKind();

    //==============================================================================
    /** Binds the node's phone (true: opens the device chooser instead). Message thread. */
    void connect (bool showChooser);

    /** connected := 1 while a phone id is bound and the user did not disconnect. */
    void refreshConnectionState();

    /** The tile's disconnect: ignores the phone until connect(false) or a new binding. */
    void disconnectByUser();

    /** The current heading becomes straight ahead; tells the phone. Message thread. */
    void setForwards();

    void connectToDevice (std::shared_ptr<DiscoveredDevice> phone) override;

    juce::Value& getConnectedValue() noexcept               { return connected; }
    juce::String getBoundPhoneId() const;
    PhoneDiscoverer* getDiscoverer() const;

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void refreshFromTree() override;
    juce::String getIconName() override                       { return "tremba"; }
    DeviceComponent* createDeviceComponent() override;
    DeviceOutputSummary describeOutputSummary (const juce::Identifier& outputId, const juce::ValueTree& mappingOutputNode) override;
    void outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue) override;
    void deviceCreated() override {}
    void clearConnectionSettings (juce::ValueTree& deviceNode) override;

    void phoneMessageReceived (const OscMessage& message) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    /** "/colour"'s text for a colour value: its hexadecimal digits in order (others
        skipped, the last eight when more), lower case without leading zeros. */
    static juce::String colourText (const juce::String& value);

    /** The vibration choices ("A", "B", "C"). */
    static const juce::StringArray& vibrationChoices();

    const SequenceDivergence& getSequenceDivergence() const noexcept { return sequence; }
    const RateIndicator& getRateIndicator() const noexcept           { return rateIndicator; }
    ConnectionAnalyser& getConnectionAnalyser() noexcept              { return connectionAnalyser; }
    float getForwardsYaw() const noexcept                             { return forwardsYaw.load(); }

private:
    void sendToBoundPhone (const OscMessage& message);
    void setBoundPhoneId (const juce::String& id);
    void postToMessageThread (std::function<void (PhoneController&)> job);

    PhoneDiscoverer* discoverer;

    mutable std::mutex boundIdLock;
    std::string boundId;                  // read by the receive thread, written on the message thread
    juce::String boundIdText;             // the same, for the message thread

    DrumHitDetector drumLeft, drumRight, flickLeft, flickRight, flat;
    RateIndicator rateIndicator { 2, { "Orientation", "Sliders" } };
    std::atomic<float> forwardsYaw { 0.0f }, rawYaw { 0.0f };
    juce::Value connected { juce::var (0) };
    ConnectionAnalyser connectionAnalyser { *this };
    std::shared_ptr<StreamAnalyser> orientationStream, gyroscopeStream;
    SequenceDivergence sequence;

    JUCE_DECLARE_NON_COPYABLE (PhoneController)
};
