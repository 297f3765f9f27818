#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlet
{

namespace detail
{
    /** The filter and the browser a chooser window shows; a base of the window so that
        both are made before it and outlive it. */
    struct FileChooserParts
    {
        FileChooserParts (int browserFlags, const juce::File& start, const juce::String& pattern);

        juce::WildcardFileFilter filter;
        juce::FileBrowserComponent browser;
    };
}

/** The program's own file chooser, shown where the desktop offers none: the chooser's
    title, a path box, the folder's files and a name box, with Cancel and the confirming
    button.

    It opens as a desktop chooser does: the keyboard focus goes to the name box whenever
    the window itself gets it, with a name filled in selected without its extension, so
    typing replaces the name and Return confirms. The keys work as in a desktop chooser
    wherever the focus is: Escape cancels (also from the name box and the path box, whose
    text boxes would keep it for themselves); Up, Down, Page Up and Page Down in the name
    box move the list's selection (a file's name fills the box) while typed letters still
    go into it; Return confirms, or opens the folder the list was moved to; Tab moves
    between the path box, the list, the name box and the buttons. Its colours are the look
    and feel's chooser colours, read again whenever the look and feel changes (a theme
    switch).

    UserPrompts runs it modally; it may also be shown without a modal loop. It is a
    top-level window of its own (not deleted by its modal state ending). Message thread
    only.
*/
class FileChooserWindow final : private detail::FileChooserParts,
                                public juce::FileChooserDialogBox
{
public:
    enum class Mode { openFile, saveFile, chooseFolder };

    /** `start` is a folder to list, or a file: its folder is listed and its name filled
        in. `pattern` filters the files listed (";"-separated, "*" when empty); folders
        are always listed. No overwrite warning: the caller asks. */
    FileChooserWindow (Mode mode, const juce::String& title, const juce::File& start, const juce::String& pattern);
    ~FileChooserWindow() override;

    /** The window for a chooser request as UserPrompts takes it: `start` is a folder or a
        file name to fill in, passed through UserPrompts::chooserStartLocation. Not yet
        shown; UserPrompts runs it modally where the desktop offers no chooser. */
    static std::unique_ptr<FileChooserWindow> forRequest (Mode mode, const juce::String& title,
                                                          const juce::File& start, const juce::String& pattern);

    /** Runs the window modally at its default size, centred, once the program's message
        boxes in front are answered (UserPrompts::answerShownMessagesFirst); the file or
        folder chosen, or File() when dismissed. */
    juce::File runModally();

    /** The file or folder the window names now (what the confirming button would give). */
    juce::File getChosenFile() const;

    juce::FileBrowserComponent& getBrowser() noexcept     { return browser; }

    /** The box the name is typed in. */
    juce::TextEditor* getNameBox() const;

    /** Puts the keyboard focus into the name box, its name selected up to its extension
        (a name starting with its only dot is selected whole). Nothing while the window
        is not showing. */
    void focusNameBox();

    /** Closes the window as its Cancel button does: a modal loop gives File(). */
    void cancel();

    //==============================================================================
    void focusGained (FocusChangeType cause) override;
    void lookAndFeelChanged() override;

private:
    /** The keys the text boxes inside would otherwise keep for themselves. */
    class Keys final : public juce::KeyListener,
                       private juce::TextEditor::Listener,
                       private juce::FocusChangeListener
    {
    public:
        explicit Keys (FileChooserWindow& window);
        ~Keys() override;

        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    private:
        void textEditorTextChanged (juce::TextEditor&) override;
        void globalFocusChanged (juce::Component* focused) override;

        bool nameBoxKeyPressed (const juce::KeyPress& key);

        FileChooserWindow& window;
        juce::Component::SafePointer<juce::TextEditor> nameBox;

        /** The other text boxes heard, such as the path box's while it is edited. */
        juce::Array<juce::Component::SafePointer<juce::TextEditor>> otherBoxes;

        /** The list's selection was moved from the name box since the user last typed
            there: Return goes by the list's row (a folder is opened). */
        bool listMoved = false;
    };

    juce::ListBox* getList() const;

    Keys keys { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileChooserWindow)
};

} // namespace vorlet
