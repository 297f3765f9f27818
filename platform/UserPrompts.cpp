/*
 * Puts questions, messages, menus and file choosers before the user, in JUCE's windows unless a
 * test has installed an object of its own. Callers obtain the prompts from get();
 * chooseFileToSave() and the default asynchronous methods are built on the virtual ones, so an
 * installed object answers their inner questions too. Message boxes run no loop of their own and
 * are remembered in one shared list, which the native choosers work through with
 * answerShownMessagesFirst() before they open. Blocking questions run a modal loop, so other
 * messages are handled before they return. Window stacking is arranged just before a window opens,
 * because it depends on how many modal components are up at that moment.
 */
#include "platform/UserPrompts.h"

#include "platform/FileChooserWindow.h"
#include "platform/WindowStacking.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <algorithm>
#include <atomic>

namespace vorlet
{

namespace
{
    /** The message boxes of showMessageAsync() and showMessageWithCopyableTextAsync() that
        are up (each deletes itself when answered). Message thread only. */
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>>& shownMessages()
    {
        // The list does not own the boxes: a SafePointer turns null when its box deletes itself,
        // so an entry can go stale but cannot dangle. Whoever reads the list drops the null
        // entries first.
        static juce::Array<juce::Component::SafePointer<juce::AlertWindow>> boxes;
        return boxes;
    }

    /** Shows the box modally without a loop of its own; it deletes itself when answered. */
    void showMessageBox (juce::AlertWindow* box)
    {
        // Removing the answered boxes here keeps the list from growing with each message shown.
        auto& boxes = shownMessages();
        boxes.removeIf ([] (auto& b) { return b == nullptr; });
        boxes.add (box);
        closeMenusBeneathModalWindow();
        keepInFrontWhileModal (*box);   // above a chooser or question open beneath it
        // The arguments take the keyboard focus, set no callback and have the box deleted once it
        // leaves its modal state. The call does not wait, so the caller may still use the box
        // straight afterwards, but must not delete it.
        box->enterModalState (true, nullptr, true);
    }

    /** The window the call about to run opens, whoever builds it, stays above the
        windows it blocks (WindowStacking). */
    void keepNextWindowInFront()
    {
        // The number is read before the new window exists, so it separates old from new: with two
        // modal components up, 2 is passed and the next one to open is the third. Call this
        // directly before the opening call, since a window opened or closed in between would shift
        // the count.
        keepModalWindowsInFrontAbove (juce::ModalComponentManager::getInstance()->getNumModalComponents());
    }

    /** For a question, message box or chooser about to open: it blocks every window
        beneath it, so the menus open now close as dismissed, and it stays in front. */
    void blockWindowsBeneathNextWindow()
    {
        closeMenusBeneathModalWindow();
        keepNextWindowInFront();
    }

    /** JUCE's own windows. */
    class JucePrompts final : public UserPrompts
    {
    public:
        void showMessageAsync (const juce::String& title, const juce::String& message) override
        {
            // The strings are captured by value because the lambda may run from a posted message,
            // after the caller's references have gone.
            auto show = [title, message]
            {
                // The box JUCE's showMessageBoxAsync() makes (OK, Return and Escape), held
                // here so that a chooser opening meanwhile can wait for its answer.
                showMessageBox (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
                    title, message, "OK", {}, {}, juce::MessageBoxIconType::NoIcon, 1, nullptr));
            };

            // On the message thread the box is up when this method returns; from another thread it
            // appears when the posted message is handled, so the caller cannot count on seeing it
            // yet.
            if (juce::MessageManager::existsAndIsCurrentThread())
                show();
            else
                juce::MessageManager::callAsync (std::move (show));
        }

        void showMessageWithCopyableTextAsync (const juce::String& title, const juce::String& message,
                                               const juce::String& copyableText) override
        {
            auto show = [title, message, copyableText]
            {
                // Created with new and not deleted here: showMessageBox() hands it over to JUCE's
                // modal handling, which deletes it when it is answered.
                auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon);
                window->addTextEditor (copyableFieldName, copyableText);
                window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey),
                                   juce::KeyPress (juce::KeyPress::escapeKey));

                // The field belongs to the window and is found again by the name it was added
                // under, which is also how a test can find it.
                auto* field = window->getTextEditor (copyableFieldName);
                field->setReadOnly (true);
                field->setSelectAllWhenFocused (true);

