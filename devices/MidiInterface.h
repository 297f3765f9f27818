#pragma once

#include "devices/Device.h"
#include "platform/MidiBackend.h"

#include <atomic>
#include <memory>
#include <vector>

/** One MIDI input port of the computer as a device: every note, controller, program
    change and pitch bend that arrives on the port sets one of its 6160 inputs.

    The port is chosen by name ("MidiDeviceName"). The device follows that name: it opens
    the port when an input of that name is present, closes it when the input goes away
    and opens it again when it comes back (checked every 500 ms on the message thread).
    A change of the name reopens at once.

    Threads: construction, the port checks and opening happen on the message thread;
    messages arrive on the MIDI layer's thread; the device may be released on any thread.
*/
class MidiInterface : public Device,
                      public vorlet::MidiInputListener
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numNumbers = 128;
    static constexpr int numInputs = 3 * numChannels * numNumbers + numChannels;   // 6160
    static constexpr int followIntervalMs = 500;

    static inline const juce::Identifier midiDeviceNameId { "MidiDeviceName" };

    /** Message thread. Binds to the node and opens the named input at once when present. */
    explicit MidiInterface (const juce::ValueTree& deviceTree);
    ~MidiInterface() override;

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void refreshFromTree() override;
    juce::String getIconName() override                 { return "midi"; }
    DeviceComponent* createDeviceComponent() override;
    void outputValueReceived (juce::Identifier&, juce::var, float) override {}
    void deviceCreated() override {}

    /** MIDI layer's thread: turns one message of the open port into an input value. */
    void handleIncomingMidiMessage (vorlet::MidiInputPort* source, const juce::MidiMessage& message) override;

    /** The 500 ms check of the named input (message thread). */
    void timerCallback();

    //==============================================================================
    /** Wall-clock milliseconds of the last message of the open port; 0 before the first. */
    juce::int64 getLastMessageTime() const noexcept     { return lastMessageTime.load(); }

    /** Identifier of the open port; empty while none is open. Message thread. */
    juce::String getOpenPortIdentifier() const;

    //==============================================================================
    /** The process-wide identifier tables, index (channel - 1) * 128 + number. */
    static const std::vector<juce::Identifier>& noteIds();
    static const std::vector<juce::Identifier>& controllerIds();
    static const std::vector<juce::Identifier>& programIds();
    /** Index channel - 1. */
    static const std::vector<juce::Identifier>& pitchBendIds();

    /** Fills the tables (done at start-up, before any device exists). */
    static void createIdentifierTables();

    /** Fills the device factory's row for "MidiInterfaceDevice". */
    static void registerDeviceKind();

private:
    struct Follower;

    juce::String findInputIdentifier (const juce::String& name) const;
    void openIdentifier (const juce::String& identifier);
    void closePort();
    void reopenNamedPort (bool closeWhenNameEmpty);

    std::unique_ptr<vorlet::MidiInputPort> inputPort;               // message thread (or the destructor)
    std::atomic<vorlet::MidiInputPort*> openPort { nullptr };       // what the MIDI thread compares with
    std::atomic<juce::int64> lastMessageTime { 0 };
    std::shared_ptr<Follower> follower;

    JUCE_DECLARE_NON_COPYABLE (MidiInterface)
};
