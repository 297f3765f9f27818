#include "ui/toolkit/ThemedDialogWindow.h"

#include "ui/toolkit/ThemeColours.h"

ThemedDialogWindow::ThemedDialogWindow (juce::DialogWindow::LaunchOptions& options, int light, int dark)
    : juce::DialogWindow (options.dialogTitle, getThemeColour (light, dark), options.escapeKeyTriggersCloseButton, true,
                          options.componentToCentreAround != nullptr
                              ? juce::Component::getApproximateScaleFactorForComponent (options.componentToCentreAround)
                              : 1.0f),
      lightId (light), darkId (dark)
{
    if (options.content.willDeleteObject())
        setContentOwned (options.content.release(), true);
    else
        setContentNonOwned (options.content.release(), true);

    centreAroundComponent (options.componentToCentreAround, getWidth(), getHeight());
    setResizable (options.resizable, options.useBottomRightCornerResizer);
    setUsingNativeTitleBar (options.useNativeTitleBar);
}

juce::DialogWindow* ThemedDialogWindow::launchAsync (juce::DialogWindow::LaunchOptions& options, int light, int dark)
{
    jassert (options.content != nullptr);

    auto* window = new ThemedDialogWindow (options, light, dark);
    window->enterModalState (true, nullptr, true);
    return window;
}

void ThemedDialogWindow::closeButtonPressed()
{
    setVisible (false);   // ends the modal state, which deletes the window
}

void ThemedDialogWindow::lookAndFeelChanged()
{
    juce::DialogWindow::lookAndFeelChanged();
    setBackgroundColour (getThemeColour (lightId, darkId));
}
