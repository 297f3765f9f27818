#include "platform/FileChooserWindow.h"

#include "platform/UserPrompts.h"
#include "platform/WindowStacking.h"

namespace vorlet
{

namespace
{
    int browserFlagsFor (FileChooserWindow::Mode mode)
    {
        using B = juce::FileBrowserComponent;
        switch (mode)
        {
            case FileChooserWindow::Mode::saveFile:     return B::saveMode | B::canSelectFiles;
            case FileChooserWindow::Mode::chooseFolder: return B::openMode | B::canSelectDirectories;
            case FileChooserWindow::Mode::openFile:     break;
        }
        return B::openMode | B::canSelectFiles;
    }
}

detail::FileChooserParts::FileChooserParts (int browserFlags, const juce::File& start, const juce::String& pattern)
    : filter ((browserFlags & juce::FileBrowserComponent::canSelectFiles) != 0
                  ? (pattern.containsNonWhitespaceChars() ? pattern : juce::String ("*"))
                  : juce::String(),
              "*", {}),
      browser (browserFlags, start, &filter, nullptr)
{
}

//==============================================================================
FileChooserWindow::FileChooserWindow (Mode mode, const juce::String& title, const juce::File& start,
                                      const juce::String& pattern)
    : detail::FileChooserParts (browserFlagsFor (mode), start, pattern),
      juce::FileChooserDialogBox (title, {}, browser, false,
                                  browser.findColour (juce::AlertWindow::backgroundColourId), nullptr)
{
    centreWithDefaultSize (nullptr);
}

FileChooserWindow::~FileChooserWindow()
{
    // Out of the modal state before the window goes: a loop still running ends.
    if (isCurrentlyModal (false))
        exitModalState (0);
}

std::unique_ptr<FileChooserWindow> FileChooserWindow::forRequest (Mode mode, const juce::String& title,
                                                                  const juce::File& start, const juce::String& pattern)
{
    return std::make_unique<FileChooserWindow> (mode, title, UserPrompts::chooserStartLocation (start), pattern);
}

juce::File FileChooserWindow::runModally()
{
   #if JUCE_MODAL_LOOPS_PERMITTED
    UserPrompts::answerShownMessagesFirst();
    keepInFrontWhileModal (*this);   // above the windows it blocks, and beneath a question raised over it
    const bool chosen = show();
    return chosen ? getChosenFile() : juce::File();
   #else
    jassertfalse;
    return {};
   #endif
}

juce::File FileChooserWindow::getChosenFile() const
{
    return browser.getNumSelectedFiles() > 0 ? browser.getSelectedFile (0) : juce::File();
}

juce::TextEditor* FileChooserWindow::getNameBox() const
{
    // The browser's own text box; the path box's editor is a child of the path box.
    for (auto* child : browser.getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*> (child))
            return box;
    return nullptr;
}

void FileChooserWindow::focusNameBox()
{
    auto* box = getNameBox();
    if (box == nullptr || ! box->isShowing() || box->isReadOnly())
        return;

    box->grabKeyboardFocus();

    const auto name = box->getText();
    const int dot = name.lastIndexOfChar ('.');
    box->setHighlightedRegion ({ 0, dot > 0 ? dot : name.length() });
}

void FileChooserWindow::cancel()
{
    // What the Cancel button does (hiding ends the modal state), with the result given
    // at once rather than once the modal manager notices.
    if (isCurrentlyModal (false))
        exitModalState (0);
    setVisible (false);
}

juce::ListBox* FileChooserWindow::getList() const
{
    return dynamic_cast<juce::ListBox*> (browser.getDisplayComponent());
}

void FileChooserWindow::focusGained (FocusChangeType)
{
    // The window itself takes the focus when it opens or comes back to the front
    // (modal state, a click on its background): the name is what the user types next.
    focusNameBox();
}

void FileChooserWindow::lookAndFeelChanged()
{
    juce::FileChooserDialogBox::lookAndFeelChanged();
    setBackgroundColour (findColour (juce::AlertWindow::backgroundColourId));

    // The title is laid out with its colour when the content is sized.
    if (auto* content = getContentComponent())
        content->resized();
}

//==============================================================================
FileChooserWindow::Keys::Keys (FileChooserWindow& w)
    : window (w)
{
    nameBox = window.getNameBox();
    if (nameBox != nullptr)
    {
        nameBox->addKeyListener (this);
        nameBox->addListener (this);
    }

    // The path box's text is edited in a text box made when editing starts.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FileChooserWindow::Keys::~Keys()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (nameBox != nullptr)
    {
        nameBox->removeKeyListener (this);
        nameBox->removeListener (this);
    }

    for (auto& box : otherBoxes)
        if (box != nullptr)
            box->removeKeyListener (this);
}

void FileChooserWindow::Keys::globalFocusChanged (juce::Component* focused)
{
    auto* box = dynamic_cast<juce::TextEditor*> (focused);
    if (box == nullptr || box == nameBox.getComponent() || ! window.isParentOf (box))
        return;

    otherBoxes.removeIf ([] (auto& b) { return b == nullptr; });
    for (auto& known : otherBoxes)
        if (known == box)
            return;

    box->addKeyListener (this);
    otherBoxes.add (box);
}

void FileChooserWindow::Keys::textEditorTextChanged (juce::TextEditor&)
{
    // Only typing tells: the browser fills the box from the list without a message.
    listMoved = false;
}

bool FileChooserWindow::Keys::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // Key listeners hear a key before the text box itself does.
    if (key == juce::KeyPress::escapeKey)
    {
        window.cancel();
        return true;
    }

    return origin == nameBox.getComponent() && nameBoxKeyPressed (key);
}

bool FileChooserWindow::Keys::nameBoxKeyPressed (const juce::KeyPress& key)
{
    auto* list = window.getList();
    if (list == nullptr || key.getModifiers().isAnyModifierKeyDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
        || code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        // The list learns of the folder's files through a message that may still be on
        // its way (a key pressed as soon as the chooser shows): the first one after a
        // folder change clears the selection, and until it comes the list moves over
        // the rows it had. It is told now, so the key moves over the files listed.
        if (auto* shown = window.browser.getDisplayComponent())
            shown->directoryContentsList.sendSynchronousChangeMessage();

        listMoved = list->keyPressed (key) || listMoved;
        return true;
    }

    // Return on a folder the list was moved to opens it, as a double click would; the
    // name typed stays. Anything else is the name box's own Return (confirm).
    if (code == juce::KeyPress::returnKey && listMoved)
    {
        const auto highlighted = window.browser.getHighlightedFile();
        if (highlighted.isDirectory())
        {
            listMoved = false;
            window.browser.setRoot (highlighted);
            return true;
        }
    }

    return false;
}

} // namespace vorlet
