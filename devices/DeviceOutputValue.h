#pragma once

#include <juce_graphics/juce_graphics.h>

/** The stored values of device-feedback outputs that carry more than one number, in the
    memory-block base-64 text form of the project tree. */
namespace DeviceOutputValue
{
    /** 7 bytes: red, green, blue, then the number as a 32-bit little-endian float. */
    juce::String fromColourAndNumber (juce::Colour colour, float number);

    /** 14 bytes: red, green, blue of the first colour and of the second, then the values
        at which each applies as 32-bit little-endian floats. */
    juce::String fromColourGradient (juce::Colour first, juce::Colour second, float firstValue, float secondValue);
}
