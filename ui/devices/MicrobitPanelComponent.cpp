/*
 * Draws the board with its pressed buttons and active pins lit and its labels in the chosen
 * colour. Input callbacks set flags and ask for a repaint; painting only reads them. The colour's
 * master copy is the tree property: a click writes the next palette colour there, and the listener
 * parses it back, finds its palette index and repaints. Thus a change made elsewhere follows the
 * same path as a click.
 */
#include "ui/devices/MicrobitPanelComponent.h"

#include "devices/drivers/Microbit.h"
#include "ui/toolkit/IconPaths.h"
#include "ui/toolkit/MicrobitTables.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    const juce::Identifier colourId { "Colour" };
    const juce::Identifier buttonAId { "ButtonA" }, buttonBId { "ButtonB" };

    constexpr float boardWidth = 454.0f, boardHeight = 357.0f;
    // Fractions of the width and height that hold the coloured labels. Both the drawing and the
    // click test use them, so the two move together.
    constexpr float colourBoxWidth = 0.951f, colourBoxHeight = 0.677f;

    const juce::Path& boardPath()    { return iconPaths.microbitBoard; }
    const juce::Path& colourPath()   { return iconPaths.microbitLabels; }
}

MicrobitPanelComponent::MicrobitPanelComponent (Microbit& m)
    : InspectorPanelComponent ("Microbit"),
      DeviceInputMessageThreadReceiver (m),
      microbit (m),
      deviceTree (m.getValueTree())
{
    // The listener hears only later changes, so the present colour is read once straight after.
    deviceTree.addListener (this);
    takeColourFromTree();

    listenToInput (buttonAId);
    listenToInput (buttonBId);
    for (int slot = 0; slot < numPins; ++slot)
        listenToInput (pinInput (slot));
    startReplayTimer (41);
}

MicrobitPanelComponent::~MicrobitPanelComponent()
{
    deviceTree.removeListener (this);
}

juce::Identifier MicrobitPanelComponent::pinInput (int slot)
{
    // Slots 0 to 16 are the pins of the same number; slot 17 is pin 19 and slot 18 is pin 20, so
    // pins 17 and 18 have no slot. The pad table is indexed by the same slots.
    const int pin = slot <= 16 ? slot : (slot == 17 ? 19 : 20);
    return "DigitalPin" + juce::String (pin);
}

//==============================================================================
float MicrobitPanelComponent::hueOf (juce::uint32 argb) noexcept
{
    const float r = (float) ((argb >> 16) & 0xff), g = (float) ((argb >> 8) & 0xff), b = (float) (argb & 0xff);
    const float max = std::max ({ r, g, b }), min = std::min ({ r, g, b });
    const float d = max - min;
    // Black and greys have no hue and would divide by zero below, so they share 0 with pure red.
    if (max == 0.0f || d == 0.0f)
        return 0.0f;

    // The strongest channel picks the base of 0, 2 or 4 sixths and the other two shift it. For
    // ff0080 red leads: (0 - 128) / 255 is about -0.50, a sixth of that is -0.08, and adding 1
    // wraps it to about 0.92.
    float h = max == r ? (g - b) / d : (max == g ? 2.0f + (b - r) / d : 4.0f + (r - g) / d);
    h /= 6.0f;
    return h < 0.0f ? h + 1.0f : h;
}

int MicrobitPanelComponent::nearestPaletteIndex (juce::uint32 argb) noexcept
{
    const auto& palette = MicrobitTables::getColours();
    // Comparing cosines makes the hue circle close: 0.99 and 0.01 give the same value although the
    // numbers lie far apart. Only hue counts, not brightness or saturation.
    const double c = std::cos (juce::MathConstants<double>::twoPi * hueOf (argb));
    int best = 0;
    double bestDistance = std::numeric_limits<double>::max();

    for (int i = 0; i < palette.size(); ++i)
    {
        const double distance = std::abs (std::cos (juce::MathConstants<double>::twoPi * hueOf (palette[i].getARGB())) - c);
        // The strict comparison lets the earliest palette entry win a tie.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }

    return best;
}

juce::uint32 MicrobitPanelComponent::parseColour (const juce::String& text) noexcept
{
    const auto trimmed = text.trim();
    // Text with any other character, such as a leading # or 0x, is refused as a whole. The 0
    // returned is fully transparent, so the labels are then not visibly painted.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789abcdefABCDEF"))
        return 0;

    return (juce::uint32) trimmed.getHexValue32();
}

void MicrobitPanelComponent::takeColourFromTree()
{
    boardColour = parseColour (deviceTree[colourId].toString());
    paletteIndex = nearestPaletteIndex (boardColour);
    repaint();
}

void MicrobitPanelComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in child trees, so the tree is compared as well as the
    // property.
    if (tree == deviceTree && property == colourId)
        takeColourFromTree();
}

