#include "devices/MidiInterface.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceTileMakers.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace
{
    std::vector<juce::Identifier> makeTable (const char* word)
    {
        std::vector<juce::Identifier> ids;
        ids.reserve ((size_t) (MidiInterface::numChannels * MidiInterface::numNumbers));

        for (int c = 1; c <= MidiInterface::numChannels; ++c)
            for (int n = 0; n < MidiInterface::numNumbers; ++n)
                ids.emplace_back ("CHANNEL_" + juce::String (c) + "_" + word + "_" + juce::String (n));

        return ids;
    }
}

const std::vector<juce::Identifier>& MidiInterface::noteIds()
{
    static const auto ids = makeTable ("NOTE");
    return ids;
}

const std::vector<juce::Identifier>& MidiInterface::controllerIds()
{
    static const auto ids = makeTable ("CC");
    return ids;
}

const std::vector<juce::Identifier>& MidiInterface::programIds()
{
    static const auto ids = makeTable ("PC");
    return ids;
}

const std::vector<juce::Identifier>& MidiInterface::pitchBendIds()
{
    static const auto ids = []
    {
        std::vector<juce::Identifier> t;

        for (int c = 1; c <= numChannels; ++c)
            t.emplace_back ("MIDI_PITCH_BEND_" + juce::String (c));

        return t;
    }();

    return ids;
}

void MidiInterface::createIdentifierTables()
{
    noteIds();
    controllerIds();
    programIds();
    pitchBendIds();
}

void MidiInterface::registerDeviceKind()
{
    createIdentifierTables();
    DeviceFactory::registerDeviceClass<MidiInterface> (DeviceTypes::midiInterface);
}

//==============================================================================
/** The 500 ms check, kept apart from the device so that it always lives and dies on the
    message thread, even when the device's last owner lets go of it on another thread. */
struct MidiInterface::Follower : public juce::Timer
{
    explicit Follower (MidiInterface& d) : owner (&d) {}

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> sl (lock);

        if (owner != nullptr)
            owner->timerCallback();
    }

    /** Called by the device as it goes: waits for a running check, and no check follows. */
    void detach()
    {
        const std::lock_guard<std::mutex> sl (lock);
        owner = nullptr;
    }

    std::mutex lock;
    MidiInterface* owner;
};

//==============================================================================
MidiInterface::MidiInterface (const juce::ValueTree& deviceTree)
    : Device (DeviceTypes::midiInterface, "MIDI Device")
{
    registerProperty (midiDeviceNameId, juce::String());
    createIdentifierTables();

    auto addSets = [this] (const char* setWord, const char* inputWord,
                           const std::vector<juce::Identifier>& ids, int kind)
    {
        for (int c = 1; c <= numChannels; ++c)
        {
            const int setIndex = inputSetNames.size();
            inputSetNames.add (juce::String (setWord) + " Ch " + juce::String (c));

            for (int n = 0; n < numNumbers; ++n)
                addInput (ids[(size_t) ((c - 1) * numNumbers + n)],
                          "Ch " + juce::String (c) + " " + inputWord + " " + juce::String (n),
                          kind, setIndex);
        }
    };

    addSets ("Notes", "Note", noteIds(), InputKind::qualifier);
    addSets ("Controller", "CC", controllerIds(), InputKind::movement);
    addSets ("Program", "Program", programIds(), InputKind::event);

    const int pitchBendSet = inputSetNames.size();
    inputSetNames.add ("Pitch Bend");

    for (int c = 1; c <= numChannels; ++c)
        addInput (pitchBendIds()[(size_t) (c - 1)], "Pitch Bend Ch " + juce::String (c),
                  InputKind::movement, pitchBendSet);

    follower = std::make_shared<Follower> (*this);
    setValueTree (deviceTree);
    follower->startTimer (followIntervalMs);
}

MidiInterface::~MidiInterface()
{
    follower->detach();
    closePort();

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        valueTree.removeListener (this);
        follower.reset();
        return;
    }

    // Released on another thread: the timer goes on the message thread. If the message
    // loop is already gone, no timer can fire any more and it may go here.
    follower->stopTimer();

    if (! mm->hasStopMessageBeenSent())
        juce::MessageManager::callAsync ([f = std::move (follower)] {});
}

