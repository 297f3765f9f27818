#pragma once

#include <juce_core/juce_core.h>

/** The MIDI message that selects an arrangement. Text form: the four fields joined
    by ";" (device name, message type, channel, number). */
struct MidiAssignment
{
    juce::String deviceName;
    int messageType = 0;   // 1 note-on, 2 control change, 3 program change; 0 when unparsed
    int channel = 0;       // 1 to 16
    int number = 0;        // note, controller or program number, 0 to 127
    bool isValid = false;  // the text had exactly four fields

    /** Fills the record from its text form. An empty text, or one without exactly four
        fields, only clears isValid. */
    void fromString (const juce::String& text);

    /** The text form: the four values joined by ";", integers in decimal. */
    juce::String toString() const;
};
