/*
 * Shows activity as a level from 0 to 1 that paint() uses to blend two theme colours; light() sets
 * it to full and a timer lowers it.
 */
#include "ui/scene/InputIndicatorComponent.h"

#include "ui/toolkit/HelpTextManager.h"
#include "ui/toolkit/ThemeColours.h"

InputIndicatorComponent::InputIndicatorComponent()
{
    setInterceptsMouseClicks (false, false);
    setTooltip (HelpTextManager::getHelpText (48));
}

void InputIndicatorComponent::light()
{
    // A running fade would otherwise dim the light again at its next tick.
    stopTimer();
    level = 1.0f;
    repaint();
}

void InputIndicatorComponent::startFading()
{
    startTimer (fadeIntervalMs);
}

void InputIndicatorComponent::timerCallback()
{
    auto next = level.load() * fadeFactor;

    // From 1.0 the ticks give 0.5, 0.25, 0.125, then 0.0625, which snaps to 0 and ends the timer
    // on the fourth.
    if (next < 0.1f)
    {
        next = 0.0f;
        stopTimer();
    }

    level = next;
    repaint();
}

void InputIndicatorComponent::paint (juce::Graphics& g)
{
    g.setColour (getThemeColour (23).interpolatedWith (getThemeColour (44), level.load()));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
}
