#pragma once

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

    /** Opens `content` (the window takes it over) in a new modal dialog window and
        returns at once with the window. The window is as large as the content, has the
        native title bar, is resizable and closes on Escape. */
    juce::Component* openDialogWindow (const juce::String& title, juce::Component* content);

    /** Every window opened so far, in opening order; an entry is null once its window
        was dismissed (or otherwise deleted). */
    std::vector<juce::Component*> getOpenWindows() const;

    /** Where the dialogs' background colour comes from (the look and feel installs the
        theme's dialog colour); read each time a dialog opens. Empty: mid grey. */
    static void setBackgroundColourSource (std::function<juce::Colour()> source);

    JUCE_DECLARE_SINGLETON (DialogWindowManager, false)

private:
    std::vector<juce::Component::SafePointer<juce::Component>> openWindows;

    JUCE_DECLARE_NON_COPYABLE (DialogWindowManager)
};
