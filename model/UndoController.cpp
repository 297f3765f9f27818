/*
 * Owns the shared undo manager and splits its history by time. The static functions reach the
 * single controller under a lock, and the first request creates it. Its timer then runs
 * timerCallback, which starts a new transaction once the current one is old enough.
 */
#include "model/UndoController.h"

#include <mutex>

namespace
{
    std::mutex instanceLock;
    UndoController* instance = nullptr;
    bool constructing = false;
}

UndoController::UndoController()
{
    startTimer (tickIntervalMs);
}

UndoController::~UndoController()
{
    stopTimer();
}

UndoController* UndoController::getController()
{
    std::lock_guard<std::mutex> lock (instanceLock);

    if (instance == nullptr && ! constructing)
    {
        constructing = true;
        instance = new UndoController();
        constructing = false;
    }

    return instance;
}

juce::UndoManager* UndoController::getInstance()
{
    {
        std::lock_guard<std::mutex> lock (instanceLock);
        if (constructing)
            return nullptr;
    }

    auto* controller = getController();
    return controller != nullptr ? &controller->undoManager : nullptr;
}

void UndoController::clearHistory()
{
    UndoController* controller = nullptr;
    {
        // Reads the pointer directly, so no controller is created just to be cleared. The lock is
        // released before the history is cleared, so destructors of undo actions do not run under
        // it.
        std::lock_guard<std::mutex> lock (instanceLock);
        controller = constructing ? nullptr : instance;
    }

    if (controller != nullptr)
        controller->undoManager.clearUndoHistory();
}

void UndoController::deleteInstance()
{
    std::lock_guard<std::mutex> lock (instanceLock);
    // The destructor runs with the lock held, so it must not call the static accessors.
    delete instance;
    instance = nullptr;
}

void UndoController::setClockForTesting (std::function<juce::int64()> newClock)
{
    clock = std::move (newClock);
}

void UndoController::timerCallback()
{
    // With nothing to undo, the time counts as 0, so each tick asks for a new transaction. That is
    // harmless, because JUCE creates the step only when an action is performed.
    const auto newest = undoManager.canUndo() ? undoManager.getTimeOfUndoTransaction().toMilliseconds()
                                              : (juce::int64) 0;
    const auto now = clock ? clock() : juce::Time::currentTimeMillis();

    // The age must exceed one second: a step begun at 5000 ms stays open at 6000 and is closed at
    // 6001.
    if ((double) (now - newest) * 0.001 > 1.0)
        undoManager.beginNewTransaction();
}
