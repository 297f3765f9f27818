/*
 * Checks that a PromptScope lets an answer through only while the asking component, the tree item
 * asked about, the tree shown and an optional token are all still there. The first test scripts
 * the answers and changes one of these while the prompt is up. The tests from the third on open
 * real JUCE windows and follow the number of modal components as it rises above a baseline and
 * falls back. Cases within a test share the fixture's trees and damage them on purpose, so each
 * round puts back what it needs before it makes a new scope.
 */
#include "support/ChildProcess.h"
#include "support/ModalSteps.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"

#include "platform/PromptScope.h"

#include <optional>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    class PromptScopeTest : public OnProcessDisplay, public VorletTest
    {
    protected:
        /** A project-like tree: a list holding the target, and what is "shown". */
        juce::ValueTree root { "ROOT" };
        juce::ValueTree list { "LIST" };
        juce::ValueTree target { "ITEM" };
        juce::ValueTree shown { "SHOWN" };
        // A ValueTree is a handle to shared data, and == compares which data it refers to.
        // shownNow thus starts equal to shown, while a new tree of the same type "SHOWN" counts as
        // a different thing. It must be declared after shown, which it copies.
        juce::ValueTree shownNow = shown;

        void SetUp() override
        {
            VorletTest::SetUp();
            root.appendChild (list, nullptr);
            list.appendChild (target, nullptr);
            // Gives targetMoved somewhere to go: target is child 0 and this one child 1, so
            // moveChild (0, 1) swaps them.
            list.appendChild (juce::ValueTree ("ITEM"), nullptr);
        }

        // The scope reads shownNow through this whenever it checks, so a test can change shownNow
        // afterwards and the scope sees it. It also means that neither the scope nor a prompt
        // opened from it may outlive the fixture.
        PromptScope scopeFor (juce::Component* asker)
        {
            PromptScope scope (asker, target);
            scope.whileShown ([this] { return shownNow; });
            return scope;
        }
    };

    // What happens while a prompt is up. The trace prints the number, so "menu 2" in a failure
    // means the menu with targetRemoved.
    enum class Meanwhile { nothing, askerDeleted, targetRemoved, shownChanged, targetMoved };

    /** The ways of asking, each answering "yes" when the scope holds. */
    struct Asking
    {
        const char* name;
        std::function<void (ScriptedPrompts&)> script;
        std::function<bool (const PromptScope&)> ask;   // true when the answer came through
    };

    // Each entry pairs a scripted answer with the call that takes it. The answer differs from what
    // a cancelled prompt gives, such as item 3 against 0 or a named file against an empty one, so
    // true means that it got through. The save entry also picks "chosen" and expects "chosen.txt",
    // the extension coming from the pattern.
    std::vector<Asking> askings()
    {
        return {
            { "menu",         [] (ScriptedPrompts& p) { p.answerMenu (3); },
                              [] (const PromptScope& s) { return s.showMenu (juce::PopupMenu()) == 3; } },
            { "async menu",   [] (ScriptedPrompts& p) { p.answerMenu (3); },
                              [] (const PromptScope& s)
                              {
                                  // Shared with the callback, which could still run after this
                                  // function has returned. If it doesn't come in time, the 0
                                  // counts as no answer.
                                  auto chosen = std::make_shared<int> (0);
                                  s.showMenuAsync (juce::PopupMenu(), [chosen] (int id) { *chosen = id; });
                                  pump (30);
                                  return *chosen == 3;
                              } },
            { "OK/Cancel",    [] (ScriptedPrompts& p) { p.answerOkCancel (true); },
                              [] (const PromptScope& s) { return s.askOkCancel ("T", "M"); } },
            { "confirmation", [] (ScriptedPrompts& p) { p.answerOkCancel (true); },
                              [] (const PromptScope& s) { return s.askConfirmation ("T", "M", "Go", "Stop"); } },
            { "async confirmation", [] (ScriptedPrompts& p) { p.answerOkCancel (true); },
                              [] (const PromptScope& s)
                              {
                                  auto confirmed = std::make_shared<bool> (false);
                                  s.askConfirmationAsync ("T", "M", "Go", "Stop", [confirmed] { *confirmed = true; });
                                  pump (30);
                                  return *confirmed;
                              } },
            { "message",      [] (ScriptedPrompts&) {},
                              [] (const PromptScope& s) { return s.showModalMessage ("T", "M", "OK"); } },
            { "Yes/No",       [] (ScriptedPrompts& p) { p.answerYesNo (true); },
                              [] (const PromptScope& s) { return s.askYesNo ("T", "M"); } },
            { "text",         [] (ScriptedPrompts& p) { p.answerText (juce::String ("typed")); },
                              [] (const PromptScope& s) { return s.askText ("T", "M", "", "Field").has_value(); } },
            { "choice",       [] (ScriptedPrompts& p) { p.answerChoice (UserPrompts::ChoiceAnswer { 0, {} }); },
                              [] (const PromptScope& s) { return s.askChoice ({}).has_value(); } },
            { "open chooser", [] (ScriptedPrompts& p) { p.answerChooser (juce::File ("/tmp/chosen.txt")); },
                              [] (const PromptScope& s) { return s.chooseFileToOpen ("T", {}, "*") != juce::File(); } },
            { "save chooser", [] (ScriptedPrompts& p) { p.answerChooser (juce::File ("/nonexistent-folder/chosen")); },
                              [] (const PromptScope& s) { return s.chooseFileToSave ("T", {}, "*.txt") == juce::File ("/nonexistent-folder/chosen.txt"); } },
            { "folder chooser", [] (ScriptedPrompts& p) { p.answerChooser (juce::File ("/tmp")); },
                              [] (const PromptScope& s) { return s.chooseFolder ("T", {}) != juce::File(); } },
        };
    }
}

