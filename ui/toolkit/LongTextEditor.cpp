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
    juce::TextEditor::insertTextAtCaret (withBreakMarks (withoutBreakMarks (text)));
}

juce::String LongTextEditor::withBreakMarks (const juce::String& text)
{
    // Most texts have no long word: they are handed back as they are, without a copy.
    int run = 0;
    bool needsMarks = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        run = p.isWhitespace() ? 0 : run + 1;
        if (run > maxPieceLength)
        {
            needsMarks = true;
            break;
        }
    }

    if (! needsMarks)
        return text;

    juce::String result;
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
            result.appendCharPointer (segment, p);
            result << juce::String::charToString (breakMark);
            segment = p;
            run = 1;
        }
        else
        {
            ++run;
        }
    }
    result.appendCharPointer (segment);

    return result;
}

juce::String LongTextEditor::withoutBreakMarks (const juce::String& text)
{
    return text.containsChar (breakMark) ? text.removeCharacters (juce::String::charToString (breakMark)) : text;
}
