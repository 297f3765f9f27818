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
            std::lock_guard<std::mutex> l (clockLock);
            if (testClock)
                return testClock();
        }
        return juce::Time::currentTimeMillis();
    }

    std::atomic<juce::int64> lastUniqueId { juce::Time::currentTimeMillis() };

    // Shade 300 of the 20 palettes of the colour scheme, palette 0 first.
    const juce::uint32 paletteBaseColours[20] = {
        0xFFD0D0D4, 0xFFC8D6E5, 0xFFC6CBD2, 0xFFD6D3D1, 0xFFED9DFB,
        0xFFD3A9FE, 0xFFB7A6FD, 0xFFAAB8FF, 0xFF91C3FD, 0xFF6ECFFC,
        0xFF3ED1E5, 0xFF5DEAD5, 0xFF6EE7B7, 0xFF61EA94, 0xFFBAF15B,
        0xFFFFE561, 0xFFFDBA72, 0xFFFFA0A0, 0xFFFD9BA6, 0xFFF9A9D5
    };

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

    labelColourCursor = (cursor >= 19) ? 4 : cursor + 1;
    return juce::String::toHexString ((int) paletteBaseColours[cursor]);
}

juce::Colour getPaletteBaseColour (int index)
{
    return juce::Colour (paletteBaseColours[juce::jlimit (0, 19, index)]);
}

juce::Colour findNearestPaletteColour (juce::uint32 argb)
{
    if (argb == 0xffffffff)
        return getPaletteBaseColour (0);

    // Colour::getHue gives 0 for greys, black included; alpha plays no part.
    const auto hue = juce::Colour (argb).withAlpha ((juce::uint8) 0xff).getHue();
    int nearest = 0;
    auto nearestDistance = std::numeric_limits<float>::max();

    for (int i = 0; i < 20; ++i)
    {
        const auto distance = std::abs (hue - getPaletteBaseColour (i).getHue());
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = i;
        }
    }
    return getPaletteBaseColour (nearest);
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

    auto current = getCurrentSceneActivity();
    return current == nullptr || ! current->ignoresGlobalScenes.load();
}
