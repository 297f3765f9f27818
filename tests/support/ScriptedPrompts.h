#pragma once

#include "platform/UserPrompts.h"

#include <deque>
#include <mutex>
#include <vector>

namespace vorlet::test
{

/** UserPrompts with answers given in advance, recording everything it was asked.

    Installs itself for its lifetime. A question or chooser without a scripted
    answer fails the test and answers "Cancel" / dismissed. Message boxes may be
    recorded from any thread.
*/
class ScriptedPrompts final : public UserPrompts
{
public:
    struct Shown
    {
        juce::String kind;     // "message", "saveQuestion", "okCancel", "saveChooser", "openChooser"
        juce::String title;
        juce::String text;     // message, or the chooser's pattern
        juce::File folder;     // a chooser's start folder
    };

    ScriptedPrompts()           { UserPrompts::setForTesting (this); }
    ~ScriptedPrompts() override { UserPrompts::setForTesting (nullptr); }

    // Answers, consumed in order.
    void answerSaveQuestion (SaveAnswer a)      { std::lock_guard<std::mutex> l (lock); saveAnswers.push_back (a); }
    void answerOkCancel (bool ok)               { std::lock_guard<std::mutex> l (lock); okAnswers.push_back (ok); }
    void answerChooser (const juce::File& f)    { std::lock_guard<std::mutex> l (lock); files.push_back (f); }   // File() = dismissed

    std::vector<Shown> shown() const            { std::lock_guard<std::mutex> l (lock); return record; }
    std::vector<Shown> messages() const;        // only the message boxes
    size_t numShown() const                     { std::lock_guard<std::mutex> l (lock); return record.size(); }
    void clear()                                { std::lock_guard<std::mutex> l (lock); record.clear(); }

    void showMessageAsync (const juce::String& title, const juce::String& message) override;
    SaveAnswer askSaveDontSaveCancel (const juce::String& title, const juce::String& message) override;
    bool askOkCancel (const juce::String& title, const juce::String& message) override;
    juce::File chooseFileToSave (const juce::String& title, const juce::File& startFolder,
                                 const juce::String& pattern) override;
    juce::File chooseFileToOpen (const juce::String& title, const juce::File& startFolder,
                                 const juce::String& pattern) override;

private:
    juce::File nextFile();

    mutable std::mutex lock;
    std::vector<Shown> record;
    std::deque<SaveAnswer> saveAnswers;
    std::deque<bool> okAnswers;
    std::deque<juce::File> files;
};

} // namespace vorlet::test
