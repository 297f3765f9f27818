#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <functional>

/** Owner of the one undo manager of the program. Unnamed edits are grouped by time:
    once a second the controller closes the current undo step when it is more than one
    second old, so a burst of small edits becomes one step. Message thread only. */
class UndoController : private juce::Timer
{
public:
    static constexpr int unitLimit = 30000;
    static constexpr int minimumTransactions = 30;
    static constexpr int tickIntervalMs = 1000;

    /** The undo manager of the process-wide controller, created on first use; null when
        asked from inside the controller's own construction. */
    static juce::UndoManager* getInstance();

    /** The controller itself (created on first use). */
    static UndoController* getController();

    /** Forgets every undo and redo step, for a change the history cannot follow (one made
        without the undo manager to lists whose steps find their nodes by position).
        Nothing when no controller exists: then there is no history. */
    static void clearHistory();

    /** Deletes the controller (application shutdown). */
    static void deleteInstance();

    ~UndoController() override;

    /** One tick of the grouping timer. */
    void timerCallback() override;

    /** Replaces the clock (milliseconds since 1970) the grouping compares against;
        an empty function restores the wall clock. */
    void setClockForTesting (std::function<juce::int64()> clock);

    /** Stops the one-second timer, so that a test drives the ticks itself. */
    void stopTimerForTesting()          { stopTimer(); }

    juce::UndoManager& getUndoManager() { return undoManager; }

private:
    UndoController();

    juce::UndoManager undoManager { unitLimit, minimumTransactions };
    std::function<juce::int64()> clock;

    JUCE_DECLARE_NON_COPYABLE (UndoController)
};
