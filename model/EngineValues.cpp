/*
 * Holds the state that all scenes share and decides whether a scene's nodes may act. Plain numbers
 * and flags are atomics, while the replaceable clock and the current scene's pointer each have
 * their own mutex.
 */
#include "model/EngineValues.h"

#include <cmath>
#include <limits>
#include <mutex>

std::atomic<int> globalSoloCount { 0 };
std::atomic<bool> globalMuteEnabled { false };

namespace
{
    std::mutex clockLock;
    std::function<juce::int64()> testClock;

    juce::int64 wallClockMs()
    {
        {
            // The replacement clock runs with the lock held, so it must not call
            // setUniqueIdClockForTesting itself.
            std::lock_guard<std::mutex> l (clockLock);
            if (testClock)
                return testClock();
        }
        return juce::Time::currentTimeMillis();
    }

    std::atomic<juce::int64> lastUniqueId { juce::Time::currentTimeMillis() };

    std::atomic<int> labelColourCursor { -1 };

    std::mutex currentSceneLock;
    std::shared_ptr<const SceneActivity> currentScene;
}

juce::int64 createUniqueId()
{
    const auto now = wallClockMs();
    auto last = lastUniqueId.load();

    for (;;)
    {
        // With 1000 handed out last and the clock back at 990, the result is 1001. A failed
        // exchange reloads last, so the next round starts from the newer identity.
        const auto id = juce::jmax (now, last + 1);
        if (lastUniqueId.compare_exchange_weak (last, id))
            return id;
    }
}

void setUniqueIdClockForTesting (std::function<juce::int64()> clock)
{
    std::lock_guard<std::mutex> l (clockLock);
    testClock = std::move (clock);
}

juce::String nextDefaultLabelColour()
{
    int cursor = labelColourCursor.load();
    if (cursor < 0)
        cursor = juce::Random::getSystemRandom().nextInt (16) + 4;

    // Stores the index for the next call, while this one uses cursor: after 19 comes 4.
    labelColourCursor = (cursor >= 19) ? 4 : cursor + 1;
    return juce::String::toHexString ((juce::uint32) getPaletteBaseColour (cursor).getARGB());
}

int getLabelColourCursor()
{
    return labelColourCursor.load();
}

void setCurrentSceneActivity (std::shared_ptr<const SceneActivity> current)
{
    std::lock_guard<std::mutex> l (currentSceneLock);
    currentScene = std::move (current);
}

std::shared_ptr<const SceneActivity> getCurrentSceneActivity()
{
    std::lock_guard<std::mutex> l (currentSceneLock);
    return currentScene;
}

bool sceneMayAct (const SceneActivity* scene)
{
    if (scene == nullptr)
        return false;

    if (scene->active.load())
        return true;

    if (! scene->isGlobal.load())
        return false;

    // Reached only by an inactive global scene; the local shared pointer keeps the flags alive
    // while they are read.
    auto current = getCurrentSceneActivity();
    return current == nullptr || ! current->ignoresGlobalScenes.load();
}
