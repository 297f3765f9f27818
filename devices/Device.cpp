/*
 * Implements the common part of a device: its identity and mute state in the property tree, its
 * inputs and outputs, and its status messages. An input value goes from setInputValue() through
 * the mute check to pushInputChange(), which stores it, queues a record and tells the manager.
 * drainInputQueue() later hands the records to the input's listeners. Listener lists and snapshots
 * are guarded by the manager's device-list lock, while the mute flag and unique ID are cached from
 * the tree so that the value path need not read it.
 */
#include "devices/Device.h"

#include "devices/DeviceManager.h"

namespace
{
    // Zero means no test seed is set.
    std::atomic<juce::int64> uniqueIdSeed { 0 };

    /** Holds the device-list lock while the manager exists (without one there is no
        device-manager thread to race with). */
    struct DeviceListLock
    {
        // The manager found here is kept, so the destructor leaves exactly the lock that was
        // entered and skips it if there was none.
        DeviceListLock() : manager (DeviceManager::getInstanceWithoutCreating())
        {
            if (manager != nullptr)
                manager->getDeviceListLock().enter();
        }

        ~DeviceListLock()
        {
            if (manager != nullptr)
                manager->getDeviceListLock().exit();
        }

        DeviceManager* manager;
    };
}

DeviceInput::DeviceInput (const juce::Identifier& id, const juce::String& displayNameToUse,
                          int indexToUse, int kindToUse, int inputSetIndexToUse)
    : identifier (id),
      name (id.toString()),
      displayName (displayNameToUse),
      index (indexToUse),
      kind (kindToUse),
      inputSetIndex (inputSetIndexToUse)
{
}

//==============================================================================
Device::Device (const juce::String& type, const juce::String& userName)
    : PropertyOwner (DeviceIds::DEVICE),
      deviceType (type)
{
    registerProperty (DeviceIds::deviceType, type);
    registerProperty (DeviceIds::deviceUniqueId, generateUniqueDeviceId());
    registerProperty (DeviceIds::userDeviceName, userName);
    registerProperty (DeviceIds::mute, false);
}

Device::~Device()
{
    muteValue.removeListener (this);
}

// Binds the cached state to the current tree. The listener comes off first because referTo()
// notifies attached listeners of the switch. Listeners hear only later changes, so the present
// mute state and ID are then copied by hand.
void Device::checkTree()
{
    muteValue.removeListener (this);
    muteValue.referTo (valueTree.getPropertyAsValue (DeviceIds::mute, nullptr));
    muteValue.addListener (this);
    muted = (bool) valueTree[DeviceIds::mute];
    uniqueId = (int) valueTree[DeviceIds::deviceUniqueId];
}

DeviceOutputSummary Device::describeOutputSummary (const juce::Identifier&, const juce::ValueTree&)
{
    return {};
}

void Device::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (muteValue))
        muted = (bool) value.getValue();
}

//==============================================================================
void Device::setUniqueIdSeedForTesting (juce::int64 seed)
{
    uniqueIdSeed = seed;
}

// Draws random IDs from 10000 to 65534 until one is not used in the device list; a draw of 55536
// gives 10000 + 1 = 10001. The ID is only returned, not reserved, so with a fixed test seed two
// calls give the same ID unless the first has entered the list in between.
int Device::generateUniqueDeviceId()
{
    juce::Random random (1);
    if (auto seed = uniqueIdSeed.load(); seed != 0)
        random.setSeed (seed);
    else
        random.setSeedRandomly();
    random.nextInt();   // the first output is discarded

    juce::ValueTree list;
    if (auto* dm = DeviceManager::getInstance())
        list = dm->getDeviceListTree();

    for (;;)
    {
        int v;
        // Negative draws are rejected because their remainder would be negative too: -1 would give
        // 9999, below the range.
        do { v = random.nextInt(); } while (v < 0);

        const int id = 10000 + v % 55535;
        bool taken = false;

        for (const auto& child : list)
            if (child.hasProperty (DeviceIds::deviceUniqueId) && (int) child[DeviceIds::deviceUniqueId] == id)
            {
                taken = true;
                break;
            }

        if (! taken)
            return id;
    }
}

//==============================================================================
DeviceInput* Device::addInput (const juce::Identifier& id, const juce::String& displayName, int kind, int inputSetIndex)
{
    // The index is the position in the array and is stored in both the map and the input, so
    // inputs must not be removed or reordered later. Adding an ID twice makes the map point to the
    // newer input, while the linear searches below still find the older one.
    const int index = inputs.size();
    inputIndexByName.set (id, index);
    return inputs.add (new DeviceInput (id, displayName, index, kind, inputSetIndex));
}

void Device::addInput (const juce::Identifier& id, const juce::String& displayName)
{
    addInput (id, displayName, InputKind::qualifierSet, -1);
}

int Device::getInputIndex (const juce::Identifier& id) const
{
    if (auto* v = inputIndexByName.getVarPointer (id))
        return (int) *v;
    return -1;
}

// Scans in order of creation, so for a repeated ID it can differ from getInputIndex(), which gives
// the latest.
int Device::findFirstInputIndex (const juce::Identifier& id) const
{
    for (auto* input : inputs)
        if (input != nullptr && input->identifier == id)
            return input->index;
    return -1;
}