                // The box has to be showing before the field can take the keyboard focus, and
                // entering the modal state gives the focus to the window first. Focusing and
                // selecting therefore come after this call, which returns while the window still
                // exists.
                showMessageBox (window);
                field->grabKeyboardFocus();
                field->selectAll();
            };

            if (juce::MessageManager::existsAndIsCurrentThread())
                show();
            else
                juce::MessageManager::callAsync (std::move (show));
        }

        SaveAnswer askSaveDontSaveCancel (const juce::String& title, const juce::String& message) override
        {
            // The check works in debug builds alone; elsewhere, keeping to the message thread is
            // the caller's duty. The same holds for the other assertions of this kind below.
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            blockWindowsBeneathNextWindow();
            // JUCE answers 1 for the first button, 2 for the second and 0 for the third.
            auto r = juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::NoIcon, title, message,
                                                            "Save", "Don't Save", "Cancel",
                                                            nullptr, nullptr);
            // JUCE's results are not the enum's values and must be mapped, not cast: result 1 is
            // save, whose value is 2, and result 2 is dontSave, whose value is 1. Whatever else
            // comes back counts as cancel, so a dismissed question neither saves nor discards.
            if (r == 1) return SaveAnswer::save;
            if (r == 2) return SaveAnswer::dontSave;
            return SaveAnswer::cancel;
        }

        void askSaveDontSaveCancelAsync (const juce::String& title, const juce::String& message,
                                         std::function<void (SaveAnswer)> answered) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            keepNextWindowInFront();
            // Given a callback, JUCE shows the box and returns at once, so the return value says
            // nothing here. The callback object is handed to JUCE, and it holds its own copy of
            // `answered`, which outlives this call.
            juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::NoIcon, title, message,
                                                   "Save", "Don't Save", "Cancel", nullptr,
                                                   juce::ModalCallbackFunction::create ([answered] (int result)
                                                   {
                                                       // 1 for the first button, 2 for the second, 0 for the third.
                                                       if (answered)
                                                           answered (result == 1 ? SaveAnswer::save
                                                                     : result == 2 ? SaveAnswer::dontSave
                                                                                   : SaveAnswer::cancel);
                                                   }));
        }

        bool askOkCancel (const juce::String& title, const juce::String& message) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            blockWindowsBeneathNextWindow();
            // True stands for the first button, so the affirmative label has to come first here
            // and in the other two-button questions.
            return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message,
                                                       "OK", "Cancel", nullptr, nullptr);
        }

        bool askConfirmation (const juce::String& title, const juce::String& message,
                              const juce::String& confirmButton, const juce::String& cancelButton) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            blockWindowsBeneathNextWindow();
            return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message,
                                                       confirmButton, cancelButton, nullptr, nullptr);
        }

        void askConfirmationAsync (const juce::String& title, const juce::String& message,
                                   const juce::String& confirmButton, const juce::String& cancelButton,
                                   std::function<void (bool)> answered) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            blockWindowsBeneathNextWindow();
            // With a callback the immediate return value is no answer and is ignored; the answer
            // arrives as `result`, 0 for the cancelling button.
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message,
                                                confirmButton, cancelButton, nullptr,
                                                juce::ModalCallbackFunction::create ([answered] (int result)
                                                {
                                                    // An empty function is allowed: the question is
                                                    // still shown and its answer dropped. Calling an
                                                    // empty std::function would throw.
                                                    if (answered)
                                                        answered (result != 0);
                                                }));
        }

        bool askYesNo (const juce::String& title, const juce::String& message) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            blockWindowsBeneathNextWindow();
            return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message,
                                                       "Yes", "No", nullptr, nullptr);
        }

        void showModalMessage (const juce::String& title, const juce::String& message,
                               const juce::String& buttonText) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            blockWindowsBeneathNextWindow();
            // The window lives on the stack, which works because runModalLoop() does not return
            // until it has been dismissed. With a single button there is no result to tell apart,
            // so it is dropped.
            juce::AlertWindow window (title, message, juce::MessageBoxIconType::NoIcon);
            window.addButton (buttonText, 1);
            window.runModalLoop();
        }

        juce::File showSaveChooser (const juce::String& title, const juce::File& start,
                                    const juce::String& pattern) override
        {
            // No overwrite warning here: the caller asks about the completed name.
            if (! juce::FileChooser::isPlatformDialogAvailable())
                return ownChooser (FileChooserWindow::Mode::saveFile, title, start, pattern);

            closeMenusBeneathModalWindow();
            answerShownMessagesFirst();   // as the program's own chooser does
            // The last argument asks for the desktop's native dialog, whose presence was checked
            // above. The start location is resolved first, so a folder that is gone does not reach
            // the dialog.
            juce::FileChooser chooser (title, chooserStartLocation (start), pattern, true);
            // browseForFileToSave() blocks and gives false when dismissed, which becomes File(),
            // the value callers test for. The name is returned as typed; chooseFileToSave()
            // completes it.
            return chooser.browseForFileToSave (false) ? chooser.getResult() : juce::File();
        }

        juce::File chooseFileToOpen (const juce::String& title, const juce::File& startFolder,
                                     const juce::String& pattern) override
        {
            if (! juce::FileChooser::isPlatformDialogAvailable())
                return ownChooser (FileChooserWindow::Mode::openFile, title, startFolder, pattern);

            closeMenusBeneathModalWindow();
            answerShownMessagesFirst();   // as the program's own chooser does
            juce::FileChooser chooser (title, chooserStartLocation (startFolder), pattern, true);
            return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
        }

        juce::File chooseFolder (const juce::String& title, const juce::File& startFolder) override
        {
            if (! juce::FileChooser::isPlatformDialogAvailable())
                return ownChooser (FileChooserWindow::Mode::chooseFolder, title, startFolder, {});

            closeMenusBeneathModalWindow();
            answerShownMessagesFirst();   // as the program's own chooser does
            // The pattern is empty because there are no files to filter when a folder is picked.
            juce::FileChooser chooser (title, chooserStartLocation (startFolder), {}, true);
            return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
        }

        std::optional<juce::String> askText (const juce::String& title, const juce::String& message,
                                             const juce::String& initialText, const juce::String& editorName) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            blockWindowsBeneathNextWindow();
            juce::AlertWindow window (title, message, juce::MessageBoxIconType::NoIcon);
            window.addTextEditor (editorName, initialText, {});
            window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
            window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
            // Each button's number is what the loop returns, so 0 means Cancel or Escape. An
            // emptied field confirmed with OK is a different answer: an empty string, not nullopt.
            if (window.runModalLoop() == 0)
                return std::nullopt;
            // The text can still be read after the loop because the window exists until this
            // method returns.
            return window.getTextEditorContents (editorName);
        }

        std::optional<ChoiceAnswer> askChoice (const ChoiceQuestion& q) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            blockWindowsBeneathNextWindow();
            juce::AlertWindow window (q.title, q.message, juce::MessageBoxIconType::NoIcon);
            // The combo box and the text field are added under the question's own names, and the
            // answers are fetched by the same names below.
            window.addComboBox (q.comboName, q.items, q.comboLabel);
            if (q.textBlock.isNotEmpty())
                window.addTextBlock (q.textBlock);
            if (q.editorName.isNotEmpty())
                window.addTextEditor (q.editorName, {}, {});
            // Return is registered for this button only when there is a Cancel button beside it.
            // AlertWindow itself lets Return press a lone button, so a question with one button
            // needs no shortcut.
            window.addButton (q.okButton, 1, q.cancelButton.isEmpty() ? juce::KeyPress() : juce::KeyPress (juce::KeyPress::returnKey));
            if (q.cancelButton.isNotEmpty())
                window.addButton (q.cancelButton, 0, juce::KeyPress (juce::KeyPress::escapeKey));
            // A result of 0 is possible without a Cancel button too, as AlertWindow leaves its
            // modal state with 0 on Escape. Callers must therefore handle nullopt even for a
            // question with a single button.
            if (window.runModalLoop() == 0)
                return std::nullopt;

            ChoiceAnswer answer;
            // The index counts from 0, so picking the third item gives 2. It is -1 when nothing is
            // selected.
            if (auto* box = window.getComboBoxComponent (q.comboName))
                answer.index = box->getSelectedItemIndex();
            if (q.editorName.isNotEmpty())
                answer.text = window.getTextEditorContents (q.editorName);
            return answer;
        }

        int showMenu (const juce::PopupMenu& menu) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            keepNextWindowInFront();
            auto shown = menu;   // show() is not const
            // This blocks in a modal loop until the menu closes, so other messages may change or
            // delete the caller's objects before the id is returned.
            return shown.show();
        }

        void showMenuAsync (const juce::PopupMenu& menu, std::function<void (int)> chosen) override
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            keepNextWindowInFront();
            auto shown = menu;   // showMenuAsync() is not const
            // Default options place the menu at the mouse. `chosen` is moved into the callback, as
            // this method returns before the user has picked anything.
            shown.showMenuAsync (juce::PopupMenu::Options(), [chosen = std::move (chosen)] (int result)
            {
                if (chosen)
                    chosen (result);
            });
        }

    private:
        /** The program's own chooser, where the desktop offers none. */
        static juce::File ownChooser (FileChooserWindow::Mode mode, const juce::String& title,
                                      const juce::File& start, const juce::String& pattern)
        {
            jassert (juce::MessageManager::existsAndIsCurrentThread());
            closeMenusBeneathModalWindow();
            // runModally() blocks, so like the native choosers this returns the finished answer.
            return FileChooserWindow::forRequest (mode, title, start, pattern)->runModally();
        }
    };

    // Null means JUCE's windows. It is atomic because messages may be asked for on any thread,
    // each going through get(); that covers the pointer alone, not the lifetime of the object it
    // points to.
    std::atomic<UserPrompts*> installed { nullptr };
}

