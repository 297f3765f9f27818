/*
 * Keeps break marks inside the editor and out of everything that leaves it. Text coming in through
 * setStoredText() or insertTextAtCaret() passes withBreakMarks(); text going out through
 * getStoredText() or copySelection() passes withoutBreakMarks(). The copy and cut keys and menu
 * items are caught before the framework's editor handles them, since it would put the marks on the
 * clipboard.
 */
#include "ui/toolkit/LongTextEditor.h"

LongTextEditor::LongTextEditor()
{
    setMultiLine (true, true);
}

void LongTextEditor::setStoredText (const juce::String& text)
{
    setText (withBreakMarks (text), false);
    moveCaretToTop (false);
}

juce::String LongTextEditor::getStoredText() const
{
    return withoutBreakMarks (getText());
}

void LongTextEditor::insertTextAtCaret (const juce::String& text)
{
    // Old marks go first, because they count as whitespace and would restart the run at their old
    // positions.
    juce::TextEditor::insertTextAtCaret (withBreakMarks (withoutBreakMarks (text)));
}

bool LongTextEditor::keyPressed (const juce::KeyPress& key)
{
    using juce::KeyPress;
    using juce::ModifierKeys;

    // The keys the framework's editor copies and cuts with.
    if (key == KeyPress ('c', ModifierKeys::commandModifier, 0) || key == KeyPress (KeyPress::insertKey, ModifierKeys::ctrlModifier, 0))
    {
        copySelection (false);
        return true;
    }

    if (key == KeyPress ('x', ModifierKeys::commandModifier, 0) || key == KeyPress (KeyPress::deleteKey, ModifierKeys::shiftModifier, 0))
    {
        copySelection (true);
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}

void LongTextEditor::performPopupMenuAction (int menuItemId)
{
    if (menuItemId == juce::StandardApplicationCommandIDs::copy || menuItemId == juce::StandardApplicationCommandIDs::cut)
        copySelection (menuItemId == juce::StandardApplicationCommandIDs::cut);
    else
        juce::TextEditor::performPopupMenuAction (menuItemId);
}

void LongTextEditor::copySelection (bool andCut)
{
    const auto selected = withoutBreakMarks (getHighlightedText());
    // With nothing selected the clipboard keeps its content.
    if (selected.isEmpty())
        return;

    juce::SystemClipboard::copyTextToClipboard (selected);
    // Inserting an empty text replaces the selection with nothing, which deletes it; a read-only
    // editor just copies.
    if (andCut && ! isReadOnly())
        insertTextAtCaret ({});
}

juce::String LongTextEditor::withBreakMarks (const juce::String& text)
{
    // Most texts have no long word: they are handed back as they are, without a copy.
    int run = 0;
    bool needsMarks = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        run = p.isWhitespace() ? 0 : run + 1;
        // A word of exactly 24 characters needs no mark; the 25th character calls for one.
        if (run > maxPieceLength)
        {
            needsMarks = true;
            break;
        }
    }

    if (! needsMarks)
        return text;

    juce::String result;
    // A mark is one byte in UTF-8 and follows at least 24 bytes of text, so this estimate covers
    // them all.
    result.preallocateBytes (text.getNumBytesAsUTF8() + text.getNumBytesAsUTF8() / (size_t) maxPieceLength + 16);

    run = 0;
    auto segment = text.getCharPointer();
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (p.isWhitespace())
        {
            run = 0;
        }
        else if (run == maxPieceLength)
        {
            // Copies the finished piece up to p: a word of 50 characters becomes pieces of 24, 24
            // and 2 with two marks.
            result.appendCharPointer (segment, p);
            result << juce::String::charToString (breakMark);
            segment = p;
            // The character at p already belongs to the new piece, so the count starts at 1.
            run = 1;
        }
        else
        {
            ++run;
        }
    }
    // Appends what follows the last mark, so no mark is left at the end.
    result.appendCharPointer (segment);

    return result;
}

juce::String LongTextEditor::withoutBreakMarks (const juce::String& text)
{
    return text.containsChar (breakMark) ? text.removeCharacters (juce::String::charToString (breakMark)) : text;
}
