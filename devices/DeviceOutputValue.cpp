#include "devices/DeviceOutputValue.h"

namespace DeviceOutputValue
{

namespace
{
    void appendColour (juce::MemoryOutputStream& out, juce::Colour c)
    {
        out.writeByte ((char) c.getRed());
        out.writeByte ((char) c.getGreen());
        out.writeByte ((char) c.getBlue());
    }
}

juce::String fromColourAndNumber (juce::Colour colour, float number)
{
    juce::MemoryOutputStream out;
    appendColour (out, colour);
    out.writeFloat (number);
    return out.getMemoryBlock().toBase64Encoding();
}

juce::String fromColourGradient (juce::Colour first, juce::Colour second, float firstValue, float secondValue)
{
    juce::MemoryOutputStream out;
    appendColour (out, first);
    appendColour (out, second);
    out.writeFloat (firstValue);
    out.writeFloat (secondValue);
    return out.getMemoryBlock().toBase64Encoding();
}

} // namespace DeviceOutputValue