juce::File UserPrompts::chooseFileToSave (const juce::String& title, const juce::File& start,
                                          const juce::String& pattern,
                                          const std::function<bool()>& stillWanted)
{
    // Three steps in a fixed order: choose, complete the name, then ask about replacing. With
    // "*.vorlet", a typed "show" is checked as "show.vorlet", the file that would really be
    // overwritten. `stillWanted` is asked after the chooser because its loop let other messages
    // run meanwhile.
    const auto chosen = showSaveChooser (title, start, pattern);
    if (chosen == juce::File() || (stillWanted != nullptr && ! stillWanted()))
        return {};

    // A folder is no file to replace: the caller refuses to write over it.
    const auto file = withExtensionOf (chosen, pattern);
    if (! file.existsAsFile())
        return file;

    // Asked through the virtual method, so a test that scripts the chooser scripts this answer as
    // well. Declining gives the same File() as a dismissed chooser; the chooser is not opened
    // again.
    const bool replace = askConfirmation ("Replace File?",
                                          "\"" + file.getFileName() + "\" already exists in \""
                                              + file.getParentDirectory().getFullPathName()
                                              + "\". Do you want to replace it?",
                                          "Replace", "Cancel");
    return replace ? file : juce::File();
}

void UserPrompts::answerShownMessagesFirst()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // Only a box in front of every other modal window is waited for: one beneath a
    // question is answered after it, as before.
    for (;;)
    {
        // Everything is looked up afresh on each pass, since the event loop below may have deleted
        // boxes or brought up new ones.
        auto& boxes = shownMessages();
        boxes.removeIf ([] (auto& b) { return b == nullptr; });

        auto* manager = juce::ModalComponentManager::getInstance();
        // Index 0 is the frontmost modal component. With box B in front of box A, the first pass
        // waits for B, the second finds A in front and waits for it, and the third finds no
        // message box and returns.
        auto* front = manager->getModalComponent (0);
        const bool frontIsMessage = front != nullptr
                                    && std::any_of (boxes.begin(), boxes.end(), [front] (auto& b) { return b == front; });
        if (! frontIsMessage)
            return;

       #if JUCE_MODAL_LOOPS_PERMITTED
        // The box came before the window about to open, so it gets the keys and clicks
        // until it is answered (the loop ends when it leaves its modal state).
        front->toFront (true);
        // Waits for the frontmost modal component, which is `front`. The pointer must not be used
        // after this line, because an answered box deletes itself.
        manager->runEventLoopForCurrentComponent();
       #else
        // Without modal loops there is no way to wait here, so the method returns and the box
        // stays unanswered; looping on would spin forever.
        return;
       #endif
    }
}

