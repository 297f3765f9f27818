/*
 * Paints small status indicators from state their owners supply, and colours a rotary dial. The
 * connection button listens to its bound value and runs its own animation timer, and the signal
 * display repaints from its setter, while the battery meter waits for its owner to ask for a
 * repaint. The indicators look up theme colours as they paint, so a repaint is enough after a
 * theme switch; the dial stores its fill colour and must refresh it in lookAndFeelChanged.
 */
#include "ui/toolkit/StatusWidgets.h"

#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    std::shared_ptr<juce::Drawable> icon (const juce::String& name, juce::Colour colour)
    {
        // Without an icon store the result is an empty pointer, and callers must test it before
        // drawing.
        if (auto* icons = pexa::Icons::getInstance())
            return icons->getIcon (name, colour);
        return {};
    }

    void drawIcon (juce::Graphics& g, const juce::String& name, juce::Colour colour, juce::Rectangle<float> area)
    {
        if (auto d = icon (name, colour))
            d->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
    }
}

//==============================================================================
BatteryMeterComponent::BatteryMeterComponent() = default;

void BatteryMeterComponent::updateTooltip()
{
    // A level of 0.456 reads "45.6%"; while charging the level is left out.
    setTooltip (isCharging ? juce::String ("Charging...") : juce::String (level * 100.0f, 1) + "%");
}

void BatteryMeterComponent::mouseUp (const juce::MouseEvent& e)
{
    // Ctrl with a click counts as a right click, and without a handler the click is ignored.
    if ((e.mods.isRightButtonDown() || e.mods.isCtrlDown()) && onPopupClick)
        onPopupClick (e);
}

juce::Rectangle<float> BatteryMeterComponent::getFillArea (float w, float h)
{
    // The top tenth is kept for the battery's tip and the rest is the body. A 100 x 100 meter has
    // t = 10 and body = 90, so the fill area is x 18, y 16.75, width 64, height 76.5.
    const float t = juce::jmin (h, 0.1f * h);
    const float body = h - t;
    return { 0.18f * w, t + 0.075f * body, juce::jmax (0.64f * w, 0.0f), juce::jmax (0.85f * body, 0.0f) };
}

void BatteryMeterComponent::paint (juce::Graphics& g)
{
    const auto c = getThemeColour (22, 40);
    const float w = (float) getWidth(), h = (float) getHeight();

    drawIcon (g, "battery_0_bar_24px", c, { 0.0f, 0.0f, w, h });

    const auto area = getFillArea (w, h);
    const float e = isCharging ? 1.0f : level;
    // The charge grows from the bottom, and level is expected within 0 to 1. In that 100 x 100
    // meter a level of 0.25 starts at 16.75 + 0.75 * 76.5 = 74.125 and still has the normal
    // colour, as red needs less than 0.25.
    const float top = area.getY() + (1.0f - e) * area.getHeight();
    g.setColour (e < 0.25f ? getThemeColour (43) : c);
    g.fillRect (juce::Rectangle<float> (area.getX(), top, area.getWidth(), juce::jmax (0.0f, area.getBottom() - top)));

    if (isCharging)
    {
        // The same tip and body split as in getFillArea; change both together, or the bolt no
        // longer sits in the middle of the body.
        const float t = juce::jmin (h, 0.1f * h);
        const float body = h - t;
        drawIcon (g, "bolt_24px", getThemeColour (20, 41), { 0.0f, t + 0.25f * body, w, 0.5f * body });
    }
}

//==============================================================================
ConnectionStateButton::ConnectionStateButton()
    : juce::Button ("ConnectionStateButton")
{
    // Set before the listener is registered, so the initial state triggers no callback.
    state = 0;
    state.addListener (this);
}

ConnectionStateButton::~ConnectionStateButton()
{
    state.removeListener (this);
    stopTimer();
}

void ConnectionStateButton::valueChanged (juce::Value& changed)
{
    // The timer runs only in the searching state. A full turn takes 36 steps of 50 ms, or 1.8 s.
    if ((int) changed.getValue() == 3)
        startTimer (50);
    else
        stopTimer();

    if (changed.refersToSameSourceAs (state))
        repaint();
}

