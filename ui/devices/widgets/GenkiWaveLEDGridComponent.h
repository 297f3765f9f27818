#pragma once

#include "ui/devices/widgets/DeviceOutputComponent.h"

#include <array>
#include <functional>
#include <vector>

/** One LED of the ring's grid: white when on. */
class GenkiLEDComponent : public juce::Component
{
public:
    GenkiLEDComponent() = default;
    void paint (juce::Graphics& g) override;

    bool on = false;
    std::function<void (bool)> onChange;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenkiLEDComponent)
};

/** The editor of the Wave ring's "UpdateDisplay" output: a 5 x 9 grid of LEDs that the
    user paints by clicking and dragging (the first LED of a gesture decides whether it
    switches on or off; each LED changes at most once per gesture), with buttons that load
    digits and shapes and a "Clear" button.

    The value is the 45-byte pattern (one byte per LED, row x 9 + column, 0 or 1) as JUCE's
    memory-block base-64 text. Showing a value never writes it (a value that is not 45
    bytes shows all off and stays stored); every user change writes "OutputValue".
    The ring builds it with its pattern tables. Message thread only.
*/
class GenkiWaveLEDGridComponent : public DeviceOutputComponent
{
public:
    static constexpr int numLeds = 45, numColumns = 9;

    /** `digitPatterns`: ten patterns of 45 values; `shapeNames` and `shapePatterns`: one
        pattern of 45 values per name. */
    GenkiWaveLEDGridComponent (std::vector<int> digitPatterns, juce::StringArray shapeNames, std::vector<int> shapePatterns);
    ~GenkiWaveLEDGridComponent() override;

    void setValue (const juce::var& value) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** A digit (0 to 9) or shape button's fill, as its click does. */
    void loadDigit (int digit);
    void loadShape (int shape);

    /** The "Clear" button's action: every lit LED off, one write each. */
    void clear();

    /** Step 1 of a gesture at a point in the grid's coordinates. */
    void paintAt (juce::Point<int> position);

    /** The 45 bytes the grid shows. */
    const juce::MemoryBlock& getPattern() const noexcept   { return pattern; }

    juce::OwnedArray<GenkiLEDComponent> leds;
    juce::OwnedArray<juce::TextButton> digitButtons, shapeButtons;
    juce::TextButton clearButton { "Clear" };

private:
    void ledChanged (int index, bool on);
    void load (const std::vector<int>& table, int index);
    void writePattern();

    const std::vector<int> digits, shapes;
    std::array<bool, numLeds> touched {};
    int paintMode = 0;   // 0 between gestures, 1 switching on, 2 switching off
    juce::MemoryBlock pattern;
    bool showing = false;   // set while setValue shows a value: no writes then

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenkiWaveLEDGridComponent)
};
