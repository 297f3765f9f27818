#pragma once

#include "devices/OutputDevice.h"

#include <atomic>

/** An output that makes the current arrangement switch to one of its scenes
    ("SceneToSwitchTo", counted from 1) whenever its mapping output sends; the value
    itself plays no part. The switch is made on the message thread. */
class SceneSwitchOutputDevice : public OutputDevice
{
public:
    SceneSwitchOutputDevice();

    /** Fills the "SCENESWITCHOUTPUT" row of the output-device factory table. */
    static void registerKind();

    /** Device-manager thread: asks for one switch to the target scene. */
    void sendValueToOutput (float value) override;

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    int getTargetScene() const noexcept { return targetScene.load(); }

    /** The "Title" of the scene a "SCENESWITCHOUTPUT" node points at in the current
        arrangement; empty when there is none. Message thread. */
    static juce::String getSceneTitle (const juce::ValueTree& sceneSwitchNode);

    /** The arrangement index of scene number `sceneNumber` (counted from 1); -1 for
        numbers below 1. */
    static int sceneIndexFor (int sceneNumber) noexcept;

private:
    std::atomic<int> targetScene { 1 };
};
