/*
 * Paints a colour output as one or two outlined swatches followed by the target device's name.
 * Each paint reads the value and the device id from the tree and then hands the space right of the
 * swatches to the shared name drawing. A juce::ValueTree is a reference to shared data, so the
 * stored copy sees later edits, but nothing here listens for them and a new value shows only at
 * the next repaint.
 */
#include "ui/devices/widgets/LedFeedbackSummaryComponents.h"
#include "devices/DeviceManager.h"
#include "devices/DeviceOutputValue.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    // The outline goes on after the fill, which would otherwise cover it; it keeps a swatch
    // visible on a background of the same colour.
    void drawSwatch (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillRect (r);
        g.setColour (juce::Colour (0xFF000000));
        g.drawRect (r, 1);
    }

    /** The text box right of the swatches whose right edge is at `left` (u, v: the inner size). */
    juce::Rectangle<int> nameArea (int left, int u, int v, int usedWidth)
    {
        // `left` includes the 2 px margin but usedWidth does not. For a 104 x 24 summary with one
        // swatch, u is 100, v is 20 and 20 px are used, giving a box at x 32, y 6, 70 wide and 12
        // high, which ends at the right margin.
        const int r = juce::jmax (0, u - usedWidth);
        const int gap = juce::jmin (r, 10);
        const int top = juce::jmin (v, 4);
        const int h = (v - top) - juce::jmin (v - top, 4);
        return { left + gap, top + 2, r - gap, juce::jmax (0, h) };
    }
}

namespace LedFeedbackSummary
{
    juce::String targetDeviceName (const juce::ValueTree& outputTree)
    {
        // Painting must not bring a device manager into being, so without one the name is simply
        // empty.
        auto* manager = DeviceManager::getInstanceWithoutCreating();
        if (manager == nullptr)
            return {};

        const auto device = DeviceManager::findDeviceTree (manager->getDeviceListTree(),
                                                           (int) outputTree.getProperty ("DeviceUniqueId", -1));
        return device.isValid() ? device["UserDeviceName"].toString() : juce::String();
    }

    void drawName (juce::Graphics& g, const juce::Component& summary, const juce::String& name,
                   juce::Rectangle<int> area)
    {
        if (name.isEmpty() || area.isEmpty())
            return;

        // Read from the component at each paint, so an owner can change the property later and
        // repaint.
        const bool black = (bool) summary.getProperties().getWithDefault (alwaysBlackTextProperty, false);
        g.setColour (black ? juce::Colour (0xFF000000) : getThemeColour (41, 20));
        g.setFont (juce::Font (12.0f));
        g.drawText (name, area, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
LEDColourFeedbackSummaryComponent::LEDColourFeedbackSummaryComponent (juce::ValueTree& tree, ColourOf colourFunction)
    : outputTree (tree),
      colourOf (colourFunction ? std::move (colourFunction)
                               : ColourOf ([] (const juce::var& v) { return DeviceOutputValue::toColour (v); }))
{
}

void LEDColourFeedbackSummaryComponent::paint (juce::Graphics& g)
{
    // Leaves 2 px on each side and never goes below 0. The swatch takes the full inner height and
    // is square unless the component is narrower than it is high.
    const int u = juce::jmax (getWidth() - 4, 0), v = juce::jmax (getHeight() - 4, 0);
    const int s = juce::jmin (u, v);

    drawSwatch (g, { 2, 2, s, v }, colourOf (outputTree["OutputValue"]));

    LedFeedbackSummary::drawName (g, *this, LedFeedbackSummary::targetDeviceName (outputTree),
                                  nameArea (s + 2, u, v, s));
}

//==============================================================================
LEDGradientFeedbackSummaryComponent::LEDGradientFeedbackSummaryComponent (const juce::ValueTree& tree)
    : outputTree (tree)
{
}

void LEDGradientFeedbackSummaryComponent::paint (juce::Graphics& g)
{
    const int u = juce::jmax (getWidth() - 4, 0), v = juce::jmax (getHeight() - 4, 0);
    const int s = juce::jmin (u, v);
    const auto gradient = DeviceOutputValue::toGradient (outputTree["OutputValue"]);

    drawSwatch (g, { 2, 2, s, v }, gradient.first);

    // At 104 x 24 the first swatch is 20 wide, the gap 5 and the second swatch 20, starting at x
    // 27; the name's space begins at 47. When little width is left, the gap uses it up first and
    // the second swatch shrinks to 0.
    const int gap = juce::jmin (u - s, 5);
    const int w2 = juce::jmax (0, juce::jmin (u - s - gap, v));
    drawSwatch (g, { s + 2 + gap, 2, w2, v }, gradient.second);

    LedFeedbackSummary::drawName (g, *this, LedFeedbackSummary::targetDeviceName (outputTree),
                                  nameArea (s + 2 + gap + w2, u, v, s + gap + w2));
}
