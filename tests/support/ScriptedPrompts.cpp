/*
 * Stands in for the user at the program's dialogs, file choosers and menus: a request is noted in
 * one shared record and answered from a queue the test filled beforehand. A typical question first
 * runs the work scripted for the time it is open, then takes the lock, records itself and pops the
 * front answer of its own queue. An empty answer queue adds a test failure and yields the
 * cancelling answer, so the caller still gets a value and the test runs on. Scripted work runs
 * with the lock released, because the mutex is not recursive and that work may itself show boxes
 * or queue answers.
 */
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if VORLET_TEST_HAS_TOOLKIT
 #include "ui/toolkit/ColourPalette.h"
#endif

namespace vorlet::test
{

// Gives copies, so boxes recorded later do not change a result already taken. One-button boxes
// shown by showModalMessage() have the kind "modalMessage" and are left out here.
std::vector<ScriptedPrompts::Shown> ScriptedPrompts::messages() const
{
    std::lock_guard<std::mutex> l (lock);
    std::vector<Shown> result;
    for (auto& s : record)
        if (s.kind == "message")
            result.push_back (s);
    return result;
}

std::vector<ScriptedPrompts::Shown> ScriptedPrompts::shownOfKind (const juce::String& kind) const
{
    std::lock_guard<std::mutex> l (lock);
    std::vector<Shown> result;
    for (auto& s : record)
        if (s.kind == kind)
            result.push_back (s);
    return result;
}

// Only records and returns at once; it needs no scripted answer and touches nothing but the locked
// record, which is what lets other threads call it.
void ScriptedPrompts::showMessageAsync (const juce::String& title, const juce::String& message)
{
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "message", title, message, {} });
}

// Unlike the other questions, this one does not call runQuestionWork(): work queued for the next
// question stays in its queue until a question of another kind, a choice or a menu takes it.
UserPrompts::SaveAnswer ScriptedPrompts::askSaveDontSaveCancel (const juce::String& title, const juce::String& message)
{
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "saveQuestion", title, message, {} });
    if (saveAnswers.empty())
    {
        ADD_FAILURE() << "unexpected question: " << title << " / " << message;
        return SaveAnswer::cancel;
    }
    auto a = saveAnswers.front();
    saveAnswers.pop_front();
    return a;
}

// Takes one piece of work per call, or does nothing when none is queued. The work leaves the queue
// before it runs, so a question asked from inside it takes the following piece instead of starting
// the same one again.
void ScriptedPrompts::runQuestionWork()
{
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> l (lock);
        if (questionWork.empty())
            return;
        work = std::move (questionWork.front());
        questionWork.pop_front();
    }

    // Outside the lock: the work may show boxes of its own.
    work();
}

// Has a queue separate from the questions', so a question asked before the chooser opens does not
// use up work meant for the chooser.
void ScriptedPrompts::runChooserWork()
{
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> l (lock);
        if (chooserWork.empty())
            return;
        work = std::move (chooserWork.front());
        chooserWork.pop_front();
    }

    work();
}

bool ScriptedPrompts::askOkCancel (const juce::String& title, const juce::String& message)
{
    // Must come before the lock is taken, since the work may lock it too. As the answer queue is
    // looked at only afterwards, the work can still script the answer to this very question; boxes
    // it shows stand before this question in the record.
    runQuestionWork();
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "okCancel", title, message, {} });
    if (okAnswers.empty())
    {
        ADD_FAILURE() << "unexpected question: " << title << " / " << message;
        return false;
    }
    auto a = okAnswers.front();
    okAnswers.pop_front();
    return a;
}

bool ScriptedPrompts::askYesNo (const juce::String& title, const juce::String& message)
{
    runQuestionWork();
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "yesNo", title, message, {} });
    if (yesNoAnswers.empty())
    {
        ADD_FAILURE() << "unexpected question: " << title << " / " << message;
        return false;
    }
    auto a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
}

// Records the box before running its work, the reverse of the questions: a message shown by the
// work therefore follows "modalMessage" in the record. The button's text is kept with the message,
// as in "Done [OK]".
void ScriptedPrompts::showModalMessage (const juce::String& title, const juce::String& message,
                                        const juce::String& buttonText)
{
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> l (lock);
        record.push_back ({ "modalMessage", title, message + " [" + buttonText + "]", {} });
        if (! modalWork.empty())
        {
            work = std::move (modalWork.front());
            modalWork.pop_front();
        }
    }

    // Outside the lock: the work may show boxes of its own.
    if (work)
        work();
}

// The caller must already hold the lock; taking it here again would lock a non-recursive mutex
// twice on one thread. An empty File in the queue is a scripted dismissal and passes without a
// failure, while an empty queue fails the test and returns the same value.
juce::File ScriptedPrompts::nextFile()
{
    if (files.empty())
    {
        ADD_FAILURE() << "unexpected file chooser";
        return {};
    }
    auto f = files.front();
    files.pop_front();
    return f;
}

juce::File ScriptedPrompts::showSaveChooser (const juce::String& title, const juce::File& startFolder,
                                             const juce::String& pattern)
{
    runChooserWork();
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "saveChooser", title, pattern, startFolder });
    return nextFile();
}

juce::File ScriptedPrompts::chooseFileToOpen (const juce::String& title, const juce::File& startFolder,
                                              const juce::String& pattern)
{
    runChooserWork();
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "openChooser", title, pattern, startFolder });
    return nextFile();
}

juce::File ScriptedPrompts::chooseFolder (const juce::String& title, const juce::File& startFolder)
{
    runChooserWork();
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "folderChooser", title, {}, startFolder });
    return nextFile();
}

