// The editors hold the longest texts the program keeps: the multi-line editor shows long
// words in pieces without changing the text, and the single-line boxes take no more than
// the file reader keeps.

#include "support/TestSupport.h"
#include "model/TextBounds.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/LongTextEditor.h"

namespace
{
    using namespace vorlet::test;

    /** The longest run of characters without white space, as the framework splits words. */
    int longestWord (const juce::String& text)
    {
        int longest = 0, run = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            run = p.isWhitespace() ? 0 : run + 1;
            longest = juce::jmax (longest, run);
        }
        return longest;
    }

    juce::String word (int length)   { return juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), length); }

    class LongTextTest : public VorletTest
    {
    protected:
        LongTextEditor editor;

        void SetUp() override
        {
            VorletTest::SetUp();
            editor.setSize (500, 360);
        }
    };
}

TEST_F (LongTextTest, AnyTextIsShownInPiecesTheFrameworkCanWrapAndGivenBackUnchanged)
{
    const auto piece = LongTextEditor::maxPieceLength;
    const juce::String texts[] {
        {},
        "notes of the opening scene\nwith two lines",
        word (piece),
        word (piece + 1),
        word (3 * piece) + " " + word (piece) + "\n" + word (piece + 2),
        word (100000),
        word (maxFreeTextLength),
        "\t" + word (70000) + "  \n" + word (70000) + " ",   // the framework keeps line ends as "\n"
    };

    for (auto& text : texts)
    {
        SCOPED_TRACE (juce::String (text.length()) + " characters");
        editor.setStoredText (text);
        EXPECT_TRUE (editor.getStoredText() == text);
        EXPECT_LE (longestWord (editor.getText()), piece);
        EXPECT_EQ (editor.getTotalNumChars(), editor.getText().length()) << "every character counted (none lost to 16 bits)";
        EXPECT_EQ (editor.getCaretPosition(), 0);
    }

    EXPECT_TRUE (LongTextEditor::withBreakMarks ("short words only") == "short words only");
}

TEST_F (LongTextTest, TypingAndPastingIntoALongWordKeepsTheTextAsTheUserWroteIt)
{
    const auto text = word (1000);
    editor.setStoredText (text);

    // Typed in the middle of the word, at its end, and a pasted long word with marks of
    // its own (which are dropped).
    editor.setCaretPosition (500);
    editor.insertTextAtCaret ("x");
    editor.moveCaretToEnd();
    editor.insertTextAtCaret (" tail ");
    editor.insertTextAtCaret (LongTextEditor::withBreakMarks (word (200)));
    const auto expected = text.substring (0, 480) + "x" + text.substring (480) + " tail " + word (200);
    // The caret position counts the marks before it: 500 in the editor is 480 stored
    // characters past 20 marks.
    EXPECT_TRUE (editor.getStoredText() == expected) << editor.getStoredText().substring (470, 520);
    EXPECT_LE (longestWord (editor.getText()), LongTextEditor::maxPieceLength + 1);
    EXPECT_FALSE (editor.getStoredText().containsChar (LongTextEditor::breakMark));

    // Copied and cut text is the text as written, without marks.
    editor.selectAll();
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard() == expected);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard() == expected);
    EXPECT_TRUE (editor.getStoredText().isEmpty());
}

TEST_F (LongTextTest, SingleLineBoxesTakeAtMostWhatAFileKeeps)
{
    const auto tooLong = juce::String::repeatedString ("/a", maxLineTextLength);

    TextBox box (TextBoxStylePrimary);
    box.setSize (150, 20);
    box.showEditor();
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    box.getCurrentTextEditor()->insertTextAtCaret (tooLong);
    EXPECT_EQ (box.getCurrentTextEditor()->getText().length(), maxLineTextLength);
    box.hideEditor (false);
    EXPECT_EQ (box.getText().length(), maxLineTextLength);

    juce::Label label;
    label.setSize (150, 20);
    label.setEditable (true);
    limitEditedLength (label, maxNameLength);
    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    label.getCurrentTextEditor()->insertTextAtCaret (tooLong);
    label.hideEditor (false);
    EXPECT_EQ (label.getText().length(), maxNameLength);
}
