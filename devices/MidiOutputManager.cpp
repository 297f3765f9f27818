/*
 * Queues MIDI messages for destinations that may come and go while the program runs. A destination
 * name becomes an index into a growing list, and the entry at that index opens its port later on
 * the message thread. The timer's poll lists the ports present and has the device-manager thread
 * compare them with the entries; an entry that needs its port then asks for it on the message
 * thread. Single messages, timed notes and chords end in sendBlock(), which drops the block when
 * it finds no target. Ports are shared pointers, swapped under short locks and stopped outside
 * them.
 */
#include "devices/MidiOutputManager.h"

#include "devices/DeviceManager.h"

#include <algorithm>
#include <limits>

namespace
{
    // Recursive, so that a nested getInstance() on the constructing thread reaches the
    // creatingInstance test instead of deadlocking.
    std::recursive_mutex singletonLock;
    std::atomic<MidiOutputManager*> instance { nullptr };
    bool creatingInstance = false;   // guarded by singletonLock

    /** Posts the manager's change message; the manager is looked up again on the
        message thread, so a reference never needs to know whether it still exists. */
    void postChangeMessage()
    {
        juce::MessageManager::callAsync ([]
        {
            if (auto* m = MidiOutputManager::getInstanceWithoutCreating())
                m->sendSynchronousChangeMessage();
        });
    }
}

//==============================================================================
MidiOutputReference::MidiOutputReference (const juce::String& destinationName)
    : name (destinationName)
{
}

MidiOutputReference::~MidiOutputReference()
{
    std::shared_ptr<vorlet::MidiOutputPort> old;
    {
        const std::lock_guard<std::mutex> sl (outputLock);
        old = std::move (output);
    }

    if (old != nullptr)
        old->stopBackgroundThread();
}

void MidiOutputReference::setActiveState (bool shouldBeActive)
{
    // exchange() returns the previous state, so when two threads set the same new value only one
    // of them posts a message.
    if (active.exchange (shouldBeActive) != shouldBeActive)
        postChangeMessage();
}

std::shared_ptr<vorlet::MidiOutputPort> MidiOutputReference::getOutput() const
{
    const std::lock_guard<std::mutex> sl (outputLock);
    return output;
}

void MidiOutputReference::replaceOutput (std::shared_ptr<vorlet::MidiOutputPort> newOutput)
{
    std::shared_ptr<vorlet::MidiOutputPort> old;
    {
        const std::lock_guard<std::mutex> sl (outputLock);
        old = std::exchange (output, std::move (newOutput));
    }

    // A send that took the old output before the swap still queues into it; what it
    // queued is dropped with the output, as with an unplugged destination.
    if (old != nullptr)
        old->stopBackgroundThread();
}

void MidiOutputReference::triggerAsyncUpdate()
{
    if (updatePending.exchange (true))
        return;

    // The posted callback does not keep the reference alive and does nothing once it is gone. This
    // needs an object owned by a shared_ptr, as getOutputIndex() creates it; otherwise the weak
    // pointer is empty and the update never runs.
    std::weak_ptr<MidiOutputReference> weak = weak_from_this();

    // callAsync() returns false when the message could not be posted. Clearing the flag then lets
    // a later request try again; left set, it would block them all.
    if (! juce::MessageManager::callAsync ([weak]
        {
            if (auto self = weak.lock())
                self->handleAsyncUpdate();
        }))
        updatePending = false;
}

void MidiOutputReference::handleAsyncUpdate()
{
    // Cleared before the work, so a request that arrives during the update posts another one
    // instead of being lost.
    updatePending = false;

    auto backend = vorlet::MidiBackend::current();

    for (auto& destination : backend->getAvailableOutputs())
    {
        if (destination.name != name)
            continue;

        std::shared_ptr<vorlet::MidiOutputPort> opened (backend->openOutput (destination.identifier));

        if (opened != nullptr)
        {
            // The thread is started before the output is published, so a sender cannot pick up a
            // port that is not yet running. The active flag comes last because findTarget() hands
            // out the output only while it is set.
            opened->startBackgroundThread();
            replaceOutput (std::move (opened));
            setActiveState (true);
        }
        else
        {
            // Present but refused: no output; the next poll tries again.
            replaceOutput (nullptr);
        }

        return;
    }

    // The flag goes first, so new sends are already turned away when the output is removed.
    setActiveState (false);
    replaceOutput (nullptr);
}

