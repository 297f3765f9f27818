/*
 * Hands the scope a background function holding the two ids instead of a finished colour, so each
 * call reads the current theme.
 */
#include "ui/toolkit/ThemedDialogWindow.h"

#include "ui/toolkit/ThemeColours.h"

juce::DialogWindow* ThemedDialogWindow::open (const vorlet::PromptScope& scope, juce::DialogWindow::LaunchOptions& options,
                                              int light, int dark)
{
    vorlet::PromptScope::DialogLook look;
    look.background = [light, dark] { return getThemeColour (light, dark); };
    return scope.openDialog (options, std::move (look));
}
