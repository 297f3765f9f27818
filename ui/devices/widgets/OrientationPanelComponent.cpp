/*
 * Shows yaw and pitch as dots on two bars, roll as a marker on a dial, and the pointing direction
 * as text. setOrientation stores the three values in the child components and repaints; they turn
 * a value from 0 to 1 into a position when they paint. setDirection changes only the text.
 * layOutContent cuts the panel's body into strips, and the dial, its label and the button are
 * placed from what those cuts leave.
 */
#include "ui/devices/widgets/OrientationPanelComponent.h"
#include "devices/PointingDirections.h"
#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

#include <cmath>

//==============================================================================
void OrientationSlider::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (0xFF000000));
    g.setColour (getThemeColour (42));

    // The dot's centre sits at the value: on a 100 x 10 bar, 0.5 puts its left edge at 45. At 0
    // and 1 half the dot falls outside. The vertical bar uses 1 - value because y grows downwards,
    // so 1 is at the top.
    if (vertical == 0)
        g.fillEllipse ((float) W * value - (float) (H / 2), 0.0f, (float) H, (float) H);
    else
        g.fillEllipse (0.0f, (float) H * (1.0f - value) - (float) (W / 2), (float) W, (float) W);
}

//==============================================================================
RollSlider::RollSlider()
{
    // The dial repaints itself ten times a second, so a change to its value shows even when nobody
    // asks for a repaint.
    startTimer (100);
}

RollSlider::~RollSlider()
{
    stopTimer();
}

void RollSlider::timerCallback()
{
    repaint();
}

void RollSlider::paint (juce::Graphics& g)
{
    // NaN stands for an unknown roll and leaves the dial blank, background arc included.
    if (std::isnan (value))
        return;

    const int W = getWidth(), H = getHeight();
    const int m = juce::jmin (W, H);
    const juce::Rectangle<float> square ((float) ((W - m) / 2), (float) ((H - m) / 2), (float) m, (float) m);

    constexpr float limit = 2.0943952f;   // 120 degrees
    juce::Path arc;
    // JUCE measures these angles clockwise from the top, and the 0.7 cuts out the inner part,
    // leaving a ring that is open at the bottom.
    arc.addPieSegment (square, -limit, limit, 0.7f);
    g.setColour (juce::Colour (0xFF000000));
    g.fillPath (arc);

    // Maps 0 to 1 onto -180 to 180 degrees, then divides by 1.5 to fit the arc's 120 degrees each
    // way: 0.5 points straight up and 0.75 gives 90 / 1.5 = 60 degrees to the right.
    const float a = (value * juce::MathConstants<float>::twoPi - juce::MathConstants<float>::pi) / 1.5f;
    juce::Path marker;
    marker.addPieSegment (square, a - 0.12f, a + 0.12f, 0.7f);
    g.setColour (getThemeColour (42));
    g.fillPath (marker);
}

//==============================================================================
OrientationPanelComponent::DimLabel::DimLabel()
{
    setFont (juce::Font (12.0f));
    // Sets the first text colour; afterwards the callback picks it anew whenever the look and feel
    // changes.
    lookAndFeelChanged();
}

void OrientationPanelComponent::DimLabel::lookAndFeelChanged()
{
    // Half-white dims the names on the dark panel body; on the light body it would
    // vanish, so the light theme takes the panels' dark text grey.
    setColour (textColourId, currentUITheme == 1 ? getThemeColour (22)
                                                 : getThemeColour (20).withAlpha ((juce::uint8) 0x80));
}

