#pragma once

#include "platform/UserPrompts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlet
{

/** What a window that answers later acts on, and what the user saw when it opened:
    the way every menu, question, file chooser, dialog window and call-out box that
    acts on something is put to the user. The framework's calls that open such windows
    are made here and nowhere else outside platform/ (a check in the test suite names
    any other use).

    Messages keep flowing while a menu or question is open (a modal loop, or none at
    all): remote control switches arrangements and scenes, a second launch hands over a
    project, pages and rows are rebuilt. A scope therefore holds
      - the thing asked about by identity (its tree, never a row, a name or an index),
        which must still hang in the tree it hung in;
      - the component that asked, by a safe pointer, which must still exist;
      - what was shown when it opened (the project, the arrangement, the scene: each a
        function giving the tree shown now), which must still be shown;
      - what it belongs to that is under way (a project load: a token), which must not
        have been given up.
    Once one of these fails the scope no longer holds: an open menu, question, chooser,
    dialog or call-out is closed as if cancelled where the toolkit allows, and in any
    case its answer is "cancelled" (0, false, File(), nothing), so the caller acts on
    nothing. Callers act only on
    a confirming answer and touch neither `this` nor the row afterwards otherwise.

    A question, chooser, dialog or call-out blocks every window beneath it: the menus
    open when it opens close as dismissed (their answer 0), whatever their scopes.

    The sync calls run the prompts' modal loop; after it, a caller may have been
    deleted: they answer "cancelled" then, so the caller returns without touching
    itself. The async calls call back only while the scope holds.

    A copyable value; message thread only.
*/
class PromptScope
{
public:
    /** A prompt asked by `asker` (may be null: then no component must survive) about
        `target` (may be invalid: about what is shown only). */
    explicit PromptScope (juce::Component* asker = nullptr, juce::ValueTree target = {});

    using ShownTree = std::function<juce::ValueTree()>;

    /** The prompt is also about what `shown` gives now: when it later gives another
        tree (another project loaded, another arrangement or scene shown), the prompt is
        cancelled. */
    PromptScope& whileShown (ShownTree shown);

    /** The prompt also belongs to something under way that `token` stands for (a project
        load): once the token has expired (its owner let it go), the prompt is cancelled.
        An expired token (an empty one too) never holds. Whoever lets a token expire calls
        recheckOpenPrompts(), so that its prompts open now close. */
    PromptScope& whileAlive (std::weak_ptr<const void> token);

    /** The thing asked about, as it was given. */
    const juce::ValueTree& getTarget() const noexcept   { return target; }

    /** True while the asker (if any) exists, the target hangs where it hung,
        everything watched is still shown and every token is alive. */
    bool holds() const;

    //==============================================================================
    /** The menu at the mouse, modally: the chosen id, 0 when dismissed or when the
        scope no longer holds afterwards. */
    int showMenu (const juce::PopupMenu& menu) const;

    /** The menu without a modal loop; `chosen` is called with the chosen id (never 0)
        only when one was chosen and the scope still holds. */
    void showMenuAsync (const juce::PopupMenu& menu, std::function<void (int)> chosen) const;

    /** The OK / Cancel question; true only for "OK" while the scope holds. */
    bool askOkCancel (const juce::String& title, const juce::String& message) const;

    /** The confirmation question; true only for the confirming button while the scope holds. */
    bool askConfirmation (const juce::String& title, const juce::String& message,
                          const juce::String& confirmButton, const juce::String& cancelButton) const;

    /** The confirmation question without a modal loop; `confirmed` is called only for
        the confirming button while the scope holds. */
    void askConfirmationAsync (const juce::String& title, const juce::String& message,
                               const juce::String& confirmButton, const juce::String& cancelButton,
                               std::function<void()> confirmed) const;

    /** The same question for a caller that needs either answer: `answered` is called
        with true for the confirming button and false for the other, only while the scope
        holds. */
    void askConfirmationAsync (const juce::String& title, const juce::String& message,
                               const juce::String& confirmButton, const juce::String& cancelButton,
                               std::function<void (bool)> answered) const;

    /** The Save / Don't Save / Cancel question; "Cancel" unless the scope still holds. */
    UserPrompts::SaveAnswer askSaveDontSaveCancel (const juce::String& title, const juce::String& message) const;

    /** The same question without a modal loop; `answered` is called with the answer only
        while the scope holds. */
    void askSaveDontSaveCancelAsync (const juce::String& title, const juce::String& message,
                                     std::function<void (UserPrompts::SaveAnswer)> answered) const;

    /** The Yes / No question; true only for "Yes" while the scope holds. */
    bool askYesNo (const juce::String& title, const juce::String& message) const;

    /** The box with one button for a caller that goes on once it is closed (what it
        does then acts on what the scope holds): true only when its button closed it
        while the scope holds. Once the scope no longer holds the box closes by itself
        and answers false; the caller may be gone then and touches nothing. */
    bool showModalMessage (const juce::String& title, const juce::String& message, const juce::String& buttonText) const;

    /** The text question; the text only for "OK" while the scope holds. */
    std::optional<juce::String> askText (const juce::String& title, const juce::String& message,
                                         const juce::String& initialText, const juce::String& editorName) const;

    /** The choice question; the answer only for its OK button while the scope holds. */
    std::optional<UserPrompts::ChoiceAnswer> askChoice (const UserPrompts::ChoiceQuestion& question) const;

    //==============================================================================
    /** The chooser for an existing file; File() when dismissed or when the scope no
        longer holds afterwards (the caller may be gone then). */
    juce::File chooseFileToOpen (const juce::String& title, const juce::File& start, const juce::String& pattern) const;

    /** The chooser for a file to write (UserPrompts::chooseFileToSave: the pattern's
        extension completed, a replacement asked about only while the scope holds); File()
        when dismissed, declined or when the scope no longer holds afterwards. */
    juce::File chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String& pattern) const;

    /** The chooser for a folder; File() when dismissed or when the scope no longer holds. */
    juce::File chooseFolder (const juce::String& title, const juce::File& start) const;

    //==============================================================================
    /** How a dialog window looks and closes. */
    struct DialogLook
    {
        /** Its background, read when it opens and whenever its look and feel changes (a
            theme switch); empty: the look and feel's window colour. */
        std::function<juce::Colour()> background;

        /** Asked by the close button and Escape: true lets the window close now. Empty:
            it closes. Closing because the scope no longer holds asks nothing. */
        std::function<bool()> closeRequested;
    };

    /** Opens the options' content in a new modal dialog window that deletes itself when
        dismissed, and returns it at once; null (the content deleted when owned) when the
        scope does not hold. Once the scope no longer holds the window is dismissed, which
        deletes its content: whatever the content would answer goes nowhere. */
    juce::DialogWindow* openDialog (juce::DialogWindow::LaunchOptions& options, DialogLook look = {}) const;

    /** Runs the options' content in a modal dialog window until it is dismissed: the
        window's result, or 0 when dismissed because the scope no longer held (or did not
        hold at first). */
    int runDialog (juce::DialogWindow::LaunchOptions& options) const;

    /** Opens `content` in a call-out box pointing at `area` (screen coordinates), which
        deletes itself when dismissed; null when the scope does not hold. Once the scope
        no longer holds the box is dismissed. */
    juce::CallOutBox* openCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area) const;

    /** `answer` made to run only while the scope holds: for a dialog's content that
        calls back with its choice. */
    template <typename... Args>
    std::function<void (Args...)> whileHolding (std::function<void (Args...)> answer) const
    {
        return [scope = *this, answer = std::move (answer)] (Args... args)
        {
            if (answer != nullptr && scope.holds())
                answer (args...);
        };
    }

    //==============================================================================
    /** Checks every open menu and question again, closing those whose scope no longer
        holds. Called by whatever replaces what is shown without changing the trees the
        scopes listen to (a project load binds new trees and leaves the old ones as they
        were). */
    static void recheckOpenPrompts();

    /** Closes every menu, question, chooser, dialog and call-out open now, each as its
        Cancel would, and lets them go at once: their callers hear "cancelled" and the
        windows that delete themselves are deleted before this returns. For an ending,
        before the windows they belong to and the look and feel they draw with go (the
        message loop may have stopped already). */
    static void closeAllOpenWindows();

private:
    class Watch;

    /** Keeps `window` (just opened modally) watched until its modal state ends. */
    void watchWindow (juce::Component& window) const;

    /** The watches of the menus and questions open now (message thread). */
    static std::vector<Watch*>& openWatches();

    static juce::ValueTree rootOf (const juce::ValueTree& tree);

    /** The answer `ask` gives while a Watch of this scope (a menu's when `isMenu`) is
        open, or `cancelled` when the scope does not hold before or after. */
    template <typename Answer, typename Ask>
    Answer askWhileHolding (Answer cancelled, bool isMenu, Ask&& ask) const;

    juce::Component::SafePointer<juce::Component> asker;
    bool askedByComponent = false;
    juce::ValueTree target, targetParent, targetRoot;

    struct Shown
    {
        ShownTree now;
        juce::ValueTree atOpening;
    };
    std::vector<Shown> shown;
    std::vector<std::weak_ptr<const void>> tokens;
};

} // namespace vorlet