void ConnectionStateButton::timerCallback()
{
    angle += 10.0f;
    if (angle >= 360.0f)
        angle = 0.0f;
    repaint();
}

void ConnectionStateButton::paintButton (juce::Graphics& g, bool, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const int current = (int) state.getValue();

    if (current == 3)
    {
        auto radar = icon ("radar_24px", getThemeColour (42));
        if (radar == nullptr)
            return;

        // Stretched onto the centred h x h square, then turned about its centre.
        const juce::Rectangle<float> square ((w - h) / 2.0f, 0.0f, h, h);
        const auto bounds = radar->getDrawableBounds();
        // An empty box has coinciding corners, from which no transform can be worked out.
        if (bounds.isEmpty())
            return;

        // Three pairs of corners fix the mapping, scaling width and height separately. The
        // rotation comes after it, so it turns about the square's centre in component coordinates.
        const auto transform = juce::AffineTransform::fromTargetPoints (
                                   bounds.getTopLeft(), square.getTopLeft(),
                                   bounds.getTopRight(), square.getTopRight(),
                                   bounds.getBottomLeft(), square.getBottomLeft())
                                 .rotated (juce::degreesToRadians (angle), square.getCentreX(), square.getCentreY());
        radar->draw (g, 1.0f, transform);
        return;
    }

    int disc = 0;
    const char* name = nullptr;
    switch (current)
    {
        case 0: disc = 43; name = "link_off_24px"; break;
        case 1: disc = 44; name = "link_24px"; break;
        case 2: disc = 44; name = "usb_24px"; break;
        case 4: disc = 42; name = "visibility_24px"; break;
        // An unknown state draws nothing; 3 has already returned above.
        default: return;
    }

    g.setColour (getThemeColour (disc));
    g.fillEllipse (0.0f, 0.0f, w, h);
    // The icon takes 70% of the height: 28 pixels in a button 40 high.
    drawIcon (g, name, getThemeColour (41, 33),
              juce::Rectangle<float> (0.7f * h, 0.7f * h).withCentre ({ w / 2.0f, h / 2.0f }));
}

//==============================================================================
SignalStrengthComponent::SignalStrengthComponent() = default;

void SignalStrengthComponent::setSignalStrength (float newStrength)
{
    if (newStrength == strength)
        return;

    strength = newStrength;
    setTooltip ("Connection Strength: " + juce::String (strength * 100.0f, 1) + "%");
    repaint();
}

void SignalStrengthComponent::paint (juce::Graphics& g)
{
    // Every size and position below scales with the width; the height is not consulted.
    const float w = (float) getWidth();
    const auto dim = getThemeColour (22, 40).withAlpha ((juce::uint8) 0x80);
    const auto active = getThemeColour (44);

    g.setColour (strength > 0.0f ? active : dim);
    g.fillEllipse (juce::Rectangle<float> (0.2f * w, 0.2f * w).withCentre ({ 0.5f * w, 0.575f * w }));

    const juce::PathStrokeType stroke (0.1f * w, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const float pi = juce::MathConstants<float>::pi;

    // Each pair holds a radius, as a fraction of the width, and the strength that lights it: 0.5
    // lights the inner arc and leaves the outer one dim.
    for (auto [radius, threshold] : { std::pair<float, float> (0.25f, 0.45f), std::pair<float, float> (0.45f, 0.9f) })
    {
        juce::Path arc;
        // JUCE measures these angles clockwise from twelve o'clock, so the arc runs from 225 to
        // 495 degrees: 270 degrees over the top, open at the bottom.
        arc.addCentredArc (0.5f * w, 0.57f * w, radius * w, radius * w, 0.0f, 5.0f * pi / 4.0f, 11.0f * pi / 4.0f, true);
        g.setColour (strength >= threshold ? active : dim);
        g.strokePath (arc, stroke);
    }
}

//==============================================================================
RotaryDial::RotaryDial()
{
    setSliderStyle (juce::Slider::Rotary);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 40, 16);
    lookAndFeelChanged();
}

void RotaryDial::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    // greenFill is read only here, so setting it later has no effect until lookAndFeelChanged runs
    // again.
    setColour (rotarySliderFillColourId, getThemeColour (greenFill ? 44 : 42));
}
