#include "platform/FileChooserWindow.h"

#include "platform/UserPrompts.h"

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

} // namespace vorlet
