#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "ui/toolkit/InspectorPanelComponent.h"

#include <array>

class Microbit;

/** "Microbit": a drawing of the board that lights its buttons and pins while they are
    active, in the colour of the device tree's "Colour"; a click on the board (above the
    edge connector) steps that colour through the palette and stores it in the tree.
    Message thread only.
*/
class MicrobitPanelComponent : public InspectorPanelComponent,
                               public DeviceInputMessageThreadReceiver,
                               public juce::ValueTree::Listener
{
public:
    static constexpr int numPins = 19;

    explicit MicrobitPanelComponent (Microbit& microbit);
    ~MicrobitPanelComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paintContent (juce::Graphics&, juce::Rectangle<int> body) override;
    void layOutContent (juce::Rectangle<int>) override {}
    int getPreferredWidth() override                       { return 240; }

    void movementValueReceived (const juce::Identifier&, float) override {}
    void eventReceived (const juce::Identifier&, float) override {}
    void qualifierUpdate (const juce::Identifier& inputId, int value) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** The input of pin slot k (0 to 16 "DigitalPin0" ... , 17 "DigitalPin19", 18 "DigitalPin20"). */
    static juce::Identifier pinInput (int slot);

    /** The HSV hue in [0, 1) (0 for black and greys). */
    static float hueOf (juce::uint32 argb) noexcept;

    /** The palette entry whose hue is nearest (smallest |cos 2πh_i − cos 2πh|, first on a tie). */
    static int nearestPaletteIndex (juce::uint32 argb) noexcept;

    /** A stored "Colour": hexadecimal ARGB, anything else 0. */
    static juce::uint32 parseColour (const juce::String& text) noexcept;

    /** Where the board, its highlights and its coloured part are drawn in a body area. */
    struct Drawing
    {
        juce::AffineTransform boardTransform, colourTransform;
        std::array<juce::Rectangle<float>, numPins> pins;   // before boardTransform
        juce::Rectangle<float> buttonA, buttonB;             // before boardTransform
    };

    static Drawing layOutDrawing (juce::Rectangle<int> body);

    Microbit& microbit;
    juce::ValueTree deviceTree;
    juce::uint32 boardColour = 0;
    int paletteIndex = 0;
    bool buttonA = false, buttonB = false;
    std::array<bool, numPins> pins {};

private:
    void takeColourFromTree();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicrobitPanelComponent)
};
