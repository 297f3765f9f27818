/*
 * Keeps recent samples in a ring and draws them as a curve or a level bar, depending on the width.
 * Pushing overwrites the slot at the write index, and painting reads relative to that same index.
 * Mouse presses and drags write the threshold as a fraction of the height, which painting converts
 * back to a y position.
 */
#include "ui/toolkit/InputEventGraph.h"

#include "ui/toolkit/ThemeColours.h"

InputEventGraph::InputEventGraph (const juce::Value& thresholdSource, bool shouldShowThreshold)
    : values ((size_t) numValues, 0.0f),
      showThreshold (shouldShowThreshold)
{
    // referTo shares the caller's value source, so a drag here changes the owner's threshold too.
    threshold.referTo (thresholdSource);
}

void InputEventGraph::pushValue (float value)
{
    values[(size_t) writeIndex] = value;
    writeIndex = (writeIndex + 1) % numValues;
    repaint();
}

void InputEventGraph::setThresholdFrom (const juce::MouseEvent& e)
{
    const double H = getHeight();
    // A height of 200 and y of 50 give 0.75; the check avoids dividing by zero.
    if (H > 0.0)
        threshold = (H - (double) e.position.y) / H;
    repaint();
}

void InputEventGraph::mouseDown (const juce::MouseEvent& e)   { setThresholdFrom (e); }
void InputEventGraph::mouseDrag (const juce::MouseEvent& e)   { setThresholdFrom (e); }

void InputEventGraph::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x1c));

    if (getWidth() <= 100)
    {
        float m = 0.0f;
        // Adding numValues keeps the index from going negative: write index 3 with i 5 gives slot
        // 48.
        for (int i = 1; i <= 10; ++i)
            m = juce::jmax (m, values[(size_t) ((writeIndex - i + numValues) % numValues)]);

        if (m > 0.0f)
        {
            const int t = (int) (H - m * H);
            g.setColour (juce::Colours::white);
            g.fillRect (0, t, getWidth(), getHeight() - t);
        }
    }
    else
    {
        juce::Path curve;
        // The write index marks the oldest slot, so the curve runs from oldest to newest, left to
        // right.
        for (int i = 0; i < numValues; ++i)
        {
            const juce::Point<float> p ((float) i * W / (float) numValues,
                                        (1.0f - values[(size_t) ((writeIndex + i) % numValues)]) * H);
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }

        g.setColour (juce::Colours::white);
        g.strokePath (curve.createPathWithRoundedCorners (5.0f),
                      juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    if (showThreshold)
    {
        const float y = H * (1.0f - (float) (double) threshold.getValue());
        g.setColour (getThemeColour (42));
        g.drawLine (0.0f, y, W, y, 2.0f);
    }
}