void MicrobitPanelComponent::qualifierUpdate (const juce::Identifier& inputId, int value)
{
    const bool on = value != 0;

    if (inputId == buttonAId)
        buttonA = on;
    else if (inputId == buttonBId)
        buttonB = on;
    else
    {
        int slot = 0;
        // Searches with the same pinInput() that made the subscriptions, so the two cannot drift
        // apart. An unknown input ends the search at numPins and leaves without a repaint.
        while (slot < numPins && pinInput (slot) != inputId)
            ++slot;
        if (slot == numPins)
            return;
        pins[(size_t) slot] = on;
    }

    repaint();
}

void MicrobitPanelComponent::mouseDown (const juce::MouseEvent& e)
{
    const int x = e.x, y = e.y;
    // In a panel of 200 by 100 the click counts for x from 0 to 189 and y from 0 to 66.
    if (x < 0 || y < 0 || x >= (int) (getWidth() * colourBoxWidth) || y >= (int) (getHeight() * colourBoxHeight))
        return;

    const auto& palette = MicrobitTables::getColours();
    paletteIndex = (paletteIndex + 1) % palette.size();
    // The property change reaches takeColourFromTree() through the listener, which repaints, so no
    // repaint is needed here. The hex text includes alpha: opaque green is stored as ff00ff00.
    deviceTree.setProperty (colourId, juce::String::toHexString ((int) palette[paletteIndex].getARGB()), nullptr);
}

//==============================================================================
MicrobitPanelComponent::Drawing MicrobitPanelComponent::layOutDrawing (juce::Rectangle<int> body)
{
    const auto area = body.reduced (juce::jmin (5, body.getWidth() / 2), juce::jmin (5, body.getHeight() / 2)).toFloat();
    const juce::RectanglePlacement centred (juce::RectanglePlacement::centred);

    Drawing d;
    const auto bounds = boardPath().getBounds();
    // Fitting is skipped when either side is empty, as there would be no size to scale from or to.
    if (! bounds.isEmpty() && ! area.isEmpty())
        d.boardTransform = centred.getTransformToFit (bounds, area);

    const auto colourBounds = colourPath().getBounds();
    const juce::Rectangle<float> colourBox (area.getX(), area.getY(), area.getWidth() * colourBoxWidth, area.getHeight() * colourBoxHeight);
    if (! colourBounds.isEmpty() && ! colourBox.isEmpty())
        d.colourTransform = centred.getTransformToFit (colourBounds, colourBox);

    // Converts from the 454 by 357 grid to the board path's own coordinates: x 227 lands in the
    // middle of the path. The results are not panel pixels yet and need boardTransform when
    // painted.
    const auto onBoard = [&] (juce::Rectangle<float> r)
    {
        return juce::Rectangle<float> (bounds.getX() + r.getX() / boardWidth * bounds.getWidth(),
                                       bounds.getY() + r.getY() / boardHeight * bounds.getHeight(),
                                       r.getWidth() / boardWidth * bounds.getWidth(),
                                       r.getHeight() / boardHeight * bounds.getHeight());
    };

    const auto& pads = MicrobitTables::getPadRectangles();
    for (int slot = 0; slot < numPins; ++slot)
        d.pins[(size_t) slot] = onBoard (pads[slot]);
    // The buttons mirror each other on the grid: A starts 38 from the left edge, and B ends at
    // 416, 38 from the right.
    d.buttonA = onBoard ({ 38.0f, 165.0f, 27.0f, 27.0f });
    d.buttonB = onBoard ({ 389.0f, 165.0f, 27.0f, 27.0f });
    return d;
}

void MicrobitPanelComponent::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    const auto d = layOutDrawing (body);

    g.setColour (juce::Colours::black);
    g.fillPath (boardPath(), d.boardTransform);

    g.setColour (getThemeColour (42));
    const auto light = [&] (juce::Rectangle<float> r, bool ellipse)
    {
        juce::Path p;
        if (ellipse)
            p.addEllipse (r);
        else
            p.addRectangle (r);
        // The shape goes through the board's transform, so it stays on its pad at any panel size.
        g.fillPath (p, d.boardTransform);
    };

    for (int slot = 0; slot < numPins; ++slot)
        if (pins[(size_t) slot])
            light (d.pins[(size_t) slot], slot < 3);
    if (buttonA)
        light (d.buttonA, true);
    if (buttonB)
        light (d.buttonB, true);

    g.setColour (juce::Colour (boardColour));
    g.fillPath (colourPath(), d.colourTransform);
}
