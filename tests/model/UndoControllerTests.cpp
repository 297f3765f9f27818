/*
 * Checks how UndoController groups edits into undo steps by the time that has passed. The fixture
 * replaces the controller's clock with a variable and stops its timer, so a test makes an edit,
 * sets the time and calls timerCallback() itself. The result is judged by how many undo() calls it
 * takes to empty the history.
 */
#include "support/TestSupport.h"
#include "model/UndoController.h"

#include <gtest/gtest.h>

namespace
{
    class UndoControllerTest : public vorlet::test::VorletTest
    {
    protected:
        void SetUp() override
        {
            VorletTest::SetUp();
            controller = UndoController::getController();
            // With the real timer stopped, ticks come only from the tests' own calls.
            controller->stopTimerForTesting();
            // The lambda reads the fixture's member through this, so the controller has to be
            // deleted in TearDown before the fixture goes away.
            controller->setClockForTesting ([this] { return now; });
            undo = UndoController::getInstance();
            undo->clearUndoHistory();
        }

        void TearDown() override
        {
            UndoController::deleteInstance();
            VorletTest::TearDown();
        }

        // An unnamed edit; the clock then stands `ms` after the newest step's creation.
        void editThenWait (int value, int ms)
        {
            // The edit comes first, because the time read on the next line belongs to the step
            // that holds it.
            tree.setProperty ("X", value, undo);
            now = undo->getTimeOfUndoTransaction().toMilliseconds() + ms;
            controller->timerCallback();
        }

        UndoController* controller = nullptr;
        juce::UndoManager* undo = nullptr;
        juce::ValueTree tree { "NODE" };
        juce::int64 now = 0;
    };

    // Counting uses up the history: afterwards the tree is back in its state before the first
    // recorded edit.
    int countSteps (juce::UndoManager& undo)
    {
        int steps = 0;
        while (undo.undo())
            ++steps;
        return steps;
    }
}

TEST_F (UndoControllerTest, IsOneInstance)
{
    EXPECT_EQ (undo, UndoController::getInstance());
}

TEST_F (UndoControllerTest, EditsThreeHundredMillisecondsApartFormOneStep)
{
    editThenWait (1, 300);
    editThenWait (2, 300);
    EXPECT_EQ (countSteps (*undo), 1);
    // The property did not exist before the first edit, so undoing the single step removes it
    // altogether.
    EXPECT_FALSE (tree.hasProperty ("X"));
}

TEST_F (UndoControllerTest, EditsTwoAndAHalfSecondsApartFormTwoSteps)
{
    editThenWait (1, 2500);
    editThenWait (2, 0);
    EXPECT_EQ (countSteps (*undo), 2);
}

TEST_F (UndoControllerTest, AnEndlessStreamIsSplitIntoStepsOfAboutTwoSeconds)
{
    // Edits every 100 ms for 5 s with the timer ticking every second.
    undo->beginNewTransaction();
    juce::int64 start = juce::Time::currentTimeMillis();
    // The loop finishes in far less than five real seconds, so the age of a step is kept in
    // simulated time and later added to its real creation time.
    juce::int64 stepStart = start;
    for (int i = 0; i < 50; ++i)
    {
        const juce::int64 t = start + i * 100;
        if (! undo->canUndo() || undo->getNumActionsInCurrentTransaction() == 0)
            stepStart = t;
        tree.setProperty ("X", i, undo);

        // Ticks fall at 900, 1900, 2900, 3900 and 4900 ms of the simulated timeline.
        if (i % 10 == 9)
        {
            // Compare against the time the step began in this simulated timeline.
            now = undo->getTimeOfUndoTransaction().toMilliseconds() + (t - stepStart);
            controller->timerCallback();
        }
    }

    const int steps = countSteps (*undo);
    // The bounds leave room for where a split falls between ticks. One step would mean that the
    // stream was never split.
    EXPECT_GE (steps, 2);
    EXPECT_LE (steps, 5);
}

TEST_F (UndoControllerTest, ANamedStepKeepsItsName)
{
    undo->beginNewTransaction ("Add Connection");
    tree.setProperty ("X", 1, undo);
    EXPECT_EQ (undo->getUndoDescription(), "Add Connection");
}

TEST_F (UndoControllerTest, AnEmptyHistoryTickChangesNothing)
{
    now = juce::Time::currentTimeMillis();
    controller->timerCallback();
    controller->timerCallback();
    EXPECT_FALSE (undo->canUndo());
}
