/*
 * Stands recorders in for real output devices. While a RecordingOutputKind lives, the factory's
 * builder for its node type makes a RecordingOutputDevice and notes it in the kind's list. Each
 * recorder stores the values it is sent together with the sending thread, and tests read copies
 * taken under its mutex.
 */
#include "support/OutputTestSupport.h"

namespace vorlet::test
{

std::atomic<int> RecordingOutputDevice::numDestroyed { 0 };

RecordingOutputDevice::RecordingOutputDevice (const juce::Identifier& nodeType, const juce::NamedValueSet& defaults)
    : PropertyOwner (nodeType), OutputDevice (nodeType)
{
    for (auto& p : defaults)
        registerProperty (p.name, p.value);
}

void RecordingOutputDevice::sendValueToOutput (float value)
{
    {
        std::lock_guard<std::mutex> l (lock);
        sent.push_back ({ value, std::this_thread::get_id() });
    }

    // Called after the lock is released: the mutex is not recursive, so a callback that reads
    // getValues() would otherwise deadlock.
    if (onValue)
        onValue (value);
}

std::vector<float> RecordingOutputDevice::getValues() const
{
    std::lock_guard<std::mutex> l (lock);
    std::vector<float> values;
    for (auto& s : sent)
        values.push_back (s.value);
    return values;
}

std::vector<RecordingOutputDevice::Sent> RecordingOutputDevice::getSent() const
{
    std::lock_guard<std::mutex> l (lock);
    return sent;
}

int RecordingOutputDevice::getNumValues() const
{
    std::lock_guard<std::mutex> l (lock);
    return (int) sent.size();
}

void RecordingOutputDevice::clear()
{
    std::lock_guard<std::mutex> l (lock);
    sent.clear();
}

//==============================================================================
RecordingOutputKind::RecordingOutputKind (const juce::Identifier& nodeType, const juce::NamedValueSet& defaults)
    : type (nodeType)
{
    OutputDeviceFactory::registerKind (type, [this, defaults] (const juce::ValueTree&) -> std::shared_ptr<OutputDevice>
    {
        auto device = std::make_shared<RecordingOutputDevice> (type, defaults);
        std::lock_guard<std::mutex> l (lock);
        // Kept as a weak_ptr, so the list never prolongs a recorder's life.
        devices.push_back (device);
        return device;
    });
}

RecordingOutputKind::~RecordingOutputKind()
{
    // The builder captured this, so it must not outlive the kind.
    OutputDeviceFactory::registerKind (type, nullptr);
}

std::vector<std::shared_ptr<RecordingOutputDevice>> RecordingOutputKind::built() const
{
    std::lock_guard<std::mutex> l (lock);
    std::vector<std::shared_ptr<RecordingOutputDevice>> alive;
    for (auto& w : devices)
        if (auto d = w.lock())
            alive.push_back (d);
    return alive;
}

std::shared_ptr<RecordingOutputDevice> RecordingOutputKind::latest() const
{
    std::lock_guard<std::mutex> l (lock);
    // Looks at the last entry alone: once that device is released the result is null, even if an
    // earlier one still lives.
    return devices.empty() ? nullptr : devices.back().lock();
}

int RecordingOutputKind::getNumBuilt() const
{
    std::lock_guard<std::mutex> l (lock);
    // Released devices still count: after three builds and one release this gives 3, while built()
    // returns two.
    return (int) devices.size();
}

juce::NamedValueSet midiOutputDefaults()
{
    juce::NamedValueSet d;
    d.set ("MidiOutputPort", "Vorlet");
    d.set ("MessageType", 3);
    d.set ("Channel", 1);
    d.set ("MIDINumber", 60);
    d.set ("NoteLength", 1000);
    return d;
}

} // namespace vorlet::test