// Runs 12 ways of asking against 5 events, 60 rounds in all. A yes is scripted in each round, and
// the scope has to drop it when the event has ended what it depends on.
TEST_F (PromptScopeTest, EveryWayOfAskingAnswersOnlyWhileTheAskerTargetAndShownThingsRemain)
{
    struct Case { Meanwhile meanwhile; bool answered; };
    // The order matters, because targetMoved needs target as child 0. It leaves target at 1;
    // targetRemoved then takes it out, and the round after that puts it back at 0, ready for the
    // next way of asking.
    const Case cases[] = {
        { Meanwhile::nothing,        true },
        { Meanwhile::targetMoved,    true },    // reordered in its list: still the same thing
        { Meanwhile::askerDeleted,   false },
        { Meanwhile::targetRemoved,  false },
        { Meanwhile::shownChanged,   false },
    };

    for (auto& asking : askings())
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (asking.name) + " " + juce::String ((int) c.meanwhile));
            ScriptedPrompts prompts;
            auto asker = std::make_unique<juce::Component>();
            shownNow = shown;
            if (target.getParent() != list)
                list.addChild (target, 0, nullptr);

            // The scope gets a plain pointer, and askerDeleted destroys the component while the
            // scope is in use. The scope has to notice that without keeping the asker alive.
            const auto scope = scopeFor (asker.get());
            ASSERT_TRUE (scope.holds());

            asking.script (prompts);
            auto meanwhile = [&]
            {
                switch (c.meanwhile)
                {
                    case Meanwhile::nothing:       break;
                    case Meanwhile::askerDeleted:  asker.reset(); break;
                    case Meanwhile::targetRemoved: list.removeChild (target, nullptr); break;
                    case Meanwhile::shownChanged:  shownNow = juce::ValueTree ("SHOWN"); break;
                    case Meanwhile::targetMoved:   list.moveChild (0, 1, nullptr); break;
                }
            };
            // Whichever of them is asked: questions and menus, or choosers.
            auto once = std::make_shared<bool> (false);
            // Three hooks each hold a copy of this, so the flag is shared between the copies.
            // std::exchange returns false on the first call and true afterwards, so the event
            // happens once; a second targetMoved would put target back at 0.
            auto work = [once, meanwhile] { if (! std::exchange (*once, true)) meanwhile(); };
            prompts.whileNextQuestionShown (work);
            prompts.whileNextChooserShown (work);
            prompts.whileModalMessageShown (work);

            EXPECT_EQ (asking.ask (scope), c.answered);
            // The prompt was shown in the false cases too, so there the false comes from a dropped
            // answer and not from a refusal to ask.
            EXPECT_EQ (prompts.numShown(), 1u);

            // Once the scope no longer holds, nothing is even asked.
            if (! c.answered)
            {
                // Scripted again so that a prompt shown by mistake would have a yes waiting for
                // it. The count that stays at 1 shows that none came up.
                asking.script (prompts);
                EXPECT_FALSE (asking.ask (scope));
                EXPECT_EQ (prompts.numShown(), 1u);
            }
        }
}