//==============================================================================
DeviceComponent* MidiInterface::createDeviceComponent()
{
    return DeviceTileMakers::make (*this);   // the tile, registered by the device panels
}

void MidiInterface::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // A new name takes effect at once: the old port closes and the input of the new
    // name opens when it is present.
    if (node == valueTree && property == midiDeviceNameId)
        reopenNamedPort (true);
}

void MidiInterface::refreshFromTree()
{
    reopenNamedPort (false);
}

void MidiInterface::reopenNamedPort (bool closeWhenNameEmpty)
{
    const auto name = valueTree[midiDeviceNameId].toString();

    if (name.isEmpty())
    {
        if (closeWhenNameEmpty)
            closePort();

        return;
    }

    closePort();
    const auto identifier = findInputIdentifier (name);

    if (identifier.isNotEmpty())
        openIdentifier (identifier);
}

juce::String MidiInterface::findInputIdentifier (const juce::String& name) const
{
    juce::String chosen;

    if (name.isEmpty())
        return chosen;

    for (auto& input : vorlet::MidiBackend::current()->getAvailableInputs())
        if (input.name == name)
            chosen = input.identifier;   // the last one of that name wins

    return chosen;
}

void MidiInterface::timerCallback()
{
    const auto name = valueTree[midiDeviceNameId].toString();
    juce::StringArray present;
    juce::String chosen;

    if (name.isNotEmpty())
        for (auto& input : vorlet::MidiBackend::current()->getAvailableInputs())
            if (input.name == name)
            {
                present.add (input.identifier);
                chosen = input.identifier;
            }

    // The open port stays while an input of the name is present and it is still one of
    // them (a port plugged in again comes back under a new identifier).
    if (inputPort != nullptr && ! present.contains (inputPort->getIdentifier()))
        closePort();

    if (inputPort == nullptr && chosen.isNotEmpty())
        openIdentifier (chosen);
}

void MidiInterface::openIdentifier (const juce::String& identifier)
{
    closePort();

    auto port = vorlet::MidiBackend::current()->openInput (identifier, this);

    if (port == nullptr)
        return;   // the next check tries again

    inputPort = std::move (port);
    openPort.store (inputPort.get());   // published before the first message can arrive
    inputPort->start();
}

void MidiInterface::closePort()
{
    if (inputPort == nullptr)
        return;

    openPort.store (nullptr);
    inputPort->stop();    // no message of this port is handled after this returns
    inputPort.reset();
}

juce::String MidiInterface::getOpenPortIdentifier() const
{
    return inputPort != nullptr ? inputPort->getIdentifier() : juce::String();
}

//==============================================================================
void MidiInterface::handleIncomingMidiMessage (vorlet::MidiInputPort* source, const juce::MidiMessage& message)
{
    if (source == nullptr || source != openPort.load())
        return;

    lastMessageTime.exchange (juce::Time::currentTimeMillis());

    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();

    if (size < 2)
        return;

    const int status = data[0];
    const int channel = status & 0x0f;
    const int d1 = data[1];
    const int d2 = size > 2 ? data[2] : 0;
    const int type = status & 0xf0;
    const auto index = (size_t) (channel * numNumbers + d1);

    switch (type)
    {
        case 0x80:
        case 0x90:
            if (d1 >= 128 || size < 3)
                return;

            setInputValue (noteIds()[index], (type == 0x90 && d2 != 0) ? 1.0f : 0.0f);
            break;

        case 0xe0:
            if (size < 3)
                return;

            setInputValue (pitchBendIds()[(size_t) channel], (float) ((d2 * 128) + d1) / 16383.0f);
            break;

        case 0xc0:
            if (d1 >= 128)
                return;

            setInputValue (programIds()[index], 1.0f);
            break;

        case 0xb0:
            if (d1 >= 128 || size < 3)
                return;

            setInputValue (controllerIds()[index], (float) d2 / 127.0f);
            break;

        default:
            break;   // pressure, system exclusive, clock and other system messages
    }
}