juce::File UserPrompts::withExtensionOf (const juce::File& chosen, const juce::String& pattern)
{
    juce::StringArray extensions;
    // A comma separates patterns just as a semicolon does. The spaces around each one are trimmed,
    // so "*.a; *.b" yields both.
    for (auto& p : juce::StringArray::fromTokens (pattern, ";,", {}))
    {
        const auto trimmed = p.trim();
        // A bare "*." has two characters and nothing after the dot, so it gives no extension.
        if (! trimmed.startsWith ("*.") || trimmed.length() <= 2)
            continue;

        const auto extension = trimmed.substring (1);   // the dot included
        // A wildcard cannot be appended to a name: "*.*" leaves ".*" here and is skipped. If every
        // pattern is skipped, the chosen name stays as it is.
        if (extension.containsAnyOf ("*?/"))
            continue;
        extensions.add (extension);
    }

    const auto name = chosen.getFileName();
    if (extensions.isEmpty() || name.isEmpty())
        return chosen;

    // The name has to be longer than the extension, so a file called just ".vorlet" does not count
    // as having one and becomes ".vorlet.vorlet". The whole ending is compared, so an extension
    // with two dots in it works too.
    for (auto& e : extensions)
        if (name.endsWithIgnoreCase (e) && name.length() > e.length())
            return chosen;

    // "show." gains "vorlet", not a second dot.
    const auto& extension = extensions[0];
    // getSiblingFile() keeps the chosen folder and changes the name alone.
    return chosen.getSiblingFile (name.endsWithChar ('.') ? name + extension.substring (1)
                                                          : name + extension);
}

