#include "support/ModalSteps.h"

#include "support/ChildProcess.h"
#include "support/ProcessDisplay.h"
#include "support/Snapshots.h"

#include <gtest/gtest.h>

namespace vorlet::test
{

ModalSteps::ModalSteps (std::vector<Step> s, int deadlineMs)
    : steps (std::move (s)),
      deadline (juce::Time::getMillisecondCounter() + (juce::uint32) deadlineMs)
{
    startTimer (50);
}

ModalSteps::~ModalSteps()
{
    stopTimer();
}

juce::String ModalSteps::waitingFor() const
{
    return finished() ? juce::String ("done") : steps[next].name;
}

void ModalSteps::timerCallback()
{
    // What an action sets off through messages of its own (a scope closing its window)
    // comes before the next step: that step is looked at once a message posted after the
    // action has come round. A slow action can otherwise bring this timer round first.
    const bool settled = actionTurn == nullptr || *actionTurn;
    if (! finished() && settled)
    {
        auto& step = steps[next];
        if (! step.ready || step.ready())
        {
            ++next;
            if (step.act)
            {
                step.act();
                actionTurn = std::make_shared<bool> (false);
                juce::MessageManager::callAsync ([turn = actionTurn] { *turn = true; });
            }
            return;
        }
    }

    // What the last step sent is read too; a modal window still up at the deadline is
    // ended, whether a step was missed or the last one did not close it, and so is one
    // that opens later (a key that arrived late): no modal loop outlives the deadline
    // while these steps exist.
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    if (juce::Time::getMillisecondCounter() > deadline)
    {
        if (modal != nullptr || ! finished())
            passed = true;
        if (modal != nullptr)
            modal->exitModalState (0);
        return;
    }

    ProcessDisplay::watchInput();
}

juce::FileChooserDialogBox* ModalSteps::focusedChooser()
{
    auto* chooser = dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    if (chooser == nullptr || ! chooser->isShowing() || ! ProcessDisplay::isOnScreen (*chooser)
        || ! ProcessDisplay::hasKeyboardFocus (*chooser))
        return nullptr;
    return chooser;
}

juce::FileChooserDialogBox* ModalSteps::frontChooser()
{
    return dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}

juce::Component* ModalSteps::frontWindowAbove (int before)
{
    auto* manager = juce::ModalComponentManager::getInstance();
    if (manager->getNumModalComponents() <= before)
        return nullptr;
    auto* front = manager->getModalComponent (0);
    return front != nullptr && front->isShowing() ? front : nullptr;
}

void ModalSteps::pickIfStillOpen (const juce::String& name)
{
    auto* chooser = frontChooser();
    if (chooser == nullptr)
        return;

    ADD_FAILURE() << "the chooser stayed open";
    if (auto* browser = browserOf (*chooser))
        browser->setFileName (name);
    chooser->exitModalState (1);
}

bool ModalSteps::keysGoTo (juce::Component& target)
{
    auto* window = target.getTopLevelComponent();
    return window != nullptr && target.isShowing() && target.hasKeyboardFocus (true)
           && ProcessDisplay::hasKeyboardFocus (*window);
}

juce::FileBrowserComponent* ModalSteps::browserOf (juce::Component& chooser)
{
    return findChildOfType<juce::FileBrowserComponent> (chooser);
}

juce::TextEditor* ModalSteps::nameBoxOf (juce::Component& chooser)
{
    // The browser's own text box; the path box's editor lies deeper, in the path box.
    if (auto* browser = browserOf (chooser))
        for (auto* child : browser->getChildren())
            if (auto* box = dynamic_cast<juce::TextEditor*> (child))
                return box;
    return nullptr;
}

juce::ListBox* ModalSteps::listOf (juce::Component& chooser)
{
    auto* browser = browserOf (chooser);
    return browser != nullptr ? dynamic_cast<juce::ListBox*> (browser->getDisplayComponent()) : nullptr;
}

void ModalSteps::press (std::initializer_list<const char*> keys)
{
    for (auto* key : keys)
        ChildProcess::run ({ "xdotool", "key", "--clearmodifiers", key });
}

void ModalSteps::type (const juce::String& text)
{
    ChildProcess::run ({ "xdotool", "type", "--delay", "30", text.toStdString() });
}

void ModalSteps::click (juce::Component& c, juce::Rectangle<int> area)
{
    const auto centre = c.localPointToGlobal ((area.isEmpty() ? c.getLocalBounds() : area).getCentre());
    // No --sync: it waits for the pointer to move, which it does not when it is there already.
    ChildProcess::run ({ "xdotool", "mousemove", std::to_string (centre.x), std::to_string (centre.y), "click", "1" });
}

} // namespace vorlet::test
