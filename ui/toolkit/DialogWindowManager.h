#pragma once

#include "platform/PromptScope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Opens panels in their own dialog windows: titled, modal, deleting themselves when
    dismissed, on the theme's background. Keeps every window it opened, so that the
    ones still open can be closed at shutdown (newest first). Message thread only.
*/
class DialogWindowManager
{
public:
    DialogWindowManager() = default;
    ~DialogWindowManager();

    /** Content that must agree before its window closes, such as one whose job cannot
        stop at any moment. The close button and Escape ask it; it may close its window
        later itself with closeWindowOf(). Shutdown deletes the window without asking. */
    class ClosingContent
    {
    public:
        virtual ~ClosingContent() = default;

        /** Message thread: true lets the window close now; false keeps it open. */
        virtual bool windowCloseRequested() = 0;
    };

    /** Closes the dialog window that holds `content` as its close button would, without
        asking the content (message thread). False when no dialog window holds it. */
    static bool closeWindowOf (juce::Component& content);

    /** Opens `content` (the window takes it over) through `scope` in a new modal dialog
        window and returns at once with the window; null (the content deleted) when the
        scope does not hold. The window is as large as the content, has the native title
        bar, is resizable and closes on Escape (content that is a ClosingContent is asked
        first); once the scope no longer holds it closes without asking. */
    juce::Component* openDialogWindow (const vorlet::PromptScope& scope, const juce::String& title, juce::Component* content);

    /** Every window opened so far, in opening order; an entry is null once its window
        was dismissed (or otherwise deleted). */
    std::vector<juce::Component*> getOpenWindows() const;

    /** Where the dialogs' background colour comes from (the look and feel installs the
        theme's dialog colour); read when a dialog opens and again whenever its look and
        feel changes (a theme switch). Empty: the default look and feel's window colour. */
    static void setBackgroundColourSource (std::function<juce::Colour()> source);

    JUCE_DECLARE_SINGLETON (DialogWindowManager, false)

private:
    std::vector<juce::Component::SafePointer<juce::Component>> openWindows;

    JUCE_DECLARE_NON_COPYABLE (DialogWindowManager)
};