juce::File UserPrompts::chooserStartLocation (const juce::File& start)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto fallback = documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // A default File() has an empty path; it is dealt with first, as there is no name or folder in
    // it to examine.
    if (start.getFullPathName().isEmpty())
        return fallback;

    if (start.isDirectory() || start.existsAsFile())
        return start;

    // A missing name with an extension is a file to fill in; one without is a folder
    // that is gone, which the chooser would otherwise take for a file name.
    if (start.getFileExtension().isEmpty())
        return fallback;

    // The name survives even when its folder does not: if the folder of "Untitled.vorlet" is
    // missing, the chooser opens in the fallback folder with "Untitled.vorlet" filled in.
    const auto folder = start.getParentDirectory();
    return (folder.isDirectory() ? folder : fallback).getChildFile (start.getFileName());
}

void UserPrompts::askConfirmationAsync (const juce::String& title, const juce::String& message,
                                        const juce::String& confirmButton, const juce::String& cancelButton,
                                        std::function<void (bool)> answered)
{
    // The prompts in use when the message comes: a test's may have been replaced meanwhile.
    juce::MessageManager::callAsync ([title, message, confirmButton, cancelButton, answered]
    {
        // Blocks inside the posted message, not in the caller, which has returned by then. Nothing
        // of `this` is captured, so the object asked first need not exist any more.
        const bool confirmed = UserPrompts::get().askConfirmation (title, message, confirmButton, cancelButton);
        if (answered)
            answered (confirmed);
    });
}

void UserPrompts::askSaveDontSaveCancelAsync (const juce::String& title, const juce::String& message,
                                              std::function<void (SaveAnswer)> answered)
{
    juce::MessageManager::callAsync ([title, message, answered]
    {
        // The same scheme as askConfirmationAsync(): the blocking question of whichever prompts
        // are in use now, then the answer on the message thread.
        const auto answer = UserPrompts::get().askSaveDontSaveCancel (title, message);
        if (answered)
            answered (answer);
    });
}

void UserPrompts::showMenuAsync (const juce::PopupMenu& menu, std::function<void (int)> chosen)
{
    // Here the menu is shown during the call and just the answer is posted. `menu` is thus not
    // needed after returning, and `chosen` does not run inside the caller's own code.
    const int result = showMenu (menu);
    juce::MessageManager::callAsync ([result, chosen = std::move (chosen)]
    {
        if (chosen)
            chosen (result);
    });
}

UserPrompts& UserPrompts::get()
{
    // Loaded once into `p`, so the pointer tested is the pointer used even if setForTesting() runs
    // in between.
    if (auto* p = installed.load())
        return *p;

    // Built on the first call that finds nothing installed, and shared from then on; C++ makes
    // this initialisation safe between threads.
    static JucePrompts juce;
    return juce;
}

void UserPrompts::setForTesting (UserPrompts* prompts)
{
    // Just the pointer is stored. The caller keeps the object alive while it is installed and
    // passes nullptr before destroying it, or get() would return a dangling reference.
    installed.store (prompts);
}

} // namespace vorlet