//==============================================================================
OrientationPanelComponent::OrientationPanelComponent (bool showSetForwardsButton)
    : InspectorPanelComponent ("Orientation"),
      showSetForwards (showSetForwardsButton)
{
    pitchBar.vertical = 1;

    addAndMakeVisible (pitchBar);
    addAndMakeVisible (rollDial);
    addAndMakeVisible (yawBar);

    pitchBar.setTooltip (HelpTextManager::getHelpText (104));
    pitchLabel.setTooltip (HelpTextManager::getHelpText (104));
    yawBar.setTooltip (HelpTextManager::getHelpText (133));
    yawLabel.setTooltip (HelpTextManager::getHelpText (133));
    rollDial.setTooltip (HelpTextManager::getHelpText (116));
    rollLabel.setTooltip (HelpTextManager::getHelpText (116));
    setForwardsButton.setTooltip (HelpTextManager::getHelpText (119));
    setTooltip (HelpTextManager::getHelpText (93));
    directionLabel.setTooltip (HelpTextManager::getHelpText (6));

    yawLabel.setText ("Yaw", juce::dontSendNotification);
    rollLabel.setText ("Roll", juce::dontSendNotification);
    rollLabel.setJustificationType (juce::Justification::centred);
    pitchLabel.setText ("Pitch", juce::dontSendNotification);
    directionLabel.setJustificationType (juce::Justification::right);

    addAndMakeVisible (yawLabel);
    addAndMakeVisible (rollLabel);
    addAndMakeVisible (pitchLabel);
    addAndMakeVisible (directionLabel);

    // Without the flag the button never becomes a child and so never shows; layOutContent tests
    // the same flag before placing it.
    if (showSetForwards)
        addAndMakeVisible (setForwardsButton);
}

OrientationPanelComponent::~OrientationPanelComponent() = default;

void OrientationPanelComponent::setOrientation (float yaw, float pitch, float roll)
{
    // An unknown yaw or pitch keeps the bar's last position. NaN has to be tested first, since a
    // clamp's comparisons would not catch it. Roll is stored unclamped, NaN included, because the
    // dial handles that itself.
    if (! std::isnan (yaw))
        yawBar.value = juce::jlimit (0.0f, 1.0f, yaw);
    if (! std::isnan (pitch))
        pitchBar.value = juce::jlimit (0.0f, 1.0f, pitch);
    rollDial.value = roll;
    repaint();
}

void OrientationPanelComponent::setDirection (int directionIndex)
{
    // An index out of range leaves the previous direction's name showing.
    if (directionIndex < 0 || directionIndex >= PointingDirections::numDirections)
        return;

    directionLabel.setText (PointingDirections::getDirectionName (directionIndex), juce::dontSendNotification);
}

void OrientationPanelComponent::layOutContent (juce::Rectangle<int> body)
{
    auto area = body.reduced (5);   // sizes never go below 0

    auto top = area.removeFromTop (10);
    // The half is worked out before the strip is cut, so the yaw label gets the left half and the
    // direction label the remainder.
    yawLabel.setBounds (top.removeFromLeft (top.getWidth() / 2));
    directionLabel.setBounds (top);

    area.removeFromTop (8);
    yawBar.setBounds (area.removeFromTop (10));
    area.removeFromTop (5);

    // Taken after the yaw strip, so the pitch bar runs down the right edge from below the yaw bar
    // to the bottom of the area.
    pitchBar.setBounds (area.removeFromRight (10));

    // The 25 px margin leaves room under the dial for the 20 px roll label. With the extra 40 px
    // on top the dial starts 70 px below the yaw bar, clear of the button, which ends 30 px below
    // it.
    auto dial = area.reduced (25);
    dial.removeFromTop (40);
    rollDial.setBounds (dial);
    rollLabel.setBounds (dial.getX(), dial.getBottom(), dial.getWidth(), 20);

    if (showSetForwards)
        setForwardsButton.setBounds (yawBar.getX() + yawBar.getWidth() / 2 - 9, yawBar.getBottom() + 8, 22, 22);

    // "Pitch" reads upwards just left of the top of the pitch bar.
    const auto p = pitchBar.getBounds();
    pitchLabel.setTransform ({});
    pitchLabel.setBounds (p.getX() - 40, p.getY() + 10, 60, 20);
    // The pivot is the centre of the 60 x 20 bounds set above, so a quarter turn anticlockwise
    // makes the label 20 px wide and 60 high, its right edge meeting the left edge of the pitch
    // bar.
    pitchLabel.setTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                              (float) (p.getX() - 10), (float) (p.getY() + 20)));
}