//==============================================================================
const juce::String& MidiOutputManager::virtualOutputName()
{
    static const juce::String n ("Vorlet");
    return n;
}

MidiOutputManager* MidiOutputManager::getInstance()
{
    if (auto* m = instance.load())
        return m;

    const std::lock_guard<std::recursive_mutex> sl (singletonLock);

    // Checked again under the lock: another thread may have created the manager while this one
    // waited.
    if (auto* m = instance.load())
        return m;

    if (creatingInstance)
        return nullptr;   // called again while the instance is being constructed

    creatingInstance = true;
    auto* m = new MidiOutputManager();
    // Published only after the constructor has finished, so the lookup without the lock cannot
    // return a half-built manager.
    instance = m;
    creatingInstance = false;
    return m;
}

MidiOutputManager* MidiOutputManager::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

void MidiOutputManager::deleteInstance()
{
    const std::lock_guard<std::recursive_mutex> sl (singletonLock);
    // The pointer is cleared before the deletion, so a change message or lookup that comes later
    // finds null rather than a dying object. Deleting null is harmless when no manager was
    // created.
    auto* m = instance.exchange (nullptr);
    delete m;
}

MidiOutputManager::MidiOutputManager()
{
    startTimer (pollIntervalMs);
}

MidiOutputManager::~MidiOutputManager()
{
    // Stopped first, so no poll starts while the lists are being taken apart.
    stopTimer();

    std::vector<std::shared_ptr<MidiOutputReference>> refs;
    std::shared_ptr<vorlet::MidiOutputPort> ownSource;
    {
        const std::lock_guard<std::mutex> sl (lock);
        refs.swap (references);
        indexByName.clear();
        ownSource = std::move (virtualOutput);
    }

    // Done after the lock is released, because a reference's destructor stops its output's thread.
    // A reference still held by a queued poll job lives on until that job is gone.
    refs.clear();

    if (ownSource != nullptr)
        ownSource->stopBackgroundThread();
}

//==============================================================================
void MidiOutputManager::setVirtualOutput (std::unique_ptr<vorlet::MidiOutputPort> newVirtualOutput)
{
    std::shared_ptr<vorlet::MidiOutputPort> fresh (std::move (newVirtualOutput));

    if (fresh != nullptr)
        fresh->startBackgroundThread();

    std::shared_ptr<vorlet::MidiOutputPort> old;
    {
        const std::lock_guard<std::mutex> sl (lock);
        // The swap is all that happens under the lock. A sender that already took the old port
        // from findTarget() shares its ownership, so the port is deleted only when the last holder
        // lets go.
        old = std::exchange (virtualOutput, std::move (fresh));
    }

    if (old != nullptr)
        old->stopBackgroundThread();
}

bool MidiOutputManager::hasVirtualOutput() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return virtualOutput != nullptr;
}

bool MidiOutputManager::createVirtualOutput()
{
    auto port = vorlet::MidiBackend::current()->createVirtualOutput (virtualOutputName());
    // Noted before the move empties `port`. A null port is handed over as well, which removes any
    // earlier virtual source.
    const bool created = port != nullptr;
    setVirtualOutput (std::move (port));
    return created;
}

//==============================================================================
int MidiOutputManager::getOutputIndex (const juce::String& destinationName)
{
    if (destinationName == virtualOutputName())
        return virtualOutputIndex;

    std::shared_ptr<MidiOutputReference> created;
    int index;
    {
        // The reference is listed before the index is handed out, so an index always
        // names the position its reference has, whatever the device-manager thread does.
        const std::lock_guard<std::mutex> sl (lock);
        auto found = indexByName.find (destinationName);

        if (found != indexByName.end())
            return found->second;

        // The list's size before the insertion is the new position: with two references listed,
        // the next name gets index 2.
        index = (int) references.size();
        created = std::make_shared<MidiOutputReference> (destinationName);
        references.push_back (created);
        indexByName[destinationName] = index;
    }

    // Only the call that created the reference gets here, and the lock is already released. Until
    // the port is open the index is valid, but its messages are dropped.
    created->triggerAsyncUpdate();
    return index;
}

