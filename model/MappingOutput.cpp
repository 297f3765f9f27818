/*
 * Fans each value that reaches a mapping output out to the devices built from its child nodes.
 * Tree callbacks on the message thread keep the entry list in step with the children, while the
 * gate walks the same list on the device-manager thread, so the list is touched under one lock and
 * device code runs outside it. Flags the gate needs are cached in atomics, which spares it from
 * reading the tree. A device that leaves the list passes through retire, which prepares it before
 * the last reference goes. A new MIDI child also gets a channel and a controller number picked
 * from what the arrangement already uses.
 */
#include "model/MappingOutput.h"

#include "devices/DeviceManager.h"
#include "devices/MidiOutputChoices.h"
#include "devices/MidiOutputManager.h"
#include "devices/OutputDeviceFactory.h"
#include "model/ApplicationHooks.h"
#include "model/EngineValues.h"
#include "model/ReleaseOnMessageThread.h"
#include "model/ValueConversion.h"
#include "platform/UserPrompts.h"

#include <algorithm>

namespace ids = MappingOutputIds;

namespace
{
    bool isEmptyTree (const juce::ValueTree& tree)
    {
        return ! tree.isValid() || (tree.getNumProperties() == 0 && tree.getNumChildren() == 0);
    }
}

MappingOutput::MappingOutput (const juce::ValueTree& tree)
    : PropertyOwner (MappingOutputIds::MAPPINGOUTPUT)
{
    createPorts (1, 0);

    // Taken before the binding below, so the test sees the node as it was handed in.
    const bool wasEmpty = isEmptyTree (tree);

    registerProperty (ids::uniqueId, createUniqueId());
    registerProperty (ids::labelColour, nextDefaultLabelColour());
    registerProperty (ids::mute, false);
    registerProperty (ids::solo, false);
    registerProperty (ids::name, "");
    registerProperty (ids::initialiser, false);
    registerProperty (ids::exitMessage, false);
    registerProperty (ids::outputValue, 1);
    registerProperty (ids::viewIsExpanded, false);

    setValueTree (tree.isValid() ? tree : juce::ValueTree (ids::MAPPINGOUTPUT));

    // Has to follow setValueTree, because the content is appended to the bound node.
    if (wasEmpty)
        addInitialContent();
}

MappingOutput::~MappingOutput()
{
    // Incoming values and tree callbacks are cut off first, so neither can reach the entry list
    // while it is being emptied.
    detachFromPorts();
    valueTree.removeListener (this);

    // Swapping the list out lets the device destructors run after the lock is released.
    std::vector<Entry> released;
    {
        const juce::ScopedLock sl (outputDevicesLock);
        released.swap (outputDevices);
    }
    released.clear();
}

void MappingOutput::addInitialContent()
{
    const int content = varToInt (ApplicationHooks::getSetting (ApplicationHooks::mappingOutputInitialContent, 0));

    // Appending the node is enough: valueTreeChildAdded builds the device and gives a MIDI child
    // its channel and controller.
    if (content == 1)
        valueTree.appendChild (juce::ValueTree (OutputDeviceIds::MIDIOUTPUT), nullptr);
    else if (content == 2)
        valueTree.appendChild (juce::ValueTree (OutputDeviceIds::OSCOUTPUT), nullptr);
}

//==============================================================================
void MappingOutput::valueReceived (int, float value)
{
    handleReceivedValue (value);
}

void MappingOutput::handleReceivedValue (float value)
{
    if (muted.load())
        return;

    // The solo state is read once per value, so every device in the loop is judged against the
    // same state.
    const bool selfSoloed = soloed.load();
    const bool soloActive = globalSoloCount.load (std::memory_order_relaxed) != 0;

    // With a solo active elsewhere and none here, the value is dropped before any device is looked
    // at. If one device here is soloed, the loop still runs and its last test lets that device
    // through.
    if (! selfSoloed && soloActive && ! anyOutputDeviceSoloed.load())
        return;

    // The list can change between rounds, so the bound is checked again under the lock each time.
    // The copied pointer keeps the device alive during its send even if its entry is removed
    // meanwhile.
    for (size_t i = 0;; ++i)
    {
        std::shared_ptr<OutputDevice> device;
        {
            const juce::ScopedLock sl (outputDevicesLock);
            if (i >= outputDevices.size())
                break;
            device = outputDevices[i].device;
        }

        if (device == nullptr)
            continue;

        if (globalMuteEnabled.load() && ! device->ignoresGlobalMute())
            continue;

        if (device->isMuted())
            continue;

        // A solo on the whole output outranks solos on its devices: with the output soloed, and
        // device A soloed but B not, both send. Without the output's own solo, only A would.
        if (device->isSoloed() || ! soloActive || selfSoloed)
            device->sendValueToOutput (value);
    }
}

