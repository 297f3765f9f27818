#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A multi-line, word-wrapping text editor that stays quick with every text the program
    keeps (up to maxFreeTextLength characters), words of any length included.

    The framework's editor lays a word too long for its line out again, whole, for every
    line the word fills, on every layout pass (a caret move, a paint, a key), and counts a
    word's characters in 16 bits: a description of 10,000 characters without a space took
    seconds per pass, and a word of 65,536 characters or more could not be shown or edited
    at all. This editor shows such a word with a break mark (breakMark, a vertical tab,
    which the framework takes as a space and draws as nothing) after every maxPieceLength
    characters, so the framework wraps between pieces it has measured once. The marks are
    only in what is shown: getStoredText() is the text without them, which is what the
    owner stores, and copied text is without them too. A vertical tab is no character of a stored text (XML cannot carry one),
    and typed or pasted ones are dropped.

    Owners set the text with setStoredText() and read it with getStoredText(), never
    through the framework's text value (which would hold the marks). Message thread.
*/
class LongTextEditor : public juce::TextEditor
{
public:
    LongTextEditor();

    /** Shows `text` (the caret goes to its start, the undo history is cleared, no change
        message is sent). */
    void setStoredText (const juce::String& text);

    /** The text as the user wrote it: what the editor holds, without break marks. */
    juce::String getStoredText() const;

    /** Typed and pasted text: break marks in it are dropped, and its long words get
        marks of their own. */
    void insertTextAtCaret (const juce::String& text) override;

    /** Copy and Cut (keys and menu) put the selection on the clipboard without marks. */
    bool keyPressed (const juce::KeyPress& key) override;
    void performPopupMenuAction (int menuItemId) override;

    /** `text` with a break mark after every maxPieceLength characters of a word that
        runs on beyond them. */
    static juce::String withBreakMarks (const juce::String& text);

    /** `text` without break marks. */
    static juce::String withoutBreakMarks (const juce::String& text);

    static constexpr juce::juce_wchar breakMark = 0x0b;
    static constexpr int maxPieceLength = 24;

private:
    void copySelection (bool andCut);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LongTextEditor)
};
