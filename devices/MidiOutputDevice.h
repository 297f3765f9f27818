#pragma once

#include "devices/MidiOutputManager.h"
#include "devices/OutputDevice.h"

#include <atomic>
#include <optional>
#include <vector>

/** Property names of a "MIDIOUTPUT" node. */
namespace MidiOutputIds
{
    inline const juce::Identifier midiOutputPort { "MidiOutputPort" };
    inline const juce::Identifier messageType    { "MessageType" };
    inline const juce::Identifier channel        { "Channel" };
    inline const juce::Identifier midiNumber     { "MIDINumber" };
    inline const juce::Identifier noteLength     { "NoteLength" };
}

/** A "MIDIOUTPUT" node: every mapped value becomes one MIDI message (or one timed note)
    on the destination named by "MidiOutputPort" ("Vorlet" is the program's own virtual
    source).

    The node's values are copied on the message thread and read on the device-manager
    thread, where sendValueToOutput() runs.
*/
class MidiOutputDevice : public OutputDevice
{
public:
    enum MessageType
    {
        noteOn = 0,
        noteOff = 1,
        noteWithLength = 2,
        controlChange = 3,
        pitchBend = 4,
        programChange = 5
    };

    /** Takes the process-wide MIDI output manager. */
    MidiOutputDevice();
    ~MidiOutputDevice() override;

    /** One message per value (device-manager thread): the value rounded to the nearest
        integer (halves to even) and limited to 0..127 (0..16383 for pitch bend). */
    void sendValueToOutput (float value) override;

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;

    int getOutputIndex() const noexcept     { return outputIndex.load(); }

    //==============================================================================
    /** The short text of a "MIDIOUTPUT" node, such as "CC 1/20", "NL 2/60" or "PB 3". */
    static juce::String getSummary (const juce::ValueTree& midiOutputNode);

    /** The name editors show for a message type ("Control Change" ...). */
    static juce::String getMessageTypeName (int messageType);

    /** The message sent for a value, given the node's values; none for a note with
        length (which goes as a timed pair) and for an unknown type. */
    static std::optional<juce::MidiMessage> makeMessage (int messageType, int channel, int midiNumber, float value);

    /** The value as it goes out: rounded (halves to even) and limited to 0..largest. */
    static int valueToData (float value, int largest) noexcept;

    /** The "Channel" last set on any MIDI output (new outputs start on it). */
    static std::atomic<int>& lastUsedChannel();

    /** The controller numbers new MIDI outputs choose from, in order of preference. */
    static const std::vector<int>& preferredControllerNumbers();

    /** Fills the output factory's row for "MIDIOUTPUT". */
    static void registerKind();

private:
    void updateOutputIndex();

    MidiOutputManager* const manager;
    std::atomic<int> outputIndex { MidiOutputManager::virtualOutputIndex };
    std::atomic<int> messageType { controlChange };
    std::atomic<int> channel { 1 };
    std::atomic<int> midiNumber { 60 };
    std::atomic<int> noteLengthMs { 1000 };

    JUCE_DECLARE_NON_COPYABLE (MidiOutputDevice)
};
