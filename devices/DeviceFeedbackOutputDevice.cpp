/*
 * Passes mapped values on to one chosen device and tracks whether that device is still in the
 * project. Edits to the node arrive through refreshFromTree or valueTreePropertyChanged, which
 * copy them into an atomic id and two locked fields; sendValueToOutput reads those copies and
 * never the tree. A listener on the live Device and DeviceListWatcher on the project's list both
 * lead to updateValidity, which judges by the list's nodes, not by live objects. The watcher stays
 * on one list until refreshFromTree runs again, so that call must follow a change of list.
 */
#include "devices/DeviceFeedbackOutputDevice.h"

#include "devices/DeviceManager.h"
#include "devices/OutputDeviceFactory.h"

namespace ids = DeviceFeedbackIds;

namespace
{
    /** An identifier never comes from an empty text: a node without a choice reads "NULL". */
    juce::Identifier outputIdentifierFrom (const juce::var& stored)
    {
        // A missing property reads as a void var, whose text is empty, so it becomes "NULL" as
        // well.
        const auto text = stored.toString();
        return juce::Identifier (text.isEmpty() ? juce::String ("NULL") : text);
    }
}

DeviceFeedbackOutputDevice::DeviceFeedbackOutputDevice()
    : PropertyOwner (OutputDeviceIds::DEVICEFEEDBACKOUTPUT),
      OutputDevice (OutputDeviceIds::DEVICEFEEDBACKOUTPUT)
{
    registerProperty (ids::deviceUniqueId, -1);
    registerProperty (ids::outputIdentifier, "NULL");
    registerProperty (ids::outputValue, -1);
    registerProperty (ids::valid, true);
}

DeviceFeedbackOutputDevice::~DeviceFeedbackOutputDevice()
{
    // Normally released on the message thread (after prepareForRemoval); never leave a
    // dangling pointer in a device's listener list.
    if (juce::MessageManager::existsAndIsCurrentThread())
        listenToDevice (-1);
}

void DeviceFeedbackOutputDevice::registerKind()
{
    OutputDeviceFactory::registerKind<DeviceFeedbackOutputDevice> (OutputDeviceIds::DEVICEFEEDBACKOUTPUT);
}

std::shared_ptr<Device> DeviceFeedbackOutputDevice::findLiveDevice (int uniqueId)
{
    if (uniqueId == -1)
        return {};

    // Looking up without creating keeps a late call from starting a new manager; the returned
    // shared_ptr keeps the device alive while the caller uses it.
    auto* manager = DeviceManager::getInstanceWithoutCreating();
    return manager != nullptr ? manager->getDeviceWithId (uniqueId) : nullptr;
}

//==============================================================================
void DeviceFeedbackOutputDevice::sendValueToOutput (float value)
{
    auto device = findLiveDevice (deviceId.load());
    if (device == nullptr)
        return;

    juce::Identifier identifier;
    juce::var chosenValue;
    {
        const juce::ScopedLock sl (cachedValuesLock);
        identifier = outputIdentifier;
        chosenValue = outputValue;
    }

    // Called after the lock is released, so slow device code cannot hold up an edit on the message
    // thread.
    device->outputValueReceived (identifier, chosenValue, value);
}

void DeviceFeedbackOutputDevice::prepareForRemoval()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        listenToDevice (-1);
        return;
    }

    // The device's listener list belongs to the message thread. The posted call keeps
    // this object alive until it has run.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->hasStopMessageBeenSent())
        return;

    auto self = std::static_pointer_cast<DeviceFeedbackOutputDevice> (OutputDevice::shared_from_this());
    juce::MessageManager::callAsync ([self] { self->listenToDevice (-1); });
}