void MappingOutput::prepareForRemoval()
{
    // Locks per entry like the gate, so no device is prepared while the lock is held. The entries
    // stay in the list.
    for (size_t i = 0;; ++i)
    {
        std::shared_ptr<OutputDevice> device;
        {
            const juce::ScopedLock sl (outputDevicesLock);
            if (i >= outputDevices.size())
                break;
            device = outputDevices[i].device;
        }

        if (device != nullptr)
            device->prepareForRemoval();
    }
}

void MappingOutput::retire (std::shared_ptr<OutputDevice> device)
{
    if (device == nullptr)
        return;

    // Sends run on the device-manager thread, so once this job runs no send holds the
    // device any more. Its last reference goes back to the message thread, where its
    // values and tree listeners belong.
    auto* dm = DeviceManager::getInstanceWithoutCreating();

    // The job captures a copy, since the fallback below still needs the pointer when the job is
    // not accepted. The lambda is mutable so that its copy can be moved on to the message thread.
    if (dm != nullptr && dm->callOnDeviceThread ([device]() mutable
        {
            device->prepareForRemoval();
            releaseOnMessageThread (std::move (device));
        }))
        return;

    // Reached when there is no device manager or it did not take the job; the device is then
    // prepared on the calling thread.
    device->prepareForRemoval();
}

//==============================================================================
int MappingOutput::getNumOutputEntries() const
{
    const juce::ScopedLock sl (outputDevicesLock);
    return (int) outputDevices.size();
}

std::shared_ptr<OutputDevice> MappingOutput::getOutputDevice (int index) const
{
    const juce::ScopedLock sl (outputDevicesLock);
    return juce::isPositiveAndBelow (index, (int) outputDevices.size()) ? outputDevices[(size_t) index].device : nullptr;
}

std::shared_ptr<OutputDevice> MappingOutput::getOutputDeviceForNode (const juce::ValueTree& child) const
{
    const juce::ScopedLock sl (outputDevicesLock);
    for (auto& e : outputDevices)
        if (e.node == child)
            return e.device;
    return nullptr;
}

//==============================================================================
void MappingOutput::refreshFromTree()
{
    muted = static_cast<bool> (valueTree[ids::mute]);
    soloed = static_cast<bool> (valueTree[ids::solo]);
    uniqueId = static_cast<juce::int64> (valueTree[ids::uniqueId]);
    initialiser = static_cast<bool> (valueTree[ids::initialiser]);
    exitMessage = static_cast<bool> (valueTree[ids::exitMessage]);
    outputValue = varToDouble (valueTree[ids::outputValue]);
    updateAnyOutputDeviceSoloed();

    // Old entries must go first, because the loop below adds one for every child and would
    // otherwise duplicate them.
    removeAllEntries();

    for (int i = 0; i < valueTree.getNumChildren(); ++i)
    {
        auto child = valueTree.getChild (i);
        valueTreeChildAdded (valueTree, child);
    }
}

void MappingOutput::removeAllEntries()
{
    std::vector<Entry> removed;
    {
        const juce::ScopedLock sl (outputDevicesLock);
        removed.swap (outputDevices);
    }

    // Runs on the swapped-out list, so the gate is not held up. Entries without a device are
    // ignored by retire.
    for (auto& e : removed)
        retire (std::move (e.device));
}

void MappingOutput::updateAnyOutputDeviceSoloed()
{
    // Recounted over all children, not taken from the one that changed: switching one solo off
    // must leave the flag set while another is on. A child without the property counts as not
    // soloed.
    bool any = false;
    for (const auto& child : valueTree)
        any = any || static_cast<bool> (child[MappingOutputIds::solo]);
    anyOutputDeviceSoloed = any;
}

void MappingOutput::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == valueTree)
    {
        if (property == ids::mute)                   muted = static_cast<bool> (tree[ids::mute]);
        else if (property == ids::solo)              soloed = static_cast<bool> (tree[ids::solo]);
        else if (property == ids::initialiser)       initialiser = static_cast<bool> (tree[ids::initialiser]);
        else if (property == ids::exitMessage)       exitMessage = static_cast<bool> (tree[ids::exitMessage]);
        else if (property == ids::outputValue)       outputValue = varToDouble (tree[ids::outputValue]);
        else if (property == ids::sendMessageButtonPressed)
        {
            if (auto* dm = DeviceManager::getInstance())
            {
                // A weak pointer keeps a waiting job from prolonging the output's life; if the
                // output is gone by then, nothing is sent.
                std::weak_ptr<MappingOutput> weak = weak_from_this();
                dm->callOnDeviceThread ([weak]
                {
                    if (auto self = weak.lock())
                    {
                        // The value is read when the job runs, not when the button was pressed,
                        // and it passes through the gate, so mute and solo apply here too.
                        self->handleReceivedValue ((float) self->outputValue.load());
                        // This may have become the last reference, and the destructor removes a
                        // tree listener, which belongs on the message thread.
                        releaseOnMessageThread (std::move (self));
                    }
                });
            }
        }
        return;
    }

    if (property == ids::solo && tree.isAChildOf (valueTree))
        updateAnyOutputDeviceSoloed();
}