TEST_F (PromptScopeTest, AScopeWithoutAskerOrTargetHoldsWhileTheShownThingIsShown)
{
    PromptScope none;
    EXPECT_TRUE (none.holds());

    // A null asker and an invalid tree add no condition, which leaves the shown tree to decide
    // alone.
    PromptScope scope (nullptr, {});
    scope.whileShown ([this] { return shownNow; });
    EXPECT_TRUE (scope.holds());
    shownNow = juce::ValueTree ("OTHER");
    EXPECT_FALSE (scope.holds());

    // A branch cut above the target's parent: the target hangs where it hung, but no
    // longer in the tree it was asked about in.
    shownNow = shown;
    // Without whileShown only the target's place decides. The scope has to be made while list
    // still hangs in root, since that is the link cut next.
    PromptScope deep (nullptr, target);
    root.removeChild (list, nullptr);
    EXPECT_FALSE (deep.holds());
}

TEST_F (PromptScopeTest, ARealQuestionIsClosedAsCancelledWhenItsTargetGoesAndAfterALoadCheck)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

    auto* modal = juce::ModalComponentManager::getInstance();
    // The baseline: an open question makes the count before + 1, and a closed one brings it back,
    // whatever was modal already.
    const int before = modal->getNumModalComponents();

    struct Case { const char* name; std::function<void()> change; };
    const Case cases[] = {
        // A change in the tree the target hangs in is seen at once.
        { "target removed", [this] { list.removeChild (target, nullptr); } },
        // A load leaves the old trees as they were: it tells the open prompts to check.
        { "load",           [this] { shownNow = juce::ValueTree ("SHOWN"); PromptScope::recheckOpenPrompts(); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An earlier case may have left the target removed or another tree shown. A scope made
        // then would not hold, and no question would open.
        shownNow = shown;
        if (target.getParent() != list)
            list.addChild (target, 0, nullptr);

        // JUCE's own alert, without a modal loop.
        auto confirmed = std::make_shared<bool> (false);
        // The scope is a temporary that ends with this statement while the question stays open, so
        // the open question has to carry the conditions itself.
        scopeFor (nullptr).askConfirmationAsync ("Delete", "Delete it?", "Delete", "Cancel", [confirmed] { *confirmed = true; });
        ASSERT_TRUE (pumpUntil ([&] { return modal->getNumModalComponents() == before + 1; }));

        c.change();
        EXPECT_TRUE (pumpUntil ([&] { return modal->getNumModalComponents() == before; })) << "the question stayed open";
        // The window is gone, but a callback could still be queued. Pumping on gives a wrong
        // answer the chance to arrive before the check.
        pump (20);
        EXPECT_FALSE (*confirmed);
    }
}

// A real chooser, dialog and call-out open through a scope; the scope stops holding
// behind them (a change seen at once, or a load's check): each closes as cancelled by
// itself, and nothing it would have answered arrives.
TEST_F (PromptScopeTest, ARealChooserDialogAndCallOutCloseAsCancelledWhenTheScopeStopsHolding)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

    auto* modal = juce::ModalComponentManager::getInstance();
    const int before = modal->getNumModalComponents();

    // The pointer is passed by reference because the third change has to destroy the caller's
    // component.
    struct Change { const char* name; std::function<void (std::unique_ptr<juce::Component>&)> apply; };
    const Change changes[] = {
        { "target removed", [this] (auto&) { list.removeChild (target, nullptr); } },
        { "load",           [this] (auto&) { shownNow = juce::ValueTree ("SHOWN"); PromptScope::recheckOpenPrompts(); } },
        { "asker deleted",  [] (auto& asker) { asker.reset(); } },
    };

    // open returns void, as gtest's ASSERT macros require. A failed one leaves only the lambda;
    // the wait for before + 1 windows then ends the test.
    struct Window { const char* name; std::function<void (const PromptScope&, std::shared_ptr<bool> answered)> open; };
    const Window windows[] = {
        { "dialog",   [] (const PromptScope& s, std::shared_ptr<bool> answered)
                      {
                          juce::DialogWindow::LaunchOptions options;
                          auto content = std::make_unique<juce::TextButton> ("Choose");
                          content->setSize (200, 100);
                          // Ties the handler to the scope: the inner function runs only while the
                          // scope holds, which the late click further down puts to the test.
                          content->onClick = s.whileHolding (std::function<void()> ([answered] { *answered = true; }));
                          options.content.setOwned (content.release());
                          options.dialogTitle = "Dialog";
                          ASSERT_NE (s.openDialog (options), nullptr);
                      } },
        { "call-out", [] (const PromptScope& s, std::shared_ptr<bool>)
                      {
                          auto content = std::make_unique<juce::Label> ("callout", "Call-out");
                          content->setSize (200, 40);
                          ASSERT_NE (s.openCallOut (std::move (content), { 100, 100, 20, 20 }), nullptr);
                      } },
    };

    for (auto& c : changes)
    {
        // The chooser runs a modal loop: the change comes from inside it, once it is up.
        {
            SCOPED_TRACE (juce::String ("chooser, ") + c.name);
            shownNow = shown;
            if (target.getParent() != list)
                list.addChild (target, 0, nullptr);
            auto asker = std::make_unique<juce::Component>();
            // There has to be a real file to pick, or an empty result would not show that the
            // scope had cancelled the chooser.
            const auto folder = (home / "pick.txt").getParentDirectory();
            (home / "pick.txt").replaceWithText ("x");

            juce::File chosen ("/not/asked");
            // The steps must exist before the chooser opens, because chooseFileToOpen returns only
            // once it has closed. The first waits for the chooser and applies the change; the
            // second picks pick.txt if the chooser is still there. A chooser that did not close by
            // itself would thus return that file, and the comparison with an empty File would
            // fail.
            ModalSteps steps ({
                { "chooser up", [] { return ModalSteps::frontChooser() != nullptr; }, [&] { c.apply (asker); } },
                { "picked",     {}, [] { ModalSteps::pickIfStillOpen ("pick.txt"); } },
            });
            chosen = scopeFor (asker.get()).chooseFileToOpen ("Pick", folder, "*");
            EXPECT_TRUE (pumpUntil ([&] { return steps.finished(); })) << steps.waitingFor();
            EXPECT_FALSE (steps.deadlinePassed());
            EXPECT_EQ (chosen, juce::File());
            EXPECT_TRUE (pumpUntil ([&] { return modal->getNumModalComponents() == before; }));
        }

        for (auto& w : windows)
        {
            SCOPED_TRACE (juce::String (w.name) + ", " + c.name);
            shownNow = shown;
            if (target.getParent() != list)
                list.addChild (target, 0, nullptr);
            auto asker = std::make_unique<juce::Component>();

            auto answered = std::make_shared<bool> (false);
            w.open (scopeFor (asker.get()), answered);
            ASSERT_TRUE (pumpUntil ([&] { return modal->getNumModalComponents() == before + 1; }));
            auto* opened = modal->getModalComponent (0);
            // window turns null when the component is deleted, which the wait below relies on. The
            // raw pointer is used once more after the change; that works because no messages are
            // pumped in between, and the close is delivered by the next pump.
            juce::Component::SafePointer<juce::Component> window (opened);

            c.apply (asker);

            // A click that comes all the same, before the close is delivered, goes nowhere.
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (opened))
                if (auto* button = dynamic_cast<juce::TextButton*> (dialog->getContentComponent()))
                    button->onClick();

            EXPECT_TRUE (pumpUntil ([&] { return window == nullptr && modal->getNumModalComponents() == before; }))
                << "the window stayed open";

            // Only the dialog's button can set this flag. For the call-out, what counts is that
            // the window went away.
            EXPECT_FALSE (*answered);
        }
    }

    // Once the scope does not hold, nothing opens.
    if (target.getParent() != list)
        list.addChild (target, 0, nullptr);
    // The scope is made while it holds and loses its target before use, so the null results come
    // from a check made at opening.
    const auto gone = scopeFor (nullptr);
    list.removeChild (target, nullptr);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new juce::Component());
    EXPECT_EQ (gone.openDialog (options), nullptr);
    EXPECT_EQ (gone.openCallOut (std::make_unique<juce::Component>(), {}), nullptr);
    EXPECT_EQ (modal->getNumModalComponents(), before);
}