void DeviceFeedbackOutputDevice::refreshFromTree()
{
    bindMuteAndSolo (valueTree);

    deviceId = (int) valueTree.getProperty (ids::deviceUniqueId, -1);
    {
        const juce::ScopedLock sl (cachedValuesLock);
        outputIdentifier = outputIdentifierFrom (valueTree.getProperty (ids::outputIdentifier, "NULL"));
        outputValue = valueTree.getProperty (ids::outputValue, -1);
    }

    if (auto* manager = DeviceManager::getInstanceWithoutCreating())
        deviceListWatcher.watch (manager->getDeviceListTree());

    updateValidity();
}

void DeviceFeedbackOutputDevice::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (! tree.hasType (OutputDeviceIds::DEVICEFEEDBACKOUTPUT) || tree != valueTree)
        return;

    if (property == ids::deviceUniqueId)
    {
        const int newId = (int) tree.getProperty (property, -1);
        deviceId = newId;
        listenToDevice (newId);
        updateValidity();
    }
    else if (property == ids::outputIdentifier)
    {
        const auto id = outputIdentifierFrom (tree.getProperty (property));
        const juce::ScopedLock sl (cachedValuesLock);
        outputIdentifier = id;
    }
    else if (property == ids::outputValue)
    {
        auto v = tree.getProperty (property);
        const juce::ScopedLock sl (cachedValuesLock);
        outputValue = v;
    }
}

void DeviceFeedbackOutputDevice::deviceRemoved (int uniqueId)
{
    if (uniqueId == deviceId.load())
        updateValidity();

    // By now destroyDevice has taken the device out of the manager, so listenToDevice could not
    // find it. Without this reset, a later device with the same id would meet the early return
    // there and not get this listener.
    if (uniqueId == listenedDeviceId)
        listenedDeviceId = -1;   // the device and its listener list are going
}

void DeviceFeedbackOutputDevice::listenToDevice (int uniqueId)
{
    if (uniqueId == listenedDeviceId)
        return;

    if (auto old = findLiveDevice (listenedDeviceId))
        old->deviceListeners.remove (this);

    // Stays -1 when the new device is not found: if device 7 is not loaded yet, a second
    // listenToDevice (7) gets past the early return and tries again.
    listenedDeviceId = -1;

    if (auto device = findLiveDevice (uniqueId))
    {
        device->deviceListeners.add (this);
        listenedDeviceId = uniqueId;
    }
}

void DeviceFeedbackOutputDevice::updateValidity()
{
    const int id = deviceId.load();
    bool isMissingNow = false;

    if (id != -1)
    {
        auto* manager = DeviceManager::getInstanceWithoutCreating();
        auto list = manager != nullptr ? manager->getDeviceListTree() : juce::ValueTree();
        // With no manager or no list the search finds nothing, so a chosen device counts as
        // missing.
        isMissingNow = ! DeviceManager::findDeviceTree (list, id).isValid();
    }

    missing = isMissingNow;

    // If this write comes back through valueTreePropertyChanged, no branch there handles "Valid",
    // so it cannot loop.
    if (valueTree.isValid())
        valueTree.setProperty (ids::valid, ! isMissingNow, nullptr);
}

//==============================================================================
void DeviceFeedbackOutputDevice::DeviceListWatcher::watch (const juce::ValueTree& newList)
{
    if (newList == list)
        return;

    // JUCE keeps listeners on the ValueTree object they were added to, not on the shared node, so
    // the member itself must register, and must let go before it is pointed at another list.
    list.removeListener (this);
    list = newList;
    list.addListener (this);
}

void DeviceFeedbackOutputDevice::DeviceListWatcher::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // Nodes nested deeper inside a device also report here; only direct children of the list are
    // devices.
    if (parent == list)
        owner.updateValidity();
}

void DeviceFeedbackOutputDevice::DeviceListWatcher::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (parent == list)
        owner.updateValidity();
}

void DeviceFeedbackOutputDevice::DeviceListWatcher::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A device node in the list that takes another unique id.
    if (property == DeviceIds::deviceUniqueId && tree.getParent() == list)
        owner.updateValidity();
}
