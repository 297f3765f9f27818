/*
 * Looks up the project's trees afresh on each call and builds prompt scopes from those lookups.
 * Asking never creates a manager: while none exists, the result is an invalid tree.
 */
#include "model/ShownProject.h"

#include "devices/DeviceManager.h"
#include "model/ArrangementManager.h"

namespace ShownProject
{

juce::ValueTree arrangements()
{
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    return manager != nullptr ? manager->getValueTree() : juce::ValueTree();
}

juce::ValueTree devices()
{
    auto* manager = DeviceManager::getInstanceWithoutCreating();
    return manager != nullptr ? manager->getDeviceListTree() : juce::ValueTree();
}

juce::ValueTree arrangement()
{
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    return manager != nullptr ? manager->getCurrentArrangement().getValueTree() : juce::ValueTree();
}

juce::ValueTree scene()
{
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    return manager != nullptr ? manager->getCurrentSceneTree() : juce::ValueTree();
}

vorlet::PromptScope promptScope (Part part, juce::Component* asker, juce::ValueTree target)
{
    vorlet::PromptScope scope (asker, std::move (target));
    // The scope is given the functions themselves, not the trees they return now. Each narrower
    // part adds one: project watches two, arrangement three and scene four.
    scope.whileShown (arrangements).whileShown (devices);

    if (part != Part::project)
        scope.whileShown (arrangement);
    if (part == Part::scene)
        scope.whileShown (scene);

    return scope;
}

} // namespace ShownProject