int MidiOutputManager::getNumReferences() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) references.size();
}

std::shared_ptr<MidiOutputReference> MidiOutputManager::getReference (int outputIndex) const
{
    const std::lock_guard<std::mutex> sl (lock);
    return juce::isPositiveAndBelow (outputIndex, (int) references.size()) ? references[(size_t) outputIndex]
                                                                           : nullptr;
}

std::shared_ptr<vorlet::MidiOutputPort> MidiOutputManager::findTarget (int outputIndex) const
{
    std::shared_ptr<MidiOutputReference> ref;
    {
        const std::lock_guard<std::mutex> sl (lock);

        // Tested before the range check, which would reject this negative index.
        if (outputIndex == virtualOutputIndex)
            return virtualOutput;

        if (! juce::isPositiveAndBelow (outputIndex, (int) references.size()))
            return nullptr;

        ref = references[(size_t) outputIndex];
    }

    // The manager's lock is released by now, so it is not held while the reference takes its own
    // lock for the output.
    return ref->isActive() ? ref->getOutput() : nullptr;
}

//==============================================================================
void MidiOutputManager::sendBlock (int outputIndex, const juce::MidiBuffer& buffer)
{
    if (buffer.isEmpty())
        return;

    // A rate of 1000 positions per second makes each buffer position one millisecond: an event at
    // 250 is due 250 ms after the current counter. `target` keeps the port alive during the call.
    if (auto target = findTarget (outputIndex))
        target->sendBlockOfMessages (buffer, juce::Time::getMillisecondCounter(), 1000.0);
}

void MidiOutputManager::sendMessage (int outputIndex, const juce::MidiMessage& message)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (message, 0);
    sendBlock (outputIndex, buffer);
}

void MidiOutputManager::sendNoteWithLength (int outputIndex, int channel, int noteNumber,
                                            int velocity, int lengthMs)
{
    // Both events go into one buffer, so the note off is queued together with its note on and
    // needs no timer here.
    const int nibble = channelNibble (channel);
    const int note = dataByte (noteNumber);

    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage (0x90 | nibble, note, juce::jlimit (0, 127, velocity)), 0);
    // A negative length would end the note before it starts (a note left hanging).
    buffer.addEvent (juce::MidiMessage (0x80 | nibble, note, 0), std::max (0, lengthMs));
    sendBlock (outputIndex, buffer);
}

// Channel 1 gives 0 and 16 gives 15; 0 or less counts as channel 1, 17 or more as channel 16.
int MidiOutputManager::channelNibble (int channel) noexcept
{
    // Limited before the offset: channel - 1 would overflow for the lowest int.
    return juce::jlimit (1, 16, channel) - 1;
}

int MidiOutputManager::dataByte (int number) noexcept
{
    // In C++ the remainder keeps the sign of the number, hence the added 128: -1 gives -1, then
    // 127, while 60 gives 188 and comes back to 60.
    return ((number % 128) + 128) % 128;
}

//==============================================================================
void MidiOutputManager::timerCallback()
{
    pollDestinations();
}

void MidiOutputManager::pollDestinations()
{
    auto* dm = DeviceManager::getInstanceWithoutCreating();

    if (dm == nullptr || ! dm->isRunning())
        return;

    // The ports are listed here on the message thread, and the job below only receives the
    // finished list.
    auto available = vorlet::MidiBackend::current()->getAvailableOutputs();

    std::vector<std::shared_ptr<MidiOutputReference>> refs;
    {
        const std::lock_guard<std::mutex> sl (lock);
        // Copying the shared pointers keeps the lock short and the references alive for the job. A
        // name added after this copy waits for the next poll.
        refs = references;
    }

    if (refs.empty())
        return;

    // The job holds the references themselves, so it never touches the manager.
    dm->callOnDeviceThread ([refs = std::move (refs), available = std::move (available)]
                            { refreshMidiOutputDevices (refs, available); });
}

