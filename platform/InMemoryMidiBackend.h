#pragma once

#include "platform/MidiBackend.h"

#include <memory>
#include <vector>

namespace vorlet
{

/** A MIDI system that lives in the process, for tests and for running without hardware.

    It holds endpoints, each with a name and an identifier of its own:
    - sources, listed by getAvailableInputs(): added with addInput(), or our own virtual
      source made by createVirtualOutput();
    - destinations, listed by getAvailableOutputs(): added with addOutput(), or our own
      virtual destination made by createVirtualInput().
    Endpoints can be added and removed at any time (a port being plugged in or out). An
    endpoint that comes back gets a new identifier; ports opened on the old one stay dead.

    Whatever reaches an endpoint (injected by a test, or sent by the program through an
    output port) is recorded there with its time, and is handed to the listeners of the
    input ports open on it from the backend's own delivery thread, in order of arrival.
    Output ports deliver timed blocks from a scheduler thread of their own.
*/
class InMemoryMidiBackend : public MidiBackend
{
public:
    InMemoryMidiBackend();
    ~InMemoryMidiBackend() override;

    /** One message as it reached an endpoint. */
    struct RecordedMessage
    {
        double timeMs = 0;          // when it arrived (juce::Time::getMillisecondCounterHiRes)
        double dueMs = 0;           // when it was meant to arrive (the same for an immediate send)
        juce::String endpointName;
        juce::String endpointIdentifier;
        juce::MidiMessage message;

        std::vector<juce::uint8> bytes() const;
    };

    //==============================================================================
    /** Plugs in a source; returns its identifier. */
    juce::String addInput (const juce::String& name);
    /** Plugs in a destination; returns its identifier. */
    juce::String addOutput (const juce::String& name);

    /** Unplugs an endpoint, given its identifier or its name (then every endpoint of that name). */
    void remove (const juce::String& identifierOrName);

    /** Opening a port of this name fails (as a MIDI layer error would) while set. */
    void setOpenRefused (const juce::String& name, bool refused);
    /** Creating virtual ports fails while set. */
    void setVirtualPortsRefused (bool refused);

    /** Sends `message` into an endpoint as another program or a device would: given its
        identifier, or its name (then every present endpoint of that name). Returns false
        when no such endpoint is present. Delivery happens on the backend's thread. */
    bool inject (const juce::String& identifierOrName, const juce::MidiMessage& message);

    /** Waits until every message that reached an endpoint so far was handed to its listeners. */
    bool waitUntilDelivered (int timeoutMs = 5000);

    /** What reached the endpoints of this name (or identifier) so far, in order of arrival. */
    std::vector<RecordedMessage> getRecorded (const juce::String& identifierOrName) const;
    void clearRecorded();

    /** Waits until at least `count` messages were recorded for the name (or identifier). */
    bool waitForRecorded (const juce::String& identifierOrName, size_t count, int timeoutMs = 5000) const;

    /** Number of input ports open (and not yet destroyed) on endpoints of this name. */
    int getNumOpenInputs (const juce::String& identifierOrName) const;

    //==============================================================================
    juce::Array<MidiPortInfo> getAvailableInputs() override;
    juce::Array<MidiPortInfo> getAvailableOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, MidiInputListener*) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override;
    std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String&) override;
    std::unique_ptr<MidiInputPort> createVirtualInput (const juce::String&, MidiInputListener*) override;

    struct Hub;

private:
    std::shared_ptr<Hub> hub;
};

} // namespace vorlet
