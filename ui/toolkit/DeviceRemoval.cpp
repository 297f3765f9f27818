/*
 * Removes a device through the manager, after a confirmation if mappings depend on it.
 */
#include "ui/toolkit/DeviceRemoval.h"

#include "devices/DeviceManager.h"
#include "model/ShownProject.h"

namespace DeviceRemoval
{

void removeAsking (const juce::ValueTree& deviceNode)
{
    // Asks for the existing manager, so that a removal never creates one.
    if (DeviceManager::getInstanceWithoutCreating() == nullptr)
        return;

    if (DeviceManager::isUsedByMappings (deviceNode))
    {
        const auto scope = ShownProject::promptScope (ShownProject::Part::project, nullptr, deviceNode);
        const bool proceed = scope.askConfirmation (
            "Device Is Used In Project",
            "This device is used in one or more mappings. If you continue, all the mappings that involve this "
            "device will be deleted (even if they involve other devices). Do you want to proceed?\n\n"
            " This action cannot be undone, so it is advised you save your project first to avoid losing data.",
            "Continue", "Cancel");

        // Agreement is not enough: the scope is tested again because the project or the device may
        // have changed while the prompt was open.
        if (! proceed || ! scope.holds())
            return;
    }

    // The manager may have gone while the question was open.
    if (auto* manager = DeviceManager::getInstanceWithoutCreating())
        manager->removeDevice (deviceNode);
}

} // namespace DeviceRemoval
