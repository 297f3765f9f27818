#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace juce { class PopupMenu; class Component; }

namespace vorlet
{

/** Every question, file chooser and message box the program puts in front of
    the user goes through here, so that tests can script the answers.

    The program uses JUCE's windows (message boxes without icon, native file
    choosers where the desktop offers them, else the program's own FileChooserWindow);
    a test installs its own object with setForTesting().
*/
class UserPrompts
{
public:
    virtual ~UserPrompts() = default;

    /** Answers of the three-button question "Save" / "Don't Save" / "Cancel";
        the numbers are the buttons' results. */
    enum class SaveAnswer { cancel = 0, dontSave = 1, save = 2 };

    /** An information box without icon and with one "OK" button. Returns at once;
        may be called from any thread (the box is shown on the message thread). */
    virtual void showMessageAsync (const juce::String& title, const juce::String& message) = 0;

    /** An information box like showMessageAsync() that also shows `copyableText` (an
        address, a path) in a read-only field named copyableFieldName, all of it selected
        and holding the keyboard focus, so Ctrl+C copies it. "OK" (Return or Escape)
        closes it. Returns at once; any thread. By default the text follows the message
        in a plain message box. */
    virtual void showMessageWithCopyableTextAsync (const juce::String& title, const juce::String& message,
                                                   const juce::String& copyableText)
    {
        showMessageAsync (title, message + "\n\n" + copyableText);
    }

    /** Waits, running the event loop, until the message boxes of the program's own
        showMessageAsync() and showMessageWithCopyableTextAsync() that are in front of
        every other modal window are answered; returns at once when there is none. A
        window about to open modally (a file chooser) calls it first: opened over such a
        box, it would take every click and key until it closed and leave the box showing
        without an answer. A box raised while such a window is open comes in front of it
        and is answered there. Message thread only. */
    static void answerShownMessagesFirst();

    /** The name of the field of showMessageWithCopyableTextAsync(). */
    static constexpr const char* copyableFieldName = "copyable";

    /** A modal question without icon with the buttons "Save" (Return),
        "Don't Save" and "Cancel" (Escape). Message thread only. */
    virtual SaveAnswer askSaveDontSaveCancel (const juce::String& title, const juce::String& message) = 0;

    /** The same question without a modal loop: returns at once and, once the user has
        chosen, calls `answered` on the message thread. Message thread only. By default
        the question is askSaveDontSaveCancel() asked from a message of its own. */
    virtual void askSaveDontSaveCancelAsync (const juce::String& title, const juce::String& message,
                                             std::function<void (SaveAnswer)> answered);

    /** A modal question without icon with the buttons "OK" and "Cancel";
        true for "OK". Message thread only. */
    virtual bool askOkCancel (const juce::String& title, const juce::String& message) = 0;

    /** A modal question without icon with a confirming button (Return) and a cancelling
        one (Escape); true for the confirming one. Message thread only. By default it is
        the OK / Cancel question. */
    virtual bool askConfirmation (const juce::String& title, const juce::String& message,
                                  const juce::String& confirmButton, const juce::String& cancelButton)
    {
        juce::ignoreUnused (confirmButton, cancelButton);
        return askOkCancel (title, message);
    }

    /** The confirmation question without a modal loop: returns at once and, once the user
        has chosen, calls `answered` on the message thread (true for the confirming button).
        Message thread only. By default the question is askConfirmation() asked from a
        message of its own. */
    virtual void askConfirmationAsync (const juce::String& title, const juce::String& message,
                                       const juce::String& confirmButton, const juce::String& cancelButton,
                                       std::function<void (bool)> answered);

    /** A modal question without icon with the buttons "Yes" and "No"; true for "Yes".
        Message thread only. */
    virtual bool askYesNo (const juce::String& title, const juce::String& message) = 0;

    /** A modal box without icon with one button, shown until the user presses it.
        Message thread only; other threads go on working meanwhile. */
    virtual void showModalMessage (const juce::String& title, const juce::String& message,
                                   const juce::String& buttonText) = 0;

    /** A modal chooser for a file to write, filtered by `pattern` (such as "*.vorlet").
        `start` is a folder to start in, or a file whose name is filled in (see
        chooserStartLocation). A chosen name that lacks the pattern's extension gets it (withExtensionOf),
        and when a file of the completed name exists the user is asked before it is
        replaced. Returns the file to write, or File() when the chooser was dismissed or
        the replacement declined. `stillWanted`, when given, is asked once the chooser
        has closed: false gives File() without asking about the replacement (what the
        file was chosen for is gone). Message thread only. */
    juce::File chooseFileToSave (const juce::String& title, const juce::File& start,
                                 const juce::String& pattern,
                                 const std::function<bool()>& stillWanted = {});

