#pragma once

#include "platform/MidiBackend.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** One MIDI destination of the computer, known by its name.

    It is opened on the message thread when first asked for, and opened again whenever
    the manager's poll finds its name among the destinations while it is not active
    (after an unplug, or when the destination was missing or failed to open before).

    Threads: opening and replacing the output on the message thread; sends take the
    output on the device-manager thread (a send that took it keeps it alive until it has
    queued its messages); the active flag is read and set from both.
*/
class MidiOutputReference : public std::enable_shared_from_this<MidiOutputReference>
{
public:
    explicit MidiOutputReference (const juce::String& destinationName);
    ~MidiOutputReference();

    const juce::String& getName() const noexcept    { return name; }

    /** True while the opened destination is present. */
    bool isActive() const noexcept                  { return active.load(); }

    /** Stores the flag; when it changed, the manager sends a change message (posted to
        the message thread). Any thread. */
    void setActiveState (bool shouldBeActive);

    /** The open output, null when there is none. Any thread. */
    std::shared_ptr<vorlet::MidiOutputPort> getOutput() const;
    bool hasOutput() const                          { return getOutput() != nullptr; }

    /** Asks for handleAsyncUpdate() on the message thread; several requests before it
        runs make one update. Any thread. */
    void triggerAsyncUpdate();

    /** Message thread: opens the first destination of this name (replacing the previous
        output); without one the reference becomes inactive and loses its output. */
    void handleAsyncUpdate();

private:
    void replaceOutput (std::shared_ptr<vorlet::MidiOutputPort> newOutput);

    const juce::String name;
    std::atomic<bool> active { false };
    std::atomic<bool> updatePending { false };

    mutable std::mutex outputLock;
    std::shared_ptr<vorlet::MidiOutputPort> output;   // replaced on the message thread only

    JUCE_DECLARE_NON_COPYABLE (MidiOutputReference)
};

//==============================================================================
/** The MIDI destinations that MIDI outputs, chords and note instruments send to.

    Destinations are addressed by an output index: virtualOutputIndex is the program's
    own virtual source "Vorlet"; an index from 0 is a position in the list of
    references, which grows by one for each new destination name and never shrinks
    while the program runs. The index of a name never changes.

    Every 500 ms (message thread) the manager compares the references with the
    destinations present, on the device-manager thread: references whose destination
    went away become inactive, and references whose name is present again (or for the
    first time) but that are not active are opened again on the message thread.

    Sends only queue: the messages leave from each output's own background thread.

    Threads: getOutputIndex() and the sends may be called from any thread (the message
    thread and the device-manager thread use them); the poll, the opening and the change
    messages belong to the message thread. Created on first use, deleted at shutdown on
    the message thread before the device manager, once the device-manager thread sends
    no more.
*/
class MidiOutputManager : public juce::ChangeBroadcaster,
                          private juce::Timer
{
public:
    static constexpr int virtualOutputIndex = -100;
    static constexpr int pollIntervalMs = 500;

    /** The name of the program's own virtual source. */
    static const juce::String& virtualOutputName();

    /** The process-wide manager, created (and its poll started) on first use. A nested
        call made while it is being constructed returns null. */
    static MidiOutputManager* getInstance();
    static MidiOutputManager* getInstanceWithoutCreating() noexcept;

    /** Deletes the manager (shutdown, message thread): its references, then the virtual source. */
    static void deleteInstance();

    ~MidiOutputManager() override;

    //==============================================================================
    /** Hands over the program's own virtual source (null when the system refused it);
        a previous one is stopped and deleted, the new one's sending thread started. */
    void setVirtualOutput (std::unique_ptr<vorlet::MidiOutputPort> newVirtualOutput);
    bool hasVirtualOutput() const;

    /** Creates the virtual source "Vorlet" through the current MIDI layer and hands it
        over. Returns false when the system refused it (messages for "Vorlet" are then
        dropped). */
    bool createVirtualOutput();

    //==============================================================================
    /** The output index of a destination name: virtualOutputIndex for "Vorlet", the
        index the name already has, or else the next index for a new reference, which is
        listed at once and opened on the message thread. */
    int getOutputIndex (const juce::String& destinationName);

    /** Sends one message now. Dropped for a reference that is not active, an index not in
        the list, or a missing virtual source. */
    void sendMessage (int outputIndex, const juce::MidiMessage& message);

    /** A note on now and its note off (velocity 0) after `lengthMs`, as one timed block.
        Channel limited to 1..16, note number taken modulo 128, velocity limited to
        0..127, a negative length taken as 0. */
    void sendNoteWithLength (int outputIndex, int channel, int noteNumber, int velocity, int lengthMs);

    /** Sends a timed block whose positions are milliseconds from now (routing and
        dropping as for sendMessage). */
    void sendBlock (int outputIndex, const juce::MidiBuffer& buffer);

    //==============================================================================
    int getNumReferences() const;
    std::shared_ptr<MidiOutputReference> getReference (int outputIndex) const;

    /** The poll's first half (message thread): takes the destinations present and
        queues the comparison on the device-manager thread (nothing when it is not running). */
    void pollDestinations();

    /** The poll's comparison (device-manager thread) for the references given, against
        the destinations that were present. */
    static void refreshMidiOutputDevices (const std::vector<std::shared_ptr<MidiOutputReference>>& refs,
                                          const juce::Array<vorlet::MidiPortInfo>& available);

    //==============================================================================
    /** The low four bits of a status byte for a channel: channel - 1, limited to 0..15. */
    static int channelNibble (int channel) noexcept;

    /** A note or controller number as a data byte: the number modulo 128 (never negative). */
    static int dataByte (int number) noexcept;

private:
    MidiOutputManager();

    void timerCallback() override;
    std::shared_ptr<vorlet::MidiOutputPort> findTarget (int outputIndex) const;

    mutable std::mutex lock;   // references, names and the virtual source; held briefly
    std::vector<std::shared_ptr<MidiOutputReference>> references;
    std::map<juce::String, int> indexByName;
    std::shared_ptr<vorlet::MidiOutputPort> virtualOutput;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputManager)
};