int Device::getInputSetIndex (const juce::Identifier& id) const
{
    for (auto* input : inputs)
        if (input != nullptr && input->identifier == id)
            return input->inputSetIndex;
    return -1;
}

void Device::setInputValue (const juce::Identifier& id, float value)
{
    // An unknown ID is ignored, so callers may report values this device has no input for. While
    // muted, neither the stored value nor the queue changes.
    auto* v = inputIndexByName.getVarPointer (id);
    if (v == nullptr)
        return;

    if (muted.load (std::memory_order_relaxed))
        return;

    pushInputChange ((int) *v, value);
}

void Device::setInputValue (const juce::Identifier& id, int value)
{
    setInputValue (id, (float) value);
}

// Does not look at the mute flag; that check lies in setInputValue(), so a direct caller bypasses
// it.
void Device::pushInputChange (int index, float value)
{
    auto* input = inputs[index];   // null when out of range
    if (input == nullptr)
        return;

    // Stored before queueing, so the input holds the latest value even if push() returns false and
    // no one is notified.
    input->value.store (value, std::memory_order_relaxed);

    if (inputQueue.push ({ input->index, value, input->kind }))
        DeviceManager::inputWasQueued();
}

int Device::drainInputQueue()
{
    // Listeners get the value recorded when it was queued, which may be older than input->value by
    // now. Records of inputs without listeners are consumed silently. No lock is taken here
    // although listeners are added and removed under the device-list lock, so a caller on another
    // thread must hold it.
    return inputQueue.drain ([this] (const InputChangeRecord& r)
    {
        auto* input = inputs[r.inputIndex];
        if (input == nullptr || input->listeners.isEmpty())
            return;

        const int id = uniqueId.load();
        input->listeners.call ([&] (DeviceInput::Listener& l) { l.inputValueReceived (id, input->name, r); });
    });
}

//==============================================================================
void Device::addInputListener (int inputIndex, DeviceInput::Listener* listener)
{
    if (listener == nullptr)
        return;

    const DeviceListLock sl;
    if (auto* input = inputs[inputIndex])
        input->listeners.add (listener);
}

void Device::removeInputListener (int inputIndex, DeviceInput::Listener* listener)
{
    const DeviceListLock sl;
    if (auto* input = inputs[inputIndex])
        input->listeners.remove (listener);
}

void Device::removeListenerFromAllInputs (DeviceInput::Listener* listener)
{
    const DeviceListLock sl;
    for (auto* input : inputs)
        if (input != nullptr)
            input->listeners.remove (listener);
}

//==============================================================================
std::vector<DeviceInputInfo> DeviceInputSnapshot::inputsOfSet (int setIndex) const
{
    // Returns copies; a set index of -1 selects the inputs that were added without a set.
    std::vector<DeviceInputInfo> result;
    for (const auto& input : inputs)
        if (input.inputSetIndex == setIndex)
            result.push_back (input);
    return result;
}

// The pointer refers into this snapshot's own vector, so it is valid only while the snapshot lives
// and its inputs are unchanged.
const DeviceInputInfo* DeviceInputSnapshot::find (const juce::Identifier& id) const
{
    for (const auto& input : inputs)
        if (input.identifier == id)
            return &input;
    return nullptr;
}

DeviceInputSnapshot Device::getInputSnapshot() const
{
    DeviceInputSnapshot snapshot;
    snapshot.deviceUniqueId = getUniqueId();

    // Everything needed is copied under the lock, so the caller can read the snapshot afterwards
    // without it.
    const DeviceListLock sl;
    snapshot.inputSetNames = inputSetNames;
    snapshot.inputs.reserve ((size_t) inputs.size());

    for (auto* input : inputs)
        if (input != nullptr)
            snapshot.inputs.push_back ({ input->identifier, input->displayName, input->kind, input->inputSetIndex });

    return snapshot;
}

//==============================================================================
DeviceOutput* Device::addOutput (const juce::Identifier& id, const juce::String& displayName, const juce::var& defaultValue)
{
    // The size is read before the new output is added, so it equals the output's position.
    return outputs.add (new DeviceOutput (outputs.size(), id, displayName, defaultValue));
}

//==============================================================================
void Device::addStatusListener (StatusListener* listener)     { statusListeners.add (listener); }
void Device::removeStatusListener (StatusListener* listener)  { statusListeners.remove (listener); }

void Device::callStatusListeners (const juce::Identifier& status, const juce::var& value)
{
    if (statusListeners.isEmpty())
        return;

    const int id = getUniqueId();
    statusListeners.call ([&] (StatusListener& l) { l.deviceStatusChanged (id, status, value); });
}

// A float reaches listeners as a double, an int stays an int, so they can tell the two forms apart
// by the var's type.
void Device::sendStatus (const juce::Identifier& status, float value)   { callStatusListeners (status, juce::var ((double) value)); }
void Device::sendStatus (const juce::Identifier& status, int value)     { callStatusListeners (status, juce::var (value)); }
void Device::sendLEDColourStatus (const juce::String& colour)            { callStatusListeners (DeviceIds::ledColour, juce::var (colour)); }

//==============================================================================
void Device::requestInputRebuild()
{
    // The lock yields null while the constructor is still running or when no shared_ptr owns the
    // device; the request then does nothing.
    if (auto self = weak_from_this().lock())
        if (auto* dm = DeviceManager::getInstance())
            dm->rebuildDeviceInputsForDevice (self);
}
