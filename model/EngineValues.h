#pragma once

#include "model/PaletteColours.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <atomic>
#include <functional>
#include <memory>

/** Process-wide values shared by the nodes of every scene. */

/** A new node identity ("UniqueId"): the wall clock in milliseconds since 1970, and
    always later than the identity handed out before, also when the clock has stepped
    back. Message thread. */
juce::int64 createUniqueId();

/** Replaces the wall clock that createUniqueId() reads (an empty function restores it). */
void setUniqueIdClockForTesting (std::function<juce::int64()> clock);

/** The default "LabelColour" of a new mapping input, mapping output or instrument:
    the base colour of the palette at the label-colour cursor as lower-case hex ARGB.
    Advances the cursor (4 ... 19, then 4 again; the first call starts at a random
    palette from 4 to 19). Message thread. */
juce::String nextDefaultLabelColour();

/** The palette index the next default label colour will come from; -1 before the
    first one was drawn. */
int getLabelColourCursor();

/** The current arrangement's "SoloCount" as the engine sees it (device-manager thread);
    greater than 0 means solo is active. */
extern std::atomic<int> globalSoloCount;

/** The project's "GlobalMute" as the engine sees it: written by the application object
    on the message thread, read on the device-manager thread. */
extern std::atomic<bool> globalMuteEnabled;

/** The flags of one scene as the engine reads them on the device-manager thread. A
    scene owns its block through a shared pointer and so do the nodes that belong to
    it, so a block stays readable while the message thread rebuilds scenes. */
struct SceneActivity
{
    std::atomic<bool> isGlobal { false };             // the scene's "IsGlobal"
    std::atomic<bool> ignoresGlobalScenes { false };  // its "IgnoreGlobalScenes"
    std::atomic<bool> active { false };               // set by the scene's activation
};

/** Publishes the flags of the current scene (empty when there is none); the
    arrangement calls it whenever its current scene or its scenes change. Any thread. */
void setCurrentSceneActivity (std::shared_ptr<const SceneActivity> current);

/** The flags of the current scene; empty when there is none. Any thread. */
std::shared_ptr<const SceneActivity> getCurrentSceneActivity();

/** The active-scene rule: whether a node of scene `scene` (nullptr: no scene) may act
    now. Nodes of the active scene act; nodes of a global scene act unless the current
    scene ignores global scenes; while no scene is current, global scenes act. */
bool sceneMayAct (const SceneActivity* scene);