    /** `chosen` with the extension of `pattern` appended unless its name already ends in
        one of the pattern's extensions (compared without regard to case, so "show.VORLET"
        stays): "show" and "show.v1" become "show.vorlet" and "show.v1.vorlet" under
        "*.vorlet". Patterns are ";"-separated ("*.vorlet;*.vlt": the first is appended);
        a pattern without an extension ("*", "*.*", empty) leaves every name as it is. */
    static juce::File withExtensionOf (const juce::File& chosen, const juce::String& pattern);

    /** Where a chooser given `start` opens: `start` itself when it is an existing folder
        or file; a missing name with an extension ("Untitled Project.vorlet") is a name to
        fill in, in its folder where that exists; otherwise (and for a missing folder) the
        documents folder where it exists, else the home folder. */
    static juce::File chooserStartLocation (const juce::File& start);

    /** A modal chooser for an existing file; File() when dismissed. */
    virtual juce::File chooseFileToOpen (const juce::String& title, const juce::File& startFolder,
                                         const juce::String& pattern) = 0;

    /** A modal chooser for a folder, starting in `startFolder`; File() when dismissed.
        Prompts that choose no folders answer "dismissed". */
    virtual juce::File chooseFolder (const juce::String& title, const juce::File& startFolder)
    {
        juce::ignoreUnused (title, startFolder);
        return {};
    }

    /** A modal question without icon with a text field (named `editorName`, holding
        `initialText` at first) and the buttons "OK" (Return) and "Cancel" (Escape). The
        field's text for "OK", nothing for "Cancel" (all that prompts without text fields
        answer). Message thread only. */
    virtual std::optional<juce::String> askText (const juce::String& title, const juce::String& message,
                                                 const juce::String& initialText, const juce::String& editorName)
    {
        juce::ignoreUnused (title, message, initialText, editorName);
        return std::nullopt;
    }

    /** A modal box without icon that offers a list to pick from (a combo box named
        `comboName`, labelled `comboLabel`, the first item selected), optionally a text
        block and a text field named `editorName` (no field when the name is empty),
        and the buttons `okButton` (Return) and, unless empty, `cancelButton` (Escape). */
    struct ChoiceQuestion
    {
        juce::String title, message;
        juce::String comboName, comboLabel;
        juce::StringArray items;
        juce::String textBlock, editorName;
        juce::String okButton { "OK" }, cancelButton;
    };

    /** The picked item's index and the text field's text (trimmed by nobody). */
    struct ChoiceAnswer
    {
        int index = -1;
        juce::String text;
    };

    /** Shows the choice question; nothing when it was cancelled (all that prompts
        without choices answer). Message thread only. */
    virtual std::optional<ChoiceAnswer> askChoice (const ChoiceQuestion& question)
    {
        juce::ignoreUnused (question);
        return std::nullopt;
    }

    /** A pop-up menu shown modally at the mouse. Returns the id of the chosen item,
        0 when the menu was dismissed (which is all that prompts without menus answer).
        Message thread only. */
    virtual int showMenu (const juce::PopupMenu& menu)   { juce::ignoreUnused (menu); return 0; }

    /** The pop-up menu at the mouse without a modal loop: returns at once, and `chosen`
        is called later on the message thread with the chosen item's id, 0 when the menu
        was dismissed. Other messages run while the menu is open, so a component that asks
        may be deleted before the answer comes: `chosen` checks that it still exists (a
        SafePointer). By default the answer is that of showMenu(), delivered by a later
        message. Message thread only. */
    virtual void showMenuAsync (const juce::PopupMenu& menu, std::function<void (int)> chosen);

    /** The prompts in use: the one installed for testing, or JUCE's windows. */
    static UserPrompts& get();

    /** Installs `prompts` (not owned) in place of JUCE's windows; nullptr restores them. */
    static void setForTesting (UserPrompts* prompts);

protected:
    /** The save chooser itself: the file named by the user, as typed, or File() when
        dismissed. It asks nothing about existing files: chooseFileToSave() does, for the
        completed name. */
    virtual juce::File showSaveChooser (const juce::String& title, const juce::File& start,
                                        const juce::String& pattern) = 0;
};

} // namespace vorlet
