/*
 * Draws a hand position as a dot in a square and a height bar above it. The geometry is computed
 * afresh from the three public values at each paint, so changing them needs only a repaint.
 */
#include "ui/devices/HandPositionPanel.h"

#include "ui/toolkit/ThemeColours.h"

HandPositionPanel::HandPositionPanel()
    : InspectorPanelComponent ("Hand Position")
{
}

HandPositionPanel::Layout HandPositionPanel::layOut (juce::Rectangle<int> body) const
{
    Layout l;
    auto area = body.reduced (juce::jmin (5, body.getWidth() / 2), juce::jmin (5, body.getHeight() / 2));
    // The square takes the bottom and the bar what is left: a body of 100 by 150 gives a box of 84
    // by 84 and a bar 39 high.
    const int side = juce::jmin (area.getWidth(), area.getHeight());
    auto boxArea = area.removeFromBottom (side);
    l.box = boxArea.reduced (juce::jmin (3, boxArea.getWidth() / 2), juce::jmin (3, boxArea.getHeight() / 2));

    // The dot's radius of 4 is kept free on each side, so values from 0 to 1 stay inside the box;
    // 1 - frontToBack puts 1 at the top.
    l.dot = { (float) l.box.getX() + 4.0f + (float) juce::jmax (0, l.box.getWidth() - 8) * leftToRight,
              (float) l.box.getY() + 4.0f + (float) juce::jmax (0, l.box.getHeight() - 8) * (1.0f - frontToBack) };

    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    l.bar = { x + 4, y + juce::jmin (h, 5) + 3, juce::jmax (0, w - 8), juce::jmax (0, h - juce::jmin (h, 5) - 6) };

    // The unfilled part: height 0.25 skips three quarters of the bar.
    const float skipped = juce::jmin ((float) l.bar.getHeight(), (1.0f - height) * (float) l.bar.getHeight());
    auto filled = l.bar.toFloat();
    filled.removeFromTop (skipped);
    l.filled = filled.toNearestInt();
    return l;
}

void HandPositionPanel::paintContent (juce::Graphics& g, juce::Rectangle<int> body)
{
    const auto l = layOut (body);

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (l.box.toFloat(), 2.0f);

    g.setColour (getThemeColour (42));
    {
        // A dot beyond the box stays within the panel's body.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (body);
        g.fillEllipse (l.dot.x - 4.0f, l.dot.y - 4.0f, 8.0f, 8.0f);
    }

    g.setColour (juce::Colours::black);
    g.fillRect (l.bar);
    g.setColour (getThemeColour (42));
    g.fillRect (l.filled);
}
