/*
 * Paints two inspector panels and keeps the small state they draw from. The buttons panel reads
 * its pressed flags and four cached colours at paint time, so a flag changed from outside shows at
 * the next repaint. The tap panel has its own timer, which lowers the level and repaints, so a new
 * tap shows at the next tick. Both derive their drawing from the body's width and centre it by
 * height, and neither scales it down when the body is too low.
 */
#include "ui/devices/GenkiWavePanelComponents.h"
#include "ui/toolkit/ThemeColours.h"

#include <cmath>

GenkiWaveButtonsPanel::GenkiWaveButtonsPanel()
    : InspectorPanelComponent ("Buttons")
{
    // The colours start as transparent black, so they are filled in here, before the first paint
    // can use them.
    lookAndFeelChanged();
}

void GenkiWaveButtonsPanel::lookAndFeelChanged()
{
    accent = getThemeColour (42);
    body = juce::Colours::black;
    button = getThemeColour (22, 32);
    letter = getThemeColour (28, 39);
    repaint();
}

// Leaves 20 px on each side and makes the box 1.1 times as high as wide. A body of 150 x 200 at
// (0, 0) gives W 110, H 121 and Y 39 / 2 + 20 = 39. The body's height only moves the box: at
// height 100 the same box starts at -10, above the body.
juce::Rectangle<int> GenkiWaveButtonsPanel::ringBox (juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int W = juce::jmax (w - 40, 0);
    const int H = (int) (1.1f * (float) W);
    const int Y = h > 40 ? y + (h - H - 40) / 2 + 20 : y - H / 2 + 20;
    return { x + 20, Y, W, H };
}

void GenkiWaveButtonsPanel::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto box = ringBox (area);
    const float X = (float) box.getX(), Y = (float) box.getY();
    const int Wi = box.getWidth(), Hi = box.getHeight();
    const float W = (float) Wi, H = (float) Hi;
    if (Wi <= 0)
        return;

    const float Ymid = Y + (float) (Hi / 2);
    // Lengths are cut to whole pixels. For a box 200 wide the corner inset f is 40, the corner
    // rounding gg is 7 and the side rounding n is 18.
    const float f = (float) (int) (0.2f * W), gg = (float) (int) (0.036363635f * W), n = (float) (int) (W * 0.09090909f);

    // Runs clockwise from the top right corner around a six-sided shape whose side points lie at
    // Ymid. The control points at Ymid - n and Ymid + n share the side point's x, so both curves
    // meet there vertically and leave no kink.
    juce::Path outline;
    outline.startNewSubPath (X + W - f - gg, Y);
    outline.quadraticTo (X + W - f, Y, X + W - f + gg, Y + gg);
    outline.quadraticTo (X + W, Ymid - n, X + W, Ymid);
    outline.quadraticTo (X + W, Ymid + n, X + W - f + gg, Y + H - gg);
    outline.quadraticTo (X + W - f, Y + H, X + W - f - gg, Y + H);
    outline.lineTo (X + f + gg, Y + H);
    outline.quadraticTo (X + f, Y + H, X + f - gg, Y + H - gg);
    outline.quadraticTo (X, Ymid + n, X, Ymid);
    outline.quadraticTo (X, Ymid - n, X + f - gg, Y + gg);
    outline.quadraticTo (X + f, Y, X + f + gg, Y);
    outline.closeSubPath();
    g.setColour (body);
    g.fillPath (outline);

    g.setColour (button);
    // Both lines stop short of the centre button. With W 200 the left one runs from X + 20 to X +
    // 60, and the button begins at X + 72.
    g.drawLine (X + (float) (int) (0.1f * W), Ymid, X + (float) (Wi / 2) - (float) (int) (0.2f * W), Ymid, 3.0f);
    g.drawLine (X + W - (float) (int) (0.1f * W), Ymid, X + (float) (Wi / 2) + (float) (int) (0.2f * W), Ymid, 3.0f);

    g.setFont (juce::Font (12.0f, juce::Font::bold));
    auto drawLetter = [&] (const juce::Path& p, const char* text, bool on)
    {
        g.setColour (on ? juce::Colours::black : letter);
        g.drawText (text, p.getBounds(), juce::Justification::centred, true);
    };

    // B, the centre button.
    {
        const int u = (int) (0.28f * W), bh = (int) (0.28f * H);
        const float left = X + (float) ((Wi - u) / 2), top = Y + (float) ((Hi - bh) / 2);
        const float cy = top + (float) (bh / 2), a = (float) (int) (0.05f * W), v = (float) (int) (0.025f * H);
        const float half = (float) (u / 2);
        juce::Path p;
        p.startNewSubPath (left + half - a, top + (float) bh);
        p.quadraticTo (left, cy + v, left, cy);
        p.quadraticTo (left, cy - v, left + half - a, top);
        p.lineTo (left + half + a, top);
        p.quadraticTo (left + (float) u, cy - v, left + (float) u, cy);
        p.quadraticTo (left + (float) u, cy + v, left + half + a, top + (float) bh);
        p.closeSubPath();

        // The flags are indexed 0 for A, 1 for B and 2 for C; whoever sets them must keep to that
        // order.
        if (pressed[1])
        {
            g.setColour (accent);
            g.fillPath (p);
        }
        else
        {
            g.setColour (button);
            g.fillPath (p);
            g.setColour (button.brighter());
            g.strokePath (p, juce::PathStrokeType (1.0f));
        }
        drawLetter (p, "B", pressed[1]);
    }

    // A (top) and C (bottom): trapezoids narrowing towards the middle.
    const int t = (int) (H * 0.36f), i = (int) ((float) t * 0.2f), m = (int) (W * 0.2f);
    // For a box of 200 x 220: t 79, i 15, m 40, span 120, k 12, so the trapezoids are 96 wide and
    // 49 deep. A then covers Y + 15 to Y + 64, and B starts at Y + 79.
    const int span = Wi - 2 * m, k = (int) ((float) span * 0.1f);
    const float left = X + (float) (m + k);
    const int width = juce::jmax (span - 2 * k, 0);
    const float q = (float) (int) ((float) width * 0.25f), centre = left + (float) (width / 2);
    const int depth = juce::jmax (t - 2 * i, 0);

    auto trapezoid = [&] (float wideY, float narrowY)
    {
        juce::Path p;
        p.startNewSubPath (left, wideY);
        p.lineTo (centre - q, narrowY);
        p.lineTo (centre + q, narrowY);
        p.lineTo (left + (float) width, wideY);
        p.closeSubPath();
        return p;
    };

    // The wide edge comes first in the call and faces the rim. C mirrors A: at H 220 its narrow
    // edge is at Y + 156 and its wide edge at Y + 205, again 15 px from the rim.
    const auto pathA = trapezoid (Y + (float) i, Y + (float) (i + depth));
    const float narrowC = Y + H + (float) (i - t);
    const auto pathC = trapezoid (narrowC + (float) depth, narrowC);

    for (auto [path, index, text] : { std::tuple { &pathA, 0, "A" }, std::tuple { &pathC, 2, "C" } })
    {
        g.setColour (pressed[(size_t) index] ? accent : button);
        g.fillPath (*path);
        drawLetter (*path, text, pressed[(size_t) index]);
    }
}

