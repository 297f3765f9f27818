// The user's operations on the project's device list: adding, removing and retyping
// devices, the current-device test and disconnecting the gloves.

#include "devices/DeviceManager.h"

#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"

#include <mutex>

namespace
{
    const juce::Identifier postureTrainingSet    { "PostureTrainingSet" };
    const juce::Identifier calibrationParameters { "CalibrationParameters" };

    // A hand of this value leaves the hand property off the new node.
    constexpr int noHand = 3;

    std::mutex gloveDisconnectorLock;
    std::function<void (Device&)> gloveDisconnector;
}

void DeviceManager::addNewDevice (const juce::String& deviceType, int hand)
{
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, deviceType, nullptr);

    if (hand != noHand)
        node.setProperty (DeviceIds::hand, hand, nullptr);

    createDevice (node);
}

// Without an ArrangementManager nothing counts as a user, so the answer is false.
bool DeviceManager::isUsedByMappings (const juce::ValueTree& deviceNode)
{
    const int id = (int) deviceNode.getProperty (DeviceIds::deviceUniqueId, -1);
    auto* arrangements = ArrangementManager::getInstanceWithoutCreating();
    return arrangements != nullptr && arrangements->countEntitiesThatUseDevice (id) >= 1;
}

// Clears the entities that use the device before its node goes. The Device object outlives this
// call, because valueTreeChildRemoved only posts its destruction to the message thread.
void DeviceManager::removeDevice (const juce::ValueTree& deviceNode)
{
    // Another project may have a device of the same id: only a node of this list counts.
    auto list = deviceListTree;
    if (! list.isValid() || deviceNode.getParent() != list)
        return;

    const int id = (int) deviceNode.getProperty (DeviceIds::deviceUniqueId, -1);
    if (auto* arrangements = ArrangementManager::getInstanceWithoutCreating())
        if (arrangements->countEntitiesThatUseDevice (id) >= 1)
            arrangements->removeAllEntitiesThatUseDevice (id);

    // The current device is stored as a child index, and removal shifts later children: with 2
    // current, removing child 0 would leave 2 pointing at a different device.
    list.setProperty (DeviceManagerIds::currentDevice, -1, nullptr);

    // Removing the node makes valueTreeChildRemoved destroy the device.
    list.removeChild (deviceNode, nullptr);
}

void DeviceManager::changeDeviceType (int uniqueId, const juce::String& newType)
{
    auto current = ApplicationHooks::getProjectTree();
    if (! current.isValid())
        return;

    // A deep copy is edited, so listeners on the open project hear nothing until the copy is
    // loaded.
    auto copy = current.createCopy();
    auto list = copy.getChildWithName (DeviceManagerIds::DEVICEMANGER);
    auto node = findDeviceTree (list, uniqueId);

    if (node.isValid())
    {
        node.setProperty (DeviceIds::deviceType, newType, nullptr);
        node.removeProperty (DeviceIds::userDeviceName, nullptr);

        // Blanked only where present, so a node that lacks these properties does not gain them.
        if (node.hasProperty (postureTrainingSet))
            node.setProperty (postureTrainingSet, juce::String(), nullptr);

        if (node.hasProperty (calibrationParameters))
            node.setProperty (calibrationParameters, juce::String(), nullptr);
    }

    ApplicationHooks::loadProject (copy);
}

bool DeviceManager::isCurrentDevice (const juce::ValueTree& deviceList, const juce::ValueTree& deviceNode)
{
    const int current = (int) deviceList.getProperty (DeviceManagerIds::currentDevice, -1);
    const auto parent = deviceNode.getParent();

    // Compares positions, not ids: a current value of 1 matches the second child of the node's
    // parent, and -1 matches nothing.
    return current >= 0 && parent.isValid() && parent.indexOf (deviceNode) == current;
}

void DeviceManager::setGloveDisconnector (std::function<void (Device&)> disconnector)
{
    std::lock_guard<std::mutex> l (gloveDisconnectorLock);
    gloveDisconnector = std::move (disconnector);
}

void DeviceManager::disconnectAllGloves()
{
    std::function<void (Device&)> disconnect;
    {
        // Copied under the lock but run outside it, so a disconnector that calls
        // setGloveDisconnector does not deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> l (gloveDisconnectorLock);
        disconnect = gloveDisconnector;
    }

    auto* manager = getInstanceWithoutCreating();
    if (manager == nullptr || ! disconnect)
        return;

    // This walks the live list, so the disconnector must not add or remove device nodes.
    for (const auto& child : manager->getDeviceListTree())
    {
        if (! child.hasProperty (DeviceIds::deviceUniqueId))
            continue;

        // The device type is not tested here: the disconnector is handed every live device in the
        // list and has to tell gloves from the rest itself.
        if (auto device = manager->getDeviceWithId ((int) child.getProperty (DeviceIds::deviceUniqueId)))
            disconnect (*device);
    }
}
