/*
 * Opens real JUCE dialogs through the manager and checks which windows it lists, what colour they
 * have, and when their content is deleted. The tests hand over heap-allocated panels and never
 * delete them; each panel writes its name to the fixture's log as it dies, so the log shows the
 * order of deletion. Closing one window finishes later in the message loop, so the tests pump
 * before reading the log, while deleting the manager must empty it at once. The manager and its
 * colour source are static state, which is why every test ends by resetting both.
 */
#include "support/TestSupport.h"

#include "ui/toolkit/DialogWindowManager.h"

#include <vector>

using namespace vorlet::test;

namespace
{
    /** A panel that notes when it is deleted. */
    struct Panel : juce::Component
    {
        // The log is kept by reference and written in the destructor, so it has to outlive the
        // panel.
        Panel (std::vector<juce::String>& log, const juce::String& n) : deletions (log), name (n) { setSize (200, 120); }
        ~Panel() override { deletions.push_back (name); }

        std::vector<juce::String>& deletions;
        juce::String name;
    };

    class DialogWindowManagerTest : public VorletTest
    {
    protected:
        void TearDown() override
        {
            // Windows a test left open are destroyed here, while the log their panels write to
            // still exists. The colour source goes too, since it could hold a reference to a local
            // of the test that has just returned.
            DialogWindowManager::deleteInstance();
            DialogWindowManager::setBackgroundColourSource ({});
            VorletTest::TearDown();
        }

        std::vector<juce::String> deletions;
    };
}

TEST_F (DialogWindowManagerTest, ADialogOpensAtOnceModalTitledAndOnTheThemesBackground)
{
    auto colour = juce::Colour (0xff202124);
    // Capturing by reference lets the assignments to `colour` below change what the source
    // returns, without setting it again.
    DialogWindowManager::setBackgroundColourSource ([&] { return colour; });

    auto* manager = DialogWindowManager::getInstance();
    auto* window = dynamic_cast<juce::DialogWindow*> (manager->openDialogWindow (vorlet::PromptScope(), "First", new Panel (deletions, "first")));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "First");
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getBackgroundColour(), colour);

    // The colour is read when a dialog opens: a theme change shows in the next one.
    colour = juce::Colour (0xffeeeeee);
    auto* second = dynamic_cast<juce::DialogWindow*> (manager->openDialogWindow (vorlet::PromptScope(), "Second", new Panel (deletions, "second")));
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getBackgroundColour(), colour);
    // The first dialog stays open under the second, and the list keeps the order of opening.
    EXPECT_EQ (manager->getOpenWindows(), (std::vector<juce::Component*> { window, second }));

    // And again when the look and feel changes, as every window hears of a theme switch.
    colour = juce::Colour (0xff919191);
    window->sendLookAndFeelChange();
    EXPECT_EQ (window->getBackgroundColour(), colour);

    // Without a source, the default look and feel's window colour.
    DialogWindowManager::setBackgroundColourSource ({});
    window->sendLookAndFeelChange();
    EXPECT_EQ (window->getBackgroundColour(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

TEST_F (DialogWindowManagerTest, ClosingNullsTheEntryAndShutdownDeletesTheRestNewestFirst)
{
    auto* manager = DialogWindowManager::getInstance();
    auto* a = manager->openDialogWindow (vorlet::PromptScope(), "A", new Panel (deletions, "a"));
    auto* b = manager->openDialogWindow (vorlet::PromptScope(), "B", new Panel (deletions, "b"));
    auto* c = manager->openDialogWindow (vorlet::PromptScope(), "C", new Panel (deletions, "c"));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (c, nullptr);

    b->exitModalState (0);   // as Escape or the close button do
    // exitModalState only ends the modal state; the panel dies later in the message loop. The
    // ASSERT also guards the `deletions[0]` read that follows.
    ASSERT_TRUE (pumpUntil ([&] { return deletions.size() == 1; }));
    EXPECT_EQ (deletions[0], "b");
    // The closed window leaves a null in its slot rather than shrinking the list, so `c` stays at
    // index 2.
    EXPECT_EQ (manager->getOpenWindows(), (std::vector<juce::Component*> { a, nullptr, c }));

    // There is no pumping before the next check, so these deletions must happen inside the call.
    // `c` was opened after `a` and goes first, giving b, c, a.
    DialogWindowManager::deleteInstance();
    EXPECT_EQ (deletions, (std::vector<juce::String> { "b", "c", "a" }));
    pump (50);   // nothing is left to be deleted twice
    EXPECT_EQ (deletions.size(), 3u);
}

TEST_F (DialogWindowManagerTest, ContentThatMustAgreeIsAskedBeforeItsWindowClosesAndMayCloseItLater)
{
    int asked = 0;
    // Being both a component and a ClosingContent, it can refuse to close. The counter is a
    // reference shared by both instances in this test, so it keeps running from one to the next.
    struct Guarded : Panel, DialogWindowManager::ClosingContent
    {
        Guarded (std::vector<juce::String>& log, const juce::String& n, int& askedCount) : Panel (log, n), asked (askedCount) {}
        bool windowCloseRequested() override   { ++asked; return agree; }
        int& asked;
        bool agree = false;
    };

    auto* content = new Guarded (deletions, "guarded", asked);
    auto* window = dynamic_cast<juce::DialogWindow*> (DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Guarded", content));
    ASSERT_NE (window, nullptr);

    window->closeButtonPressed();
    // True means the key counts as handled, even though the content refuses and the window stays
    // open.
    EXPECT_TRUE (window->escapeKeyPressed());
    // Gives a close that was started by mistake the time to delete the panel; otherwise the empty
    // log would prove nothing.
    pump (50);
    EXPECT_EQ (asked, 2) << "the close button and Escape ask";
    EXPECT_TRUE (deletions.empty());
    EXPECT_TRUE (window->isCurrentlyModal());

    // `agree` is still false here, so the window can only close because this route skips the
    // question.
    EXPECT_TRUE (DialogWindowManager::closeWindowOf (*content));
    ASSERT_TRUE (pumpUntil ([&] { return deletions.size() == 1; }));
    EXPECT_EQ (asked, 2) << "closing by the content asks nothing";

    // Content that agrees closes at once.
    auto* willing = new Guarded (deletions, "willing", asked);
    willing->agree = true;
    auto* second = dynamic_cast<juce::DialogWindow*> (DialogWindowManager::getInstance()->openDialogWindow (vorlet::PromptScope(), "Willing", willing));
    ASSERT_NE (second, nullptr);
    second->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([&] { return deletions.size() == 2; }));

    // A component that sits in no dialog has nothing to close, which is reported as false.
    juce::Component loose;
    EXPECT_FALSE (DialogWindowManager::closeWindowOf (loose));
}