void MappingOutput::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != valueTree)
        return;

    auto device = OutputDeviceFactory::build (child);

    // Applies only when both properties are absent; a child that carries either one keeps what it
    // has.
    if (child.hasType (OutputDeviceIds::MIDIOUTPUT)
         && ! child.hasProperty (MappingOutputIds::channel)
         && ! child.hasProperty (MappingOutputIds::midiNumber))
    {
        const int channel = lastUsedMidiChannel.load();
        child.setProperty (MappingOutputIds::channel, channel, nullptr);
        child.setProperty (MappingOutputIds::midiNumber, chooseFreshMidiController (child, channel), nullptr);
    }

    // Binding comes after the defaults are written, so the device first sees the node with its
    // channel and number in place.
    if (device != nullptr)
        device->setValueTree (child);

    // The entry goes where the child stands among the children that have entries.
    const int childIndex = parent.indexOf (child);
    const juce::ScopedLock sl (outputDevicesLock);

    // With entries for children 0 and 2 and a new child at index 1, the loop passes the first,
    // stops at the second and inserts at position 1.
    size_t position = 0;
    while (position < outputDevices.size() && parent.indexOf (outputDevices[position].node) < childIndex)
        ++position;

    // A null device is stored too, which keeps one entry per child.
    outputDevices.insert (outputDevices.begin() + (std::ptrdiff_t) position, Entry { child, std::move (device) });
}

void MappingOutput::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != valueTree)
        return;

    std::shared_ptr<OutputDevice> removed;
    {
        const juce::ScopedLock sl (outputDevicesLock);
        auto it = std::find_if (outputDevices.begin(), outputDevices.end(),
                                [&child] (const Entry& e) { return e.node == child; });
        if (it == outputDevices.end())
            return;

        removed = std::move (it->device);
        outputDevices.erase (it);
    }

    retire (std::move (removed));
    // The child has already left the parent at this point, so the recount covers just the
    // remaining ones.
    updateAnyOutputDeviceSoloed();
}

void MappingOutput::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent != valueTree)
        return;

    // Sorting works on a copy so the lock is held only for the copy and the swap. The list is
    // changed on the message thread alone, so the copy cannot go stale in between.
    std::vector<Entry> reordered;
    {
        const juce::ScopedLock sl (outputDevicesLock);
        reordered = outputDevices;
    }

    std::stable_sort (reordered.begin(), reordered.end(), [&parent] (const Entry& a, const Entry& b)
                      { return parent.indexOf (a.node) < parent.indexOf (b.node); });

    const juce::ScopedLock sl (outputDevicesLock);
    outputDevices.swap (reordered);
}

//==============================================================================
int MappingOutput::chooseFreshMidiController (const juce::ValueTree& midiOutputChild, int channel)
{
    using namespace MappingOutputIds;
    std::vector<int> used;
    const int sentChannel = MidiOutputManager::channelNibble (channel);

    // Climbs from the MIDI child through the mapping output, its list and the scene to the
    // arrangement. A missing level gives an invalid tree, which fails the type test and leaves the
    // used list empty.
    const auto arrangement = midiOutputChild.getParent().getParent().getParent().getParent();

    if (arrangement.hasType (ARRANGEMENT))
    {
        for (const auto& scene : arrangement)
        {
            if (! scene.hasType (SCENE))
                continue;

            for (const auto& output : scene.getChildWithName (MAPPINGOUTPUTLIST))
            {
                if (! output.hasType (MAPPINGOUTPUT))
                    continue;

                for (const auto& midi : output)
                {
                    // The child itself is left out: it is already in the tree with its channel set
                    // but no number, so it would mark the default 60 as taken.
                    if (! midi.hasType (OutputDeviceIds::MIDIOUTPUT) || midi == midiOutputChild)
                        continue;

                    // Unbound nodes count with the MIDI output's defaults. An output counts
                    // on the channel and with the number its messages go out with.
                    if (varToInt (midi.getProperty (messageType, 3)) == 3
                         && MidiOutputManager::channelNibble (varToInt (midi.getProperty (MappingOutputIds::channel, 1))) == sentChannel)
                        used.push_back (MidiOutputManager::dataByte (varToInt (midi.getProperty (midiNumber, 60))));
                }
            }
        }
    }

    return firstFreeController (used);
}

bool MappingOutput::canBeInitialiserOrExitMessage (const juce::ValueTree& mappingOutputTree)
{
    // Stops at the first scene switch, so the user gets one message however many there are. The
    // call does not wait for the user's answer.
    for (const auto& child : mappingOutputTree)
        if (child.hasType (OutputDeviceIds::SCENESWITCHOUTPUT))
        {
            vorlet::UserPrompts::get().showMessageAsync (
                "Scene Switches can't be Initialisers or Exit Messages",
                "One of the items in your mapping output is a scene switch - these can't be made "
                "initialisers or exit messages. Please remove the scene switch and try again");
            return false;
        }

    return true;
}