void MidiOutputManager::refreshMidiOutputDevices (const std::vector<std::shared_ptr<MidiOutputReference>>& refs,
                                                  const juce::Array<vorlet::MidiPortInfo>& available)
{
    for (auto& ref : refs)
    {
        const bool present = std::any_of (available.begin(), available.end(),
                                          [&ref] (const vorlet::MidiPortInfo& d) { return d.name == ref->getName(); });

        if (! present)
        {
            // Only the flag changes here; the old output stays in place, unused by findTarget(),
            // until an update on the message thread replaces it.
            ref->setActiveState (false);
            continue;
        }

        // Present but not active: never opened, failed to open, or back after an unplug.
        if (! ref->isActive() || ! ref->hasOutput())
        {
            // The flag may still be set when a reopening was refused and left no output. A
            // reference that is active and has its output is not touched, so a working port is not
            // reopened at every poll.
            ref->setActiveState (false);
            ref->triggerAsyncUpdate();
        }
    }
}

//==============================================================================
MidiChord::MidiChord (MidiOutputManager* m)
    : manager (m)
{
}

void MidiChord::addNote (int noteNumber)
{
    const std::lock_guard<std::mutex> sl (notesLock);

    // Numbers are compared as given, before dataByte() reduces them: 60 and 188 are two entries,
    // although both are sent as note 60.
    if (std::find (notes.begin(), notes.end(), noteNumber) == notes.end())
    {
        notes.push_back (noteNumber);
        std::sort (notes.begin(), notes.end());
    }
}

void MidiChord::removeNote (int noteNumber)
{
    const std::lock_guard<std::mutex> sl (notesLock);
    notes.erase (std::remove (notes.begin(), notes.end(), noteNumber), notes.end());
}

std::vector<int> MidiChord::getNotes() const
{
    const std::lock_guard<std::mutex> sl (notesLock);
    return notes;
}

// With notes 60, 64 and 67 and a strum interval of 50, the note ons fall at 0, 50 and 100 ms and
// the note offs at 1500, 1550 and 1600 ms. Channel, velocity and interval are read once before the
// loop, so the whole chord uses the same values.
void MidiChord::play()
{
    if (manager == nullptr)
        return;

    const int nibble = MidiOutputManager::channelNibble (channel.load());
    const int vel = juce::jlimit (0, 127, velocity.load());
    // A negative interval counts as 0; it would otherwise give the later notes negative positions.
    const juce::int64 strum = std::max (0, strumIntervalMs.load());
    // Buffer positions are ints, so times are worked out in 64 bits and capped here before the
    // conversion.
    constexpr juce::int64 latest = std::numeric_limits<int>::max();

    juce::MidiBuffer buffer;
    {
        const std::lock_guard<std::mutex> sl (notesLock);

        for (size_t i = 0; i < notes.size(); ++i)
        {
            const int note = MidiOutputManager::dataByte (notes[i]);
            // In 64 bits: a long strum over many notes would overflow an int.
            const juce::int64 onAt = std::min (latest, (juce::int64) i * strum);
            buffer.addEvent (juce::MidiMessage (0x90 | nibble, note, vel), (int) onAt);
            buffer.addEvent (juce::MidiMessage (0x80 | nibble, note, 0), (int) std::min (latest, onAt + noteLengthMs));
        }
    }

    // Sent after notesLock is released, so queuing does not hold up edits of the chord. Without
    // notes the buffer is empty and sendBlock() returns at once.
    manager->sendBlock (outputIndex.load(), buffer);
}

void MidiChord::stop()
{
    if (manager == nullptr)
        return;

    const int nibble = MidiOutputManager::channelNibble (channel.load());
    const int index = outputIndex.load();

    // getNotes() returns a copy, so the lock is not held while the messages are sent, and a note
    // added or removed meanwhile does not disturb the loop.
    for (int note : getNotes())
        manager->sendMessage (index, juce::MidiMessage (0x80 | nibble, MidiOutputManager::dataByte (note), 0));
}
