#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace vorlet
{

/** One MIDI port the system offers: its display name and the identifier to open it by. */
struct MidiPortInfo
{
    juce::String name;
    juce::String identifier;

    bool operator== (const MidiPortInfo& other) const noexcept
    {
        return name == other.name && identifier == other.identifier;
    }
};

class MidiInputPort;

/** Receives the messages of an open MIDI input, on the MIDI layer's own thread. */
class MidiInputListener
{
public:
    virtual ~MidiInputListener() = default;

    /** `source` is the port the message arrived on; compare it with the port you opened. */
    virtual void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& message) = 0;
};

/** An open MIDI input (a source of the system, or our own virtual destination).

    Nothing arrives before start(). Once stop() has returned no callback of this port
    runs any more, so the port may then be destroyed; destroying it stops it first.
*/
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    virtual void start() = 0;
    virtual void stop() = 0;

    virtual juce::String getName() const = 0;
    virtual juce::String getIdentifier() const = 0;
};

/** An open MIDI output (a destination of the system, or our own virtual source).

    sendBlockOfMessages() only queues: the messages leave from the port's own
    background thread, each at millisecondCounterToStartAt + its position scaled by
    1000 / samplesPerSecondForBuffer (times on the juce::Time::getMillisecondCounter
    scale). The background thread must be running for them to leave; stopping it
    drops what is still queued.
*/
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    virtual juce::String getName() const = 0;
    virtual juce::String getIdentifier() const = 0;

    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    virtual void sendBlockOfMessages (const juce::MidiBuffer& buffer,
                                      double millisecondCounterToStartAt,
                                      double samplesPerSecondForBuffer) = 0;

    virtual void startBackgroundThread() = 0;
    /** Stops the background thread (waiting up to 5 s) and drops the queued messages. */
    virtual void stopBackgroundThread() = 0;
};

/** The MIDI system of the machine: lists, opens and creates ports.

    One backend is current for the whole process. By default it is the system's
    MIDI (ALSA through JUCE) when the machine has an ALSA sequencer; without one
    (no /dev/snd/seq) the program says so once on standard output and runs on
    without MIDI: the current backend then lists nothing and opens nothing.
    Tests make an InMemoryMidiBackend current instead.

    Every call may be made from any thread.
*/
class MidiBackend
{
public:
    virtual ~MidiBackend() = default;

    /** False for the stand-in that is used when the machine has no MIDI. */
    virtual bool isAvailable() const { return true; }

    /** Sources the program can read from, in the system's order. */
    virtual juce::Array<MidiPortInfo> getAvailableInputs() = 0;
    /** Destinations the program can send to, in the system's order. */
    virtual juce::Array<MidiPortInfo> getAvailableOutputs() = 0;

    /** Opens a source; null when it does not exist (any more) or cannot be opened.
        The listener must outlive the port. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                      MidiInputListener* listener) = 0;
    /** Opens a destination; null when it does not exist (any more) or cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    /** Creates our own virtual source that other programs can read (null when refused). */
    virtual std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String& name) = 0;
    /** Creates our own virtual destination that other programs can send to (null when refused). */
    virtual std::unique_ptr<MidiInputPort> createVirtualInput (const juce::String& name,
                                                               MidiInputListener* listener) = 0;

    //==============================================================================
    /** The process-wide backend (never null). */
    static std::shared_ptr<MidiBackend> current();

    /** Makes `backend` current for the whole process; null goes back to the default. */
    static void setCurrent (std::shared_ptr<MidiBackend> backend);

    /** The backend the machine offers: the system's MIDI when `sequencerDevice`
        exists, otherwise the stand-in without MIDI (and the one-time notice). */
    static std::shared_ptr<MidiBackend> createDefault (const juce::File& sequencerDevice
                                                       = juce::File ("/dev/snd/seq"));

    /** The text printed (once per process) when the machine has no MIDI. */
    static juce::String noMidiNotice();

    /** Lets the next createDefault() without MIDI print the notice again. */
    static void resetNoticeForTesting();
};

/** The system's MIDI through JUCE (ALSA on Linux). */
class JuceMidiBackend : public MidiBackend
{
public:
    juce::Array<MidiPortInfo> getAvailableInputs() override;
    juce::Array<MidiPortInfo> getAvailableOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, MidiInputListener*) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override;
    std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String&) override;
    std::unique_ptr<MidiInputPort> createVirtualInput (const juce::String&, MidiInputListener*) override;
};

/** No MIDI on this machine: lists nothing, opens and creates nothing. */
class NoMidiBackend : public MidiBackend
{
public:
    bool isAvailable() const override { return false; }
    juce::Array<MidiPortInfo> getAvailableInputs() override { return {}; }
    juce::Array<MidiPortInfo> getAvailableOutputs() override { return {}; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, MidiInputListener*) override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return {}; }
    std::unique_ptr<MidiOutputPort> createVirtualOutput (const juce::String&) override { return {}; }
    std::unique_ptr<MidiInputPort> createVirtualInput (const juce::String&, MidiInputListener*) override { return {}; }
};

} // namespace vorlet