// A question blocks every window beneath it, open menus included: a real menu is up when
// a real question, message box or dialog opens over it (with a modal loop or without);
// the menu closes as dismissed at once, and a click where its item was chooses nothing.
TEST_F (PromptScopeTest, ARealMenuClosesAsDismissedWhenAQuestionOpensOverIt)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

    auto* modal = juce::ModalComponentManager::getInstance();
    const int before = modal->getNumModalComponents();

    // runsLoop marks an open that blocks until the question is answered. Checks can't simply
    // follow such a call, so ModalSteps makes them from inside the loop.
    struct Case { const char* name; bool runsLoop; std::function<void()> open; };
    const Case cases[] = {
        { "question",          false, [] { PromptScope().askConfirmationAsync ("Load Project", "Load it?", "Load", "Cancel",
                                                                             std::function<void()> ([] {})); } },
        { "message box",       false, [] { UserPrompts::get().showMessageAsync ("Connection Error", "Told."); } },
        { "dialog",            false, []
                                      {
                                          juce::DialogWindow::LaunchOptions options;
                                          auto content = std::make_unique<juce::Label> ("content", "Dialog");
                                          content->setSize (200, 100);
                                          options.content.setOwned (content.release());
                                          options.dialogTitle = "Dialog";
                                          PromptScope().openDialog (options);
                                      } },
        { "question in a loop", true, [] { PromptScope().askOkCancel ("Load Project", "Load it?"); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The menu opens at the pointer, away from the middle of the screen, where the
        // question opens.
        ChildProcess::run ({ "xdotool", "mousemove", "80", "80" });
        ASSERT_TRUE (pumpUntil ([] { return juce::Desktop::getMousePosition() == juce::Point<int> (80, 80); }));

        auto chosen = std::make_shared<int> (0);
        juce::PopupMenu menu;
        menu.addItem (1, "Leap Motion");
        menu.addItem (2, "Phone");
        // JUCE reports a dismissed menu as 0 and the items are 1 and 2, so any other value at the
        // end means that an item was chosen.
        PromptScope().showMenuAsync (menu, [chosen] (int id) { *chosen = id; });

        juce::Component::SafePointer<juce::Component> menuWindow;
        ASSERT_TRUE (pumpUntil ([&]
        {
            menuWindow = ModalSteps::frontWindowAbove (before);
            return menuWindow != nullptr && ProcessDisplay::isOnScreen (*menuWindow);
        })) << "no menu";

        // The position has to be taken now, because the menu is gone when the click is made. It is
        // the centre of the first visible child that has a size; if none qualifies it stays (0,
        // 0), which the assertion catches.
        juce::Point<int> item;
        for (auto* child : menuWindow->getChildren())
            if (child->isVisible() && ! child->getBounds().isEmpty())
            {
                item = child->getScreenBounds().getCentre();
                break;
            }
        ASSERT_NE (item, juce::Point<int>());

        // Where the item was, once the question is up and the menu gone.
        auto clickTheItem = [item]
        {
            ChildProcess::run ({ "xdotool", "mousemove", std::to_string (item.x), std::to_string (item.y), "click", "1" });
        };
        auto questionUp = [&]
        {
            // The menu is itself a window above the baseline, so the front window counts as the
            // question only if it is a different one. Once the menu is deleted, getComponent gives
            // null and no longer rules anything out.
            auto* front = ModalSteps::frontWindowAbove (before);
            return front != nullptr && front != menuWindow.getComponent() && ProcessDisplay::isOnScreen (*front);
        };

        if (c.runsLoop)
        {
            // Carried from the first step to the second, which has to end the question from inside
            // its own loop; open would not return otherwise.
            juce::Component::SafePointer<juce::Component> question;
            ModalSteps steps ({
                { "question up, menu gone", [&] { return questionUp() && menuWindow == nullptr; },
                                            [&] { question = ModalSteps::frontWindowAbove (before); clickTheItem(); } },
                { "clicked",                [] { return true; },
                                            [&] { if (question != nullptr) question->exitModalState (0); } },
            });
            // open blocks, so it is posted and runs inside pumpUntil below, with the steps already
            // waiting.
            juce::MessageManager::callAsync (c.open);
            EXPECT_TRUE (pumpUntil ([&] { return steps.finished() && modal->getNumModalComponents() == before; }))
                << steps.waitingFor();
            EXPECT_FALSE (steps.deadlinePassed());
        }
        else
        {
            c.open();
            EXPECT_TRUE (pumpUntil ([&] { return questionUp(); })) << "no question";
            EXPECT_TRUE (pumpUntil ([&] { return menuWindow == nullptr; })) << "the menu stayed open beneath the question";

            clickTheItem();
            // The click comes back from the display server as a later event, so it needs time to
            // arrive while the question is still up to block it.
            pump (100);

            if (auto* front = ModalSteps::frontWindowAbove (before))
                front->exitModalState (0);
            EXPECT_TRUE (pumpUntil ([&] { return modal->getNumModalComponents() == before; }));
        }

        pump (30);
        EXPECT_EQ (*chosen, 0) << "the menu beneath the question took the click";
    }
}

// A scope can belong to something under way (a project load) by a token: it holds while
// the token lives. The real Save / Don't Save / Cancel question, asked without a modal
// loop, answers with the button pressed while the token lives; once the token goes it
// closes as cancelled by itself (after the load check), and no answer arrives.
TEST_F (PromptScopeTest, AScopeHeldByATokenHoldsWhileItLivesAndItsRealSaveQuestionClosesOnceItGoes)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    // An empty token counts as gone, unlike a null asker or an invalid target, which set no
    // condition.
    EXPECT_FALSE (PromptScope().whileAlive ({}).holds()) << "an empty token";

    auto* modal = juce::ModalComponentManager::getInstance();
    const int before = modal->getNumModalComponents();

    for (const bool tokenGoes : { false, true })
    {
        SCOPED_TRACE (tokenGoes ? "the token goes" : "the token lives");
        auto token = std::make_shared<int> (0);
        // The scope has to watch the token without owning a share in it. If it owned one, the
        // reset below would not end the token's life and the scope would go on holding.
        const auto scope = PromptScope().whileAlive (token);
        ASSERT_TRUE (scope.holds());

        // The optional keeps "no answer yet" apart from any real SaveAnswer.
        auto answer = std::make_shared<std::optional<UserPrompts::SaveAnswer>>();
        scope.askSaveDontSaveCancelAsync ("Load Project", "Save it first?", [answer] (UserPrompts::SaveAnswer a) { *answer = a; });
        ASSERT_TRUE (pumpUntil ([&] { return modal->getNumModalComponents() == before + 1; }));
        juce::Component::SafePointer<juce::Component> box (modal->getModalComponent (0));
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), "Load Project");
        EXPECT_FALSE (answer->has_value()) << "answered before a button was pressed";

        if (tokenGoes)
        {
            // holds() sees the loss at once when asked. The question already open is made to look
            // again by the recheck.
            token.reset();
            EXPECT_FALSE (scope.holds());
            PromptScope::recheckOpenPrompts();
        }
        else
        {
            box->exitModalState (2);   // "Don't Save", the second button
        }

        EXPECT_TRUE (pumpUntil ([&] { return box == nullptr && modal->getNumModalComponents() == before; }))
            << "the question stayed open";
        pump (20);
        // A lost token delivers nothing, not even a cancel, while a pressed button delivers its
        // own answer.
        if (tokenGoes)
            EXPECT_FALSE (answer->has_value());
        else
            EXPECT_EQ (*answer, std::optional<UserPrompts::SaveAnswer> (UserPrompts::SaveAnswer::dontSave));
    }
}
