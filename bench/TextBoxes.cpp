// The program's text boxes with the longest texts they hold.
//
// Prints, side by side, for the framework's multi-line editor and for LongTextEditor
// (the notes and description editors), each holding prose (words of 1 to 12 letters) or
// one word without a space, of several lengths up to maxFreeTextLength:
//   open   - the text set and the editor painted once (500 x 360, 14 pt),
//   key    - the caret at the end, one character typed, painted again,
//   caret  - the caret moved to the top and a page down, painted again,
// and for the single-line text box (TextBox, the address and name fields) holding a word
// of maxLineTextLength characters: its editor opened and painted, and a double-click
// selecting the word. Times in milliseconds, the median of the runs. Cases that take
// longer than a few seconds are run for the framework's editor only up to 10,000
// characters (it took 70 s for 100,000).
//
// Run under a display (xvfb-run). Usage: bench_TextBoxes [runs, default 3]

#include "model/TextBounds.h"
#include "ui/toolkit/Labels.h"
#include "ui/toolkit/LongTextEditor.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/VorletLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
    double nowMs()
    {
        using Clock = std::chrono::steady_clock;
        return std::chrono::duration<double, std::milli> (Clock::now().time_since_epoch()).count();
    }

    double medianOf (int runs, const std::function<double()>& once)
    {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i)
            times.push_back (once());
        std::sort (times.begin(), times.end());
        return times[times.size() / 2];
    }

    juce::String prose (int length)
    {
        juce::Random random (7);
        juce::String text;
        text.preallocateBytes ((size_t) length + 16);
        for (int written = 0; written < length;)
        {
            const int word = 1 + random.nextInt (12);
            for (int i = 0; i < word; ++i)
                text << juce::String::charToString ((juce::juce_wchar) ('a' + random.nextInt (26)));
            text << " ";
            written += word + 1;
        }
        return text.substring (0, length);
    }

    juce::String oneWord (int length)
    {
        return juce::String::repeatedString ("x", length);
    }

    void paint (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
    }

    struct Figures
    {
        double open = 0, key = 0, caret = 0;
    };

    /** The three steps with an editor made by `make` and filled by `fill`. */
    Figures measure (int runs, const std::function<std::unique_ptr<juce::TextEditor>()>& make,
                     const std::function<void (juce::TextEditor&)>& fill)
    {
        Figures f;
        f.open = medianOf (runs, [&]
        {
            auto editor = make();
            const auto start = nowMs();
            fill (*editor);
            paint (*editor);
            return nowMs() - start;
        });

        auto editor = make();
        fill (*editor);
        paint (*editor);

        f.key = medianOf (runs, [&]
        {
            const auto start = nowMs();
            editor->moveCaretToEnd();
            editor->insertTextAtCaret ("k");
            paint (*editor);
            return nowMs() - start;
        });

        f.caret = medianOf (runs, [&]
        {
            const auto start = nowMs();
            editor->moveCaretToTop (false);
            editor->pageDown (false);
            paint (*editor);
            return nowMs() - start;
        });
        return f;
    }

    std::unique_ptr<juce::TextEditor> plainEditor()
    {
        auto e = std::make_unique<juce::TextEditor>();
        e->setMultiLine (true, true);
        e->setFont (juce::Font (14.0f));
        e->setSize (500, 360);
        return e;
    }

    std::unique_ptr<juce::TextEditor> longEditor()
    {
        auto e = std::make_unique<LongTextEditor>();
        e->setFont (juce::Font (14.0f));
        e->setSize (500, 360);
        return e;
    }

    void row (const char* editor, const char* kind, int length, const Figures& f)
    {
        std::printf ("%-18s %-6s %7d %10.1f %10.1f %10.1f\n", editor, kind, length, f.open, f.key, f.caret);
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    const int runs = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 3;

    juce::ScopedJuceInitialiser_GUI juce;
    VorletLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    std::printf ("%-18s %-6s %7s %10s %10s %10s\n", "editor", "text", "chars", "open ms", "key ms", "caret ms");

    for (int length : { 1000, 10000, 65536, 100000, maxFreeTextLength })
    {
        for (const bool word : { false, true })
        {
            const auto text = word ? oneWord (length) : prose (length);
            const char* kind = word ? "word" : "prose";

            if (length <= 10000)
                row ("juce::TextEditor", kind, length, measure (runs, plainEditor, [&] (juce::TextEditor& e) { e.setText (text, false); }));

            row ("LongTextEditor", kind, length, measure (runs, longEditor, [&] (juce::TextEditor& e)
            {
                static_cast<LongTextEditor&> (e).setStoredText (text);
            }));
        }
    }

    // The single-line text box: its editor opened on the longest text it holds, painted,
    // and a double-click in it (which selects the word under the pointer).
    {
        TextBox box (TextBoxStylePrimary);
        box.setSize (150, 20);
        box.setText (oneWord (maxLineTextLength), juce::dontSendNotification);

        const auto open = medianOf (runs, [&]
        {
            const auto start = nowMs();
            box.showEditor();
            if (auto* editor = box.getCurrentTextEditor())
                paint (*editor);
            const auto took = nowMs() - start;
            box.hideEditor (true);
            return took;
        });

        box.showEditor();
        auto* editor = box.getCurrentTextEditor();
        int selected = 0;
        const auto doubleClick = medianOf (runs, [&]
        {
            const auto start = nowMs();
            const auto& source = juce::Desktop::getInstance().getMainMouseSource();
            const auto now = juce::Time::getCurrentTime();
            juce::MouseEvent event (source, { 40.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, editor, editor,
                                    now, { 40.0f, 10.0f }, now, 2, false);
            editor->mouseDoubleClick (event);
            paint (*editor);
            selected = editor->getHighlightedRegion().getLength();
            return nowMs() - start;
        });
        box.hideEditor (true);

        std::printf ("\nTextBox, one word of %d chars: editor open+paint %.1f ms, double-click+paint %.1f ms (selected %d chars)\n",
                     maxLineTextLength, open, doubleClick, selected);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