//==============================================================================
/** The notes of one chord and how to send them (used by the chord machine).

    Notes are kept sorted ascending without duplicates. The notes change on the message
    thread and are read by senders on the device-manager thread; the other values are
    single atomics.
*/
class MidiChord
{
public:
    /** How long after its note on each note of a played chord is ended. */
    static constexpr int noteLengthMs = 1500;

    explicit MidiChord (MidiOutputManager* manager = MidiOutputManager::getInstance());

    /** Adds a note number unless it is already there; keeps the notes ascending. */
    void addNote (int noteNumber);

    /** Removes every entry of that note number; the rest stays ascending. */
    void removeNote (int noteNumber);

    std::vector<int> getNotes() const;

    /** One timed block: the i-th note (ascending, from 0) on at i × strum interval with
        the chord's velocity, off (velocity 0) 1500 ms after its note on. */
    void play();

    /** A note off (velocity 0) now for every note, one message each. */
    void stop();

    void setVelocity (int v) noexcept          { velocity = v; }
    void setChannel (int c) noexcept           { channel = c; }
    void setStrumInterval (int ms) noexcept    { strumIntervalMs = ms; }
    void setOutputIndex (int index) noexcept   { outputIndex = index; }

    int getVelocity() const noexcept           { return velocity.load(); }
    int getChannel() const noexcept            { return channel.load(); }
    int getStrumInterval() const noexcept      { return strumIntervalMs.load(); }
    int getOutputIndex() const noexcept        { return outputIndex.load(); }

private:
    MidiOutputManager* const manager;
    std::atomic<int> velocity { 100 };
    std::atomic<int> channel { 1 };
    std::atomic<int> strumIntervalMs { 0 };
    std::atomic<int> outputIndex { MidiOutputManager::virtualOutputIndex };

    mutable std::mutex notesLock;
    std::vector<int> notes;

    JUCE_DECLARE_NON_COPYABLE (MidiChord)
};
