/*
 * Turns each value sent to the output into a request to activate a configured scene. The scene
 * number is cached from the tree in an atomic, so the sending thread reads it without touching the
 * tree. A send then makes two hops, first to the message thread and from there through
 * callOnDeviceThread, before the arrangement is changed.
 */
#include "devices/SceneSwitchOutputDevice.h"

#include "devices/DeviceManager.h"
#include "devices/OutputDeviceFactory.h"
#include "model/ArrangementManager.h"
#include "model/ValueConversion.h"

SceneSwitchOutputDevice::SceneSwitchOutputDevice()
    : PropertyOwner (OutputDeviceIds::SCENESWITCHOUTPUT),
      OutputDevice (OutputDeviceIds::SCENESWITCHOUTPUT)
{
    registerProperty (ArrangementIds::sceneToSwitchTo, 1);
}

// Scene numbers count from 1 and arrangement children from 0: scene 1 gives index 0, scene 0 gives
// -1.
int SceneSwitchOutputDevice::sceneIndexFor (int sceneNumber) noexcept
{
    // Checked before the offset: sceneNumber - 1 would overflow for the lowest int.
    return sceneNumber >= 1 ? sceneNumber - 1 : -1;
}

void SceneSwitchOutputDevice::registerKind()
{
    OutputDeviceFactory::registerKind<SceneSwitchOutputDevice> (OutputDeviceIds::SCENESWITCHOUTPUT);
}

void SceneSwitchOutputDevice::refreshFromTree()
{
    bindMuteAndSolo (valueTree);
    targetScene.store (varToInt (valueTree.getProperty (ArrangementIds::sceneToSwitchTo, 1), 1));
}

void SceneSwitchOutputDevice::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (OutputDeviceIds::SCENESWITCHOUTPUT) && property == ArrangementIds::sceneToSwitchTo)
        targetScene.store (varToInt (tree.getProperty (property), 1));
}

void SceneSwitchOutputDevice::sendValueToOutput (float)
{
    // Read once here and captured by value, so editing the target afterwards does not redirect a
    // switch already queued.
    const int index = sceneIndexFor (targetScene.load());

    // Without a running message loop the posted call could not be delivered, so the request is
    // dropped during shutdown.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->hasStopMessageBeenSent())
        return;

    // Each hop waits behind the work already queued on its thread, so a switch never
    // overtakes values that were sent before it.
    juce::MessageManager::callAsync ([index]
    {
        // Looked up again at this point because the manager may have stopped or gone while the
        // call was waiting.
        auto* devices = DeviceManager::getInstanceWithoutCreating();
        if (devices == nullptr || ! devices->isRunning())
            return;

        devices->callOnDeviceThread ([index]
        {
            if (auto* arrangements = ArrangementManager::getInstanceWithoutCreating())
                arrangements->getCurrentArrangement().setCurrentActiveScene (index);
        });
    });
}

juce::String SceneSwitchOutputDevice::getSceneTitle (const juce::ValueTree& node)
{
    auto* arrangements = ArrangementManager::getInstanceWithoutCreating();
    if (arrangements == nullptr)
        return {};

    const auto arrangement = arrangements->getCurrentArrangement().getValueTree();
    const int index = sceneIndexFor (varToInt (node.getProperty (ArrangementIds::sceneToSwitchTo, 1), 1));

    // With two scenes, number 3 gives index 2, which is past the last child, so the title is
    // empty.
    if (! arrangement.isValid() || index < 0 || index >= arrangement.getNumChildren())
        return {};

    return arrangement.getChild (index).getProperty (SceneIds::title).toString();
}
