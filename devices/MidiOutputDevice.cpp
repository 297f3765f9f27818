/*
 * Turns mapped values into MIDI messages according to the properties of one tree node.
 * refreshFromTree() and valueTreePropertyChanged() copy those properties into atomics, and
 * sendValueToOutput() works from the atomics alone, so sending does not read the tree. The
 * destination name is resolved to an index when it is loaded or changed, not on each send. Plain
 * messages are built by makeMessage() and handed to the manager, while a note with length goes to
 * the manager as numbers and is timed there.
 */
#include "devices/MidiOutputDevice.h"

#include "devices/MidiOutputChoices.h"
#include "devices/OutputDeviceFactory.h"
#include "model/ValueConversion.h"

#include <cmath>

namespace ids = MidiOutputIds;

MidiOutputDevice::MidiOutputDevice()
    : PropertyOwner (OutputDeviceIds::MIDIOUTPUT),
      OutputDevice (OutputDeviceIds::MIDIOUTPUT),
      manager (MidiOutputManager::getInstance())
{
    registerProperty (ids::midiOutputPort, MidiOutputManager::virtualOutputName());
    registerProperty (ids::messageType, (int) controlChange);
    registerProperty (ids::channel, 1);
    registerProperty (ids::midiNumber, 60);
    registerProperty (ids::noteLength, 1000);
}

MidiOutputDevice::~MidiOutputDevice()
{
    // The tree keeps plain pointers to its listeners, so this one has to be taken out before the
    // object is gone.
    valueTree.removeListener (this);
}

void MidiOutputDevice::registerKind()
{
    OutputDeviceFactory::registerKind<MidiOutputDevice> (OutputDeviceIds::MIDIOUTPUT);
}

std::atomic<int>& MidiOutputDevice::lastUsedChannel()
{
    return lastUsedMidiChannel;
}

const std::vector<int>& MidiOutputDevice::preferredControllerNumbers()
{
    return controllerChoices();
}

//==============================================================================
void MidiOutputDevice::refreshFromTree()
{
    bindMuteAndSolo (valueTree);

    // The second arguments repeat the values registered in the constructor, so a change to one set
    // belongs in the other too. The process-wide last channel is left alone here: loading an
    // existing node does not count as setting its channel.
    channel = varToInt (valueTree[ids::channel], 1);
    midiNumber = varToInt (valueTree[ids::midiNumber], 60);
    messageType = varToInt (valueTree[ids::messageType], controlChange);
    noteLengthMs = varToInt (valueTree[ids::noteLength], 1000);
    updateOutputIndex();
}

void MidiOutputDevice::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // A tree listener also hears about changes in child nodes; only this node's own properties
    // matter here.
    if (node != valueTree)
        return;

    if (property == ids::messageType)
        messageType = varToInt (node[property], controlChange);
    else if (property == ids::channel)
    {
        channel = varToInt (node[property], 1);
        lastUsedMidiChannel = channel.load();
    }
    else if (property == ids::midiNumber)
        midiNumber = varToInt (node[property], 60);
    else if (property == ids::noteLength)
        noteLengthMs = varToInt (node[property], 1000);
    else if (property == ids::midiOutputPort)
        updateOutputIndex();
}

void MidiOutputDevice::updateOutputIndex()
{
    // Looking up a new name also lists it with the manager and requests its opening. Without a
    // manager the index keeps its initial value, and sendValueToOutput() returns before using it.
    if (manager != nullptr)
        outputIndex = manager->getOutputIndex (valueTree[ids::midiOutputPort].toString());
}

//==============================================================================
int MidiOutputDevice::valueToData (float value, int largest) noexcept
{
    const double rounded = std::nearbyint ((double) value);   // halves go to the even neighbour

    // Comparisons with NaN are false, so the negated test catches it; "rounded <= 0.0" would let
    // NaN through to the int conversion.
    if (! (rounded > 0.0))   // negative, zero or NaN
        return 0;

    // The limit is checked while the value is still a double, because converting one outside the
    // int range is undefined. Infinity therefore gives `largest`.
    return rounded >= (double) largest ? largest : (int) rounded;
}

std::optional<juce::MidiMessage> MidiOutputDevice::makeMessage (int type, int channelNumber, int number, float value)
{
    const int nibble = MidiOutputManager::channelNibble (channelNumber);
    const int data1 = MidiOutputManager::dataByte (number);

    switch (type)
    {
        case noteOn:
            return juce::MidiMessage (0x90 | nibble, data1, valueToData (value, 127));

        case noteOff:
            return juce::MidiMessage (0x80 | nibble, data1, 0);

        case controlChange:
            return juce::MidiMessage (0xB0 | nibble, data1, valueToData (value, 127));

        case pitchBend:
        {
            // Pitch bend carries 14 bits as two data bytes, low seven bits first: 10000 becomes 16
            // and 78, since 78 * 128 + 16 = 10000.
            const int v = valueToData (value, 16383);
            return juce::MidiMessage (0xE0 | nibble, v % 128, v / 128);
        }

        case programChange:
            // The value itself selects the program, so `number` is not used, and the message has a
            // single data byte.
            return juce::MidiMessage (0xC0 | nibble, valueToData (value, 127));

        default:
            return std::nullopt;
    }
}

void MidiOutputDevice::sendValueToOutput (float value)
{
    if (manager == nullptr)
        return;

    // Loaded once, so the test below and makeMessage() see the same type even when the property
    // changes in between.
    const int type = messageType.load();
    const int index = outputIndex.load();

    if (type == noteWithLength)
    {
        manager->sendNoteWithLength (index, channel.load(), midiNumber.load(),
                                     valueToData (value, 127), noteLengthMs.load());
        return;
    }

    if (auto message = makeMessage (type, channel.load(), midiNumber.load(), value))
        manager->sendMessage (index, *message);
}

//==============================================================================
juce::String MidiOutputDevice::getMessageTypeName (int type)
{
    switch (type)
    {
        case noteOn:          return "Note On";
        case noteOff:         return "Note Off";
        case noteWithLength:  return "Note with Length";
        case controlChange:   return "Control Change";
        case pitchBend:       return "Pitch Bend";
        case programChange:   return "Program Change";
        default:              return "Midi Type Name Error";
    }
}

juce::String MidiOutputDevice::getSummary (const juce::ValueTree& node)
{
    const auto ch = juce::String (varToInt (node[ids::channel], 1));
    const auto number = juce::String (varToInt (node[ids::midiNumber], 60));

    switch (varToInt (node[ids::messageType], controlChange))
    {
        case noteOn:          return "ON " + ch + "/" + number;
        case noteOff:         return "OFF " + ch + "/" + number;
        case noteWithLength:  return "NL " + ch + "/" + number;
        case controlChange:   return "CC " + ch + "/" + number;
        // Pitch bend and program change do not use the node's number, so the text leaves it out.
        case pitchBend:       return "PB " + ch;
        case programChange:   return "PC " + ch;
        default:              return "FIX";
    }
}
