#pragma once

#include "platform/PromptScope.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Dialog windows on colours of the theme.

    A dialog launched through juce::DialogWindow::LaunchOptions keeps the background it
    was launched with (JUCE's light grey unless the caller picks one) through every theme
    switch. One opened here takes theme colour `lightId` in the light theme and `darkId`
    in the dark one when it opens and again whenever its look and feel changes, which
    setUITheme() tells every window on the desktop. It opens through `scope` and closes
    as JUCE's own does (the close button or Escape hides it, which ends its modal state
    and deletes it), or as cancelled once the scope no longer holds. Message thread only.
*/
namespace ThemedDialogWindow
{
    /** Opens the options' content in a new modal window that deletes itself when
        dismissed, and returns it; null when the scope does not hold. The options'
        background colour is not used. */
    juce::DialogWindow* open (const vorlet::PromptScope& scope, juce::DialogWindow::LaunchOptions& options,
                              int lightId = 25, int darkId = 31);
}
