// Modal windows on an X server without a window manager (as the program's own private
// server runs it): each stays above the windows it blocks, whoever built it, and the
// clicks go to the window on top.

#include "support/ModalSteps.h"
#include "support/ProcessDisplay.h"
#include "support/TestSupport.h"

#include "platform/PromptScope.h"
#include "platform/UserPrompts.h"
#include "platform/WindowStacking.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

using namespace vorlet;
using namespace vorlet::test;

namespace
{
    class WindowStackingTest : public OnProcessDisplay, public VorletTest
    {
    protected:
        const int modalBefore = juce::ModalComponentManager::getInstance()->getNumModalComponents();
    };

    /** The first button below `c` whose text is `text`; null when there is none. */
    juce::Button* buttonNamed (juce::Component& c, const juce::String& text)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text && b->isShowing())
                return b;
            if (auto* inner = buttonNamed (*child, text))
                return inner;
        }
        return nullptr;
    }

    /** Counts the times a window is brought to the front. */
    struct FrontCount : juce::ComponentListener
    {
        void componentBroughtToFront (juce::Component&) override   { ++count; }
        int count = 0;
    };
}

// The question JUCE builds for "Save" / "Don't Save" / "Cancel" raised over an open file
// chooser (a hand-over while the Open chooser is up): a click on the chooser leaves the
// question above it (JUCE alone puts it beneath), and the next click on the question's
// button reaches it.
TEST_F (WindowStackingTest, AQuestionOverAChooserStaysAboveItWhenTheChooserIsClickedAndTakesTheNextClick)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";
    UserPrompts::setForTesting (nullptr);   // JUCE's own windows

    juce::Component::SafePointer<juce::Component> chooser, question;
    std::optional<UserPrompts::SaveAnswer> answer;
    FrontCount raised;
    const auto questionShown = [&]
    {
        auto* q = dynamic_cast<juce::AlertWindow*> (ModalSteps::frontWindowAbove (modalBefore + 1));
        return q != nullptr && chooser != nullptr && ProcessDisplay::isOnScreen (*q) ? q : nullptr;
    };

    ModalSteps steps ({
        { "chooser", [] { return ModalSteps::focusedChooser() != nullptr; }, [&]
                     {
                         chooser = ModalSteps::frontChooser();
                         juce::MessageManager::callAsync ([&]
                         {
                             answer = UserPrompts::get().askSaveDontSaveCancel ("Load Project", "Save the current Project first?");
                         });
                     } },
        { "question", [&] { return questionShown() != nullptr && ProcessDisplay::isAbove (*questionShown(), *chooser); }, [&]
                     {
                         question = questionShown();
                         question->addComponentListener (&raised);
                         if (auto* list = ModalSteps::listOf (*chooser))
                             ModalSteps::click (*list);
                         else
                             ModalSteps::click (*chooser);
                     } },
        // The click on the blocked chooser brought the modal windows to the front.
        { "clicked",  [&] { return question != nullptr && raised.count > 0 && ProcessDisplay::isAbove (*question, *chooser); }, [&]
                     {
                         if (auto* b = buttonNamed (*question, "Don't Save"))
                             ModalSteps::click (*b);
                         else
                             ADD_FAILURE() << "no Don't Save button";
                     } },
        { "answered", [&] { return answer.has_value() && ModalSteps::focusedChooser() != nullptr; }, [&]
                     {
                         if (auto* cancel = buttonNamed (*chooser, "Cancel"))
                             ModalSteps::click (*cancel);
                     } },
    });

    const auto chosen = UserPrompts::get().chooseFileToOpen ("Open Project", home.get(), "*");
    if (question != nullptr)
        question->removeComponentListener (&raised);
    UserPrompts::setForTesting (nullptr);

    EXPECT_TRUE (steps.finished()) << steps.waitingFor();
    EXPECT_FALSE (steps.deadlinePassed()) << "waited for " << steps.waitingFor();
    ASSERT_TRUE (answer.has_value()) << "the question took no click";
    EXPECT_EQ (*answer, UserPrompts::SaveAnswer::dontSave);
    EXPECT_EQ (chosen, juce::File());
    EXPECT_TRUE (pumpUntil ([&] { return ModalSteps::frontWindowAbove (modalBefore) == nullptr; }));
}

// A window put up while a modal one is open (the main window of a newly loaded project,
// shown above everything) lies beneath the modal window once the windows are restacked,
// and a click on the window it blocks leaves it on top; the click on the modal window's
// button then reaches it.
TEST_F (WindowStackingTest, AWindowShownWhileADialogIsOpenGoesBeneathItAndTheDialogTakesTheClicks)
{
    ASSERT_FALSE (ProcessDisplay::forThisProcess().empty()) << "no Xvfb";

    int clicks = 0;
    auto content = std::make_unique<juce::TextButton> ("Press");
    content->setSize (200, 100);
    content->onClick = [&] { ++clicks; };
    juce::Component::SafePointer<juce::Button> button (content.get());

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content.release());
    options.dialogTitle = "Other Window";
    juce::Component::SafePointer<juce::DialogWindow> dialog (PromptScope().openDialog (options));
    ASSERT_NE (dialog, nullptr);
    ScopeExit closeDialog ([&] { if (dialog != nullptr) dialog->exitModalState (0); });
    ASSERT_TRUE (pumpUntil ([&] { return dialog != nullptr && ProcessDisplay::isOnScreen (*dialog); }));

    // The new main window: shown above every window, as mapping a window puts it.
    juce::DocumentWindow main ("Main", juce::Colours::grey, juce::DocumentWindow::allButtons);
    main.setUsingNativeTitleBar (true);
    main.setBounds (dialog->getScreenBounds().expanded (100));
    main.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return ProcessDisplay::isOnScreen (main); }));
    EXPECT_TRUE (main.isCurrentlyBlockedByAnotherModalComponent());

    restackModalWindows();
    EXPECT_TRUE (pumpUntil ([&] { return dialog != nullptr && ProcessDisplay::isAbove (*dialog, main); }))
        << "the dialog lies beneath the window it blocks";

    // A click on the blocked window, then on the dialog's button.
    FrontCount raised;
    dialog->addComponentListener (&raised);
    ScopeExit stopCounting ([&] { if (dialog != nullptr) dialog->removeComponentListener (&raised); });
    ModalSteps::click (main, main.getLocalBounds().removeFromBottom (40));
    ASSERT_TRUE (pumpUntil ([&] { return raised.count > 0 && dialog != nullptr && ProcessDisplay::isAbove (*dialog, main); }))
        << "a click on the blocked window put the dialog beneath it";

    ASSERT_NE (button, nullptr);
    ModalSteps::click (*button);
    EXPECT_TRUE (pumpUntil ([&] { return clicks == 1; })) << "the click did not reach the dialog";
}
