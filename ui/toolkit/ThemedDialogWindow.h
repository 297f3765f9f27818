#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's launched dialog window on a colour of the theme.

    A dialog launched through juce::DialogWindow::LaunchOptions keeps the background it
    was launched with (JUCE's light grey unless the caller picks one) through every theme
    switch. This one takes theme colour `lightId` in the light theme and `darkId` in the
    dark one when it opens and again whenever its look and feel changes, which
    setUITheme() tells every window on the desktop. It closes as JUCE's own does: the
    close button hides it, which ends its modal state and deletes it. Message thread only.
*/
class ThemedDialogWindow final : public juce::DialogWindow
{
public:
    ThemedDialogWindow (juce::DialogWindow::LaunchOptions& options, int lightId, int darkId);

    /** Opens the options' content in a new modal window that deletes itself when
        dismissed, as LaunchOptions::launchAsync() does, and returns it. The options'
        background colour is not used. */
    static juce::DialogWindow* launchAsync (juce::DialogWindow::LaunchOptions& options, int lightId = 25, int darkId = 31);

    void closeButtonPressed() override;
    void lookAndFeelChanged() override;

private:
    const int lightId, darkId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemedDialogWindow)
};