//==============================================================================
GenkiWaveTapPanel::GenkiWaveTapPanel()
    : InspectorPanelComponent ("Tap")
{
    startTimer (41);
}

GenkiWaveTapPanel::~GenkiWaveTapPanel()
{
    stopTimer();
}

// The root lifts weak taps: 0.25 gives 0.5. A weaker tap during the decay changes nothing, and
// neither does a negative signal, because its root is NaN and the comparison fails.
void GenkiWaveTapPanel::tap (float signal)
{
    const float s = std::sqrt (signal);
    if (s > level)
        level = s;
}

void GenkiWaveTapPanel::timerCallback()
{
    if (level > 0.0f)
    {
        // From level 1 the cut-off is reached after 21 ticks, about 0.9 s; without it the level
        // would creep on towards zero long after the squares stopped changing.
        level *= 0.8f;
        if (level < 0.01f)
            level = 0.0f;
    }
    repaint();
}

void GenkiWaveTapPanel::paintContent (juce::Graphics& g, juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int side = juce::jmax (w - 20, 0);
    const int top = h > 20 ? y + (h - side - 20) / 2 + 10 : y - side / 2 + 10;
    const auto colour = getThemeColour (41, 20);

    for (int i = 1; i <= 20; ++i)
    {
        // Squares grow from the centre in steps of a twentieth of the side. The comparison is
        // strict: level 0.5 makes squares 1 to 9 solid, and level 1 still leaves the outermost one
        // faint.
        const int s = (int) ((float) side * (float) i / 20.0f);
        const float offset = (float) (side - s) / 2.0f;
        g.setColour ((float) i / 20.0f < level ? colour : colour.withAlpha ((juce::uint8) 0x40));
        g.drawRect (juce::Rectangle<float> ((float) (x + 10) + offset, (float) top + offset, (float) s, (float) s), 1.0f);
    }
}