namespace
{
    /** Presses the palette swatch of that colour in the menu's custom item `itemId`, as a
        click on it in the shown menu would. */
    bool clickPaletteSwatch (const juce::PopupMenu& menu, int itemId, juce::Colour colour)
    {
       #if VORLET_TEST_HAS_TOOLKIT
        // The true makes the iterator go into sub-menus as well, so the item may lie at any depth.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            auto& item = it.getItem();
            if (item.itemID != itemId || item.customComponent == nullptr)
                continue;

            // Searches depth first, the component itself before its children, and stops at the
            // first palette. It is a std::function because the lambda has to call itself by name.
            std::function<ColourPalette* (juce::Component&)> findPalette = [&] (juce::Component& c) -> ColourPalette*
            {
                if (auto* palette = dynamic_cast<ColourPalette*> (&c))
                    return palette;
                for (auto* child : c.getChildren())
                    if (auto* found = findPalette (*child))
                        return found;
                return nullptr;
            };

            if (auto* palette = findPalette (*item.customComponent))
                for (auto* swatch : palette->swatches)
                    if (swatch->colour == colour)
                    {
                        const auto now = juce::Time::getCurrentTime();
                        // Halved as floats, so an odd size keeps its half pixel: a swatch 15 wide
                        // is pressed at x = 7.5.
                        const juce::Point<float> centre (swatch->getWidth() / 2.0f, swatch->getHeight() / 2.0f);
                        swatch->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                                             juce::ModifierKeys::leftButtonModifier,
                                                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                                             swatch, swatch, now, centre, now, 1, false));
                        return true;
                    }
        }
       #else
        // Without the toolkit there is no palette type to look for, so the result is false and an
        // answer that names a colour fails the test.
        juce::ignoreUnused (menu, itemId, colour);
       #endif
        return false;
    }

    void describeMenu (const juce::PopupMenu& menu, const juce::String& indent, juce::StringArray& lines)
    {
        // Not recursive, unlike the search above: sub-menus are entered by the call below, which
        // indents their lines by two more spaces.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.isSeparator)
                continue;
            if (item.subMenu != nullptr)
            {
                lines.add (indent + item.text + " >");
                describeMenu (*item.subMenu, indent + "  ", lines);
            }
            else
            {
                // A disabled, ticked item 5 named "Copy" gives "5 Copy - *"; inside a sub-menu
                // "Edit" it follows the line "Edit >" as "  5 Copy - *".
                lines.add (indent + juce::String (item.itemID) + " " + item.text
                           + (item.isEnabled ? "" : " -") + (item.isTicked ? " *" : ""));
            }
        }
    }
}

std::optional<juce::String> ScriptedPrompts::askText (const juce::String& title, const juce::String& message,
                                                     const juce::String& initialText, const juce::String& editorName)
{
    runQuestionWork();
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "text", title, message + " [" + editorName + ": " + initialText + "]", {} });
    // A queued nullopt is a scripted Cancel and is returned without a failure; only an empty queue
    // counts as unexpected.
    if (textAnswers.empty())
    {
        ADD_FAILURE() << "unexpected text question: " << title << " / " << message;
        return std::nullopt;
    }
    auto a = textAnswers.front();
    textAnswers.pop_front();
    return a;
}

std::optional<UserPrompts::ChoiceAnswer> ScriptedPrompts::askChoice (const ChoiceQuestion& question)
{
    runQuestionWork();
    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "choice", question.title, question.items.joinIntoString ("\n"), {} });
    if (choiceAnswers.empty())
    {
        ADD_FAILURE() << "unexpected choice: " << question.title;
        return std::nullopt;
    }
    auto a = choiceAnswers.front();
    choiceAnswers.pop_front();
    return a;
}

int ScriptedPrompts::showMenu (const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    // Described before the scripted work runs, so the record holds the menu as it was when it
    // opened.
    describeMenu (menu, {}, lines);
    runQuestionWork();

    std::lock_guard<std::mutex> l (lock);
    record.push_back ({ "menu", {}, lines.joinIntoString ("\n"), {} });
    if (menuAnswers.empty())
    {
        ADD_FAILURE() << "unexpected menu:\n" << lines.joinIntoString ("\n");
        return 0;
    }
    const auto answer = menuAnswers.front();
    menuAnswers.pop_front();

    // The swatch is pressed only when the answer names a colour. If none matches, the test fails
    // but the item's id is still returned.
    if (answer.paletteColour.has_value() && ! clickPaletteSwatch (menu, answer.itemId, *answer.paletteColour))
        ADD_FAILURE() << "no palette swatch of " << answer.paletteColour->toString() << " in item " << answer.itemId;

    return answer.itemId;
}

void ScriptedPrompts::showMenuAsync (const juce::PopupMenu& menu, std::function<void (int)> chosen)
{
    const int answer = showMenu (menu);
    // The posted message holds this shared counter rather than the object, so it can still run
    // after the prompts are destroyed.
    auto onTheirWay = menuAnswersOnTheirWay;
    ++*onTheirWay;
    juce::MessageManager::callAsync ([onTheirWay, answer, chosen = std::move (chosen)]
    {
        // Counted down before the callback, so a callback that itself waits in
        // deliverMenuAnswers() does not wait for its own answer. A callback that opens another
        // asynchronous menu raises the count again.
        --*onTheirWay;
        if (chosen)
            chosen (answer);
    });
}

bool ScriptedPrompts::deliverMenuAnswers()
{
    auto onTheirWay = menuAnswersOnTheirWay;
    return pumpUntil ([onTheirWay] { return onTheirWay->load() == 0; });
}

} // namespace vorlet::test
