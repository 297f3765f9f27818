#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The arrow at the right end of a list row ("keyboard_arrow_right_24px"), in the four
    colours of the two themes and the two row states: dark normal (39), dark selected (20),
    light normal (23), light selected (21). Shared by the device panels' list models;
    the four drawables come from the icon cache and go with the set. Message thread.
*/
class ArrowIcons : public juce::DeletedAtShutdown
{
public:
    ArrowIcons();
    ~ArrowIcons() override;

    /** The drawable for an index 0-3 (see the class comment); empty without the icon. */
    std::shared_ptr<juce::Drawable> get (int index) const;

    /** The index for the current theme and the row's state. */
    static int indexFor (bool selected);

    /** Draws the arrow for the current theme and the row's state into `area`. */
    static void draw (juce::Graphics& g, juce::Rectangle<float> area, bool selected);

    /** The row arrow of a list: drawn into the 8 x 8 square at the right end of a row's
        text box, centred vertically (the square keeps its size in a box narrower than 8). */
    static void draw (juce::Graphics& g, juce::Rectangle<int> area, bool selected);

    /** That square. */
    static juce::Rectangle<int> squareFor (juce::Rectangle<int> area);

    JUCE_DECLARE_SINGLETON (ArrowIcons, false)

private:
    std::array<std::shared_ptr<juce::Drawable>, 4> icons;

    JUCE_DECLARE_NON_COPYABLE (ArrowIcons)
};
