#pragma once

#include <juce_graphics/juce_graphics.h>

/** The stored values of device-feedback outputs ("OutputValue" of a mapping output's
    "DEVICEFEEDBACKOUTPUT" tree): the one codec that every editor, summary and device
    reads and writes them with. GUI-free; any thread.

    Forms: a plain colour is the ARGB value as lower-case hex text ("ff25cdbd"); the two
    byte forms are JUCE's memory-block base-64 text ("<count>.<chars>") of
    - colour and number: red, green, blue, then a 32-bit little-endian float (7 bytes);
    - gradient: red, green, blue of each colour, then the two values as 32-bit
      little-endian floats (14 bytes).
    Colours carry no alpha: every decoded colour is opaque.
*/
namespace DeviceOutputValue
{
    /** 7 bytes: red, green, blue, then the number as a 32-bit little-endian float. */
    juce::String fromColourAndNumber (juce::Colour colour, float number);

    /** 14 bytes: red, green, blue of the first colour and of the second, then the values
        at which each applies as 32-bit little-endian floats. */
    juce::String fromColourGradient (juce::Colour first, juce::Colour second, float firstValue, float secondValue);

    /** The plain form: the colour's ARGB value as hex text without leading zeros. */
    juce::String fromColour (juce::Colour colour);

    struct ColourAndNumber
    {
        juce::Colour colour { 0xFF000000 };
        float number = 0.0f;
    };

    struct Gradient
    {
        juce::Colour first { 0xFF000000 }, second { 0xFF000000 };
        float firstValue = 0.0f, secondValue = 0.0f;
    };

    /** A value that does not decode to exactly 7 bytes gives opaque black and 0. */
    ColourAndNumber toColourAndNumber (const juce::var& value);

    /** Missing bytes (a short value, or text that is no block text) read as 0. */
    Gradient toGradient (const juce::var& value);

    /** The plain form, read as juce::String::getHexValue32 does (text without hex digits
        gives 0, transparent black). */
    juce::Colour toColour (const juce::var& value);
}
