#pragma once

#include "platform/UserPrompts.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <vector>

namespace vorlet::test
{

/** UserPrompts with answers given in advance, recording everything it was asked.

    Installs itself for its lifetime. A question or chooser without a scripted
    answer fails the test and answers "Cancel" / dismissed. Message boxes may be
    recorded from any thread.
*/
class ScriptedPrompts : public UserPrompts
{
public:
    struct Shown
    {
        juce::String kind;     // "message", "saveQuestion", "okCancel", "yesNo", "modalMessage",
                               // "saveChooser", "openChooser", "folderChooser", "menu", "text", "choice"
        juce::String title;
        juce::String text;     // message, the chooser's pattern, or a menu's items one a line
                               // ("id text", sub-menu items after "Sub-menu >", disabled ones marked "-"),
                               // or a choice's items one a line
        juce::File folder;     // a chooser's start folder
    };

    ScriptedPrompts()           { UserPrompts::setForTesting (this); }
    ~ScriptedPrompts() override { UserPrompts::setForTesting (nullptr); }

    // Answers, consumed in order.
    void answerSaveQuestion (SaveAnswer a)      { std::lock_guard<std::mutex> l (lock); saveAnswers.push_back (a); }
    void answerOkCancel (bool ok)               { std::lock_guard<std::mutex> l (lock); okAnswers.push_back (ok); }
    void answerChooser (const juce::File& f)    { std::lock_guard<std::mutex> l (lock); files.push_back (f); }   // File() = dismissed
    void answerYesNo (bool yes)                 { std::lock_guard<std::mutex> l (lock); yesNoAnswers.push_back (yes); }
    void answerText (std::optional<juce::String> text) { std::lock_guard<std::mutex> l (lock); textAnswers.push_back (std::move (text)); }   // nullopt = Cancel
    void answerChoice (std::optional<ChoiceAnswer> a) { std::lock_guard<std::mutex> l (lock); choiceAnswers.push_back (std::move (a)); }   // nullopt = Cancel
    void answerMenu (int itemId)                { std::lock_guard<std::mutex> l (lock); menuAnswers.push_back ({ itemId, {} }); }   // 0 = dismissed

    /** Answers a menu by a click on the swatch of `colour` in the colour palette that is
        the custom item `itemId` (the menu then returns that id); a menu without such an
        item or swatch fails the test. */
    void answerMenu (int itemId, juce::Colour colour) { std::lock_guard<std::mutex> l (lock); menuAnswers.push_back ({ itemId, colour }); }

    /** The shown entries of one kind. */
    std::vector<Shown> shownOfKind (const juce::String& kind) const;

    /** Work done while the next modal one-button box is open (on the message thread,
        before its button is pressed), such as feeding a device packets from another
        thread and waiting for them. A box without scripted work is closed at once. */
    void whileModalMessageShown (std::function<void()> work) { std::lock_guard<std::mutex> l (lock); modalWork.push_back (std::move (work)); }

    /** Work done while the next OK/Cancel, Yes/No or text question, choice or menu is open (on the message
        thread, before it is answered), as a modal loop would let messages and other
        threads act meanwhile. */
    void whileNextQuestionShown (std::function<void()> work) { std::lock_guard<std::mutex> l (lock); questionWork.push_back (std::move (work)); }

    /** Work done while the next file chooser (open, save or folder) is open, before it
        is answered, as its modal loop would let messages act meanwhile. */
    void whileNextChooserShown (std::function<void()> work) { std::lock_guard<std::mutex> l (lock); chooserWork.push_back (std::move (work)); }

    std::vector<Shown> shown() const            { std::lock_guard<std::mutex> l (lock); return record; }
    std::vector<Shown> messages() const;        // only the message boxes
    size_t numShown() const                     { std::lock_guard<std::mutex> l (lock); return record.size(); }
    void clear()                                { std::lock_guard<std::mutex> l (lock); record.clear(); }

    void showMessageAsync (const juce::String& title, const juce::String& message) override;
    SaveAnswer askSaveDontSaveCancel (const juce::String& title, const juce::String& message) override;
    bool askOkCancel (const juce::String& title, const juce::String& message) override;
    bool askYesNo (const juce::String& title, const juce::String& message) override;
    void showModalMessage (const juce::String& title, const juce::String& message,
                           const juce::String& buttonText) override;
    juce::File showSaveChooser (const juce::String& title, const juce::File& startFolder,
                                const juce::String& pattern) override;
    juce::File chooseFileToOpen (const juce::String& title, const juce::File& startFolder,
                                 const juce::String& pattern) override;
    juce::File chooseFolder (const juce::String& title, const juce::File& startFolder) override;
    int showMenu (const juce::PopupMenu& menu) override;

    /** Records the menu and takes its scripted answer now, as showMenu(); the answer
        reaches the caller by a later message, as a real menu's would. */
    void showMenuAsync (const juce::PopupMenu& menu, std::function<void (int)> chosen) override;

    /** Runs the message loop until every asynchronous menu shown so far has answered its
        caller; false when one has not after 5 s. */
    bool deliverMenuAnswers();
    std::optional<ChoiceAnswer> askChoice (const ChoiceQuestion& question) override;
    std::optional<juce::String> askText (const juce::String& title, const juce::String& message,
                                         const juce::String& initialText, const juce::String& editorName) override;

private:
    juce::File nextFile();

    mutable std::mutex lock;
    std::vector<Shown> record;
    std::deque<SaveAnswer> saveAnswers;
    std::deque<bool> okAnswers;
    std::deque<bool> yesNoAnswers;
    struct MenuAnswer
    {
        int itemId = 0;
        std::optional<juce::Colour> paletteColour;
    };
    std::deque<MenuAnswer> menuAnswers;
    std::deque<std::optional<ChoiceAnswer>> choiceAnswers;
    std::deque<std::optional<juce::String>> textAnswers;
    std::deque<std::function<void()>> modalWork;
    std::deque<std::function<void()>> questionWork;
    void runQuestionWork();
    void runChooserWork();
    std::deque<std::function<void()>> chooserWork;
    std::deque<juce::File> files;

    // Shared with the posted answers, which may run after the prompts went.
    std::shared_ptr<std::atomic<int>> menuAnswersOnTheirWay = std::make_shared<std::atomic<int>> (0);
};

} // namespace vorlet::test
