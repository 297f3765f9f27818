#pragma once

// Real keys for a window that runs a modal loop of its own (a file chooser the program
// opens and waits on): the test's steps run from inside that loop.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vorlet::test
{

/** Steps a test takes while the program waits in a modal loop: each step waits until its
    condition holds (and the messages the last action posted have come round), then acts (real keys or clicks through xdotool); the program's input
    watch is on (ProcessDisplay::watchInput), so what xdotool sent is read as it arrives.
    A modal window still up at the deadline (a step
    never became due, or the last one did not close it) has its modal state ended, and so
    has one opening after it, so the loop and the test go on and report it; nothing is
    done once the object is gone.
    Message thread. */
class ModalSteps : private juce::Timer
{
public:
    struct Step
    {
        juce::String name;
        std::function<bool()> ready;    // empty: due at once
        std::function<void()> act;
    };

    explicit ModalSteps (std::vector<Step> steps, int deadlineMs = 40000);
    ~ModalSteps() override;

    /** All steps were taken. */
    bool finished() const noexcept          { return next >= steps.size(); }

    /** The name of the step not yet taken, or "done". */
    juce::String waitingFor() const;

    /** The deadline passed with a step not yet taken or a modal window up (which, like
        one opening later, has its modal state ended). */
    bool deadlinePassed() const noexcept    { return passed; }

    //==============================================================================
    /** The front modal window when it is a file chooser showing on the X server with the
        server's keyboard focus (keys typed now reach it); null otherwise. */
    static juce::FileChooserDialogBox* focusedChooser();

    /** The front modal window when it is a file chooser, shown on the server or not yet;
        null otherwise. */
    static juce::FileChooserDialogBox* frontChooser();

    /** The front modal window when it is a menu, question, chooser, dialog or call-out
        opened above the `before` modal windows that were open before it; null otherwise. */
    static juce::Component* frontWindowAbove (int before);

    /** What a user would do next in a chooser that should have closed by itself: when one
        is still in front, reports that as a failure and picks `name` in it (as typing the
        name and pressing the confirming button would), so the caller goes on with it. */
    static void pickIfStillOpen (const juce::String& name);

    /** True when keys typed now reach `target`: its window holds the X server's keyboard
        focus and `target` (or a part of it) holds the program's. A step that sends a key
        waits for this as well as for what the key acts on (the list's selection). */
    static bool keysGoTo (juce::Component& target);

    /** The chooser's parts: its browser, name box and list; null when it has none. */
    static juce::FileBrowserComponent* browserOf (juce::Component& chooser);
    static juce::TextEditor* nameBoxOf (juce::Component& chooser);
    static juce::ListBox* listOf (juce::Component& chooser);

    /** Presses the keys (xdotool key names, "ctrl+s", "Escape") one after another. */
    static void press (std::initializer_list<const char*> keys);

    /** Types the text as keys. */
    static void type (const juce::String& text);

    /** Clicks at the centre of `area` of the component (all of it when empty). */
    static void click (juce::Component& c, juce::Rectangle<int> area = {});

private:
    void timerCallback() override;

    std::vector<Step> steps;
    size_t next = 0;
    juce::uint32 deadline;
    bool passed = false;
    std::shared_ptr<bool> actionTurn;   // set once a message posted after the last action came
};

} // namespace vorlet::test
