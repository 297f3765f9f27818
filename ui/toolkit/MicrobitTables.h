#pragma once

#include <juce_graphics/juce_graphics.h>

/** Fixed tables of the micro:bit device panel: the colours a click on the board picture
    cycles through, and the touch pads and edge-connector pins on that picture (in the
    picture's own coordinates: the three round pads, then the 20 connector strips from
    left to right). Built before the program starts; read-only afterwards.
*/
namespace MicrobitTables
{
    const juce::Array<juce::Colour>& getColours();
    const juce::Array<juce::Rectangle<float>>& getPadRectangles();
}
