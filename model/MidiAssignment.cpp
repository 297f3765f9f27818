/*
 * Converts a MIDI assignment to and from one line of text with four fields.
 */
#include "model/MidiAssignment.h"
#include "model/TextHelpers.h"

void MidiAssignment::fromString (const juce::String& text)
{
    if (text.isEmpty())
    {
        isValid = false;
        return;
    }

    // Empty fields count: "A;;2;3" has four, while a semicolon at the end adds a fifth. The fields
    // are assigned only after the count is known, so a rejected text leaves the old values.
    juce::StringArray fields;
    int start = 0;
    for (;;)
    {
        auto next = text.indexOfChar (start, ';');
        fields.add (text.substring (start, next < 0 ? text.length() : next));
        if (next < 0)
            break;
        start = next + 1;
    }

    if (fields.size() != 4)
    {
        isValid = false;
        return;
    }

    deviceName = fields[0];
    messageType = leadingIntValue (fields[1]);
    channel = leadingIntValue (fields[2]);
    number = leadingIntValue (fields[3]);
    isValid = true;
}

juce::String MidiAssignment::toString() const
{
    return deviceName + ";" + juce::String (messageType) + ";" + juce::String (channel) + ";" + juce::String (number);
}
