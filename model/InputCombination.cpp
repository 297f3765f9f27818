/*
 * Turns the values of a set of device inputs into fired events, releases and passing movements. On
 * the message thread, child nodes of the tree become identifiers, and jobs queued to the
 * device-manager thread subscribe the combination to the inputs they name. Values then arrive on
 * the device-manager thread, update the matching identifier and, once the whole set holds, reach
 * the listeners. Timers expire on the message thread, so changes to identifiers go back to the
 * device-manager thread as jobs. The two threads share atomics and refer to the combination
 * weakly, so a late job or posted call finds it gone and does nothing. The static functions at the
 * end only edit a tree; a combination bound to it follows through its tree callbacks.
 */
#include "model/InputCombination.h"

#include "devices/DeviceManager.h"
#include "model/ReleaseOnMessageThread.h"

#include <cmath>

namespace
{
    // Shared by all combinations and not owned here. It is atomic because timers are started on
    // the device-manager thread and stopped on the message thread.
    std::atomic<CombinationTimerScheduler*> testScheduler { nullptr };

    // Null both before the manager exists and while it is not running. Callers then give up
    // instead of queuing a job, and asking does not create the manager.
    DeviceManager* runningManager()
    {
        auto* dm = DeviceManager::getInstanceWithoutCreating();
        return dm != nullptr && dm->isRunning() ? dm : nullptr;
    }

    // The message thread is told of results through posted calls; without a message
    // loop they are dropped.
    void post (std::function<void()> fn)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (std::move (fn));
    }

    // Identifiers listen to their tree nodes, so they must go on the message thread:
    // those released on the device-manager thread are handed over.
    void releaseIdentifiers (juce::Array<std::shared_ptr<InputIdentifier>>&& released)
    {
        if (! released.isEmpty())
            releaseOnMessageThread (std::make_shared<juce::Array<std::shared_ptr<InputIdentifier>>> (std::move (released)));
    }
}

//==============================================================================
InputCombination::InputCombination()
    : PropertyOwner (InputCombinationIds::INPUTCOMBINATION)
{
    registerProperty (InputCombinationIds::valid, true);
    // The widened 0.4f is 0.4000000059604645, which narrows back to exactly 0.4f when the
    // threshold is cached as a float.
    registerProperty (InputCombinationIds::inputEventThreshold, (double) 0.4f);
    registerProperty (InputCombinationIds::name, "");
}

InputCombination::~InputCombination()
{
    // Owners detach the combination on the device-manager thread before letting it go;
    // this makes sure no device input can still call it.
    if (auto* dm = DeviceManager::getInstanceWithoutCreating())
        for (auto& device : dm->getDevices())
            if (device != nullptr)
                device->removeListenerFromAllInputs (this);

    // The juce::MultiTimer base knows nothing of timers started on an installed scheduler, so they
    // are stopped here: the latch under -1 and the event windows under the positions still in the
    // list.
    if (auto* scheduler = testScheduler.load())
    {
        scheduler->stopTimer (*this, latchTimerId);
        for (int i = 0; i < identifiers.size(); ++i)
            scheduler->stopTimer (*this, i);
    }
    // juce::MultiTimer stops its own timers.
}

void InputCombination::setTimerSchedulerForTesting (CombinationTimerScheduler* scheduler)
{
    // Running timers are not carried over: after a switch their stop goes to the new scheduler.
    // Install it before a combination has started a timer.
    testScheduler = scheduler;
}

void InputCombination::startCombinationTimer (int timerId, int intervalMs)
{
    if (auto* scheduler = testScheduler.load())
        scheduler->startTimer (*this, timerId, intervalMs);
    else
        juce::MultiTimer::startTimer (timerId, intervalMs);
}

void InputCombination::stopCombinationTimer (int timerId)
{
    if (auto* scheduler = testScheduler.load())
        scheduler->stopTimer (*this, timerId);
    else
        juce::MultiTimer::stopTimer (timerId);
}

// A delayed call has no id and cannot be cancelled, so the function must cope with the combination
// having gone before it runs.
void InputCombination::callAfterDelay (int delayMs, std::function<void()> fn)
{
    if (auto* scheduler = testScheduler.load())
        scheduler->callAfterDelay (delayMs, std::move (fn));
    else
        juce::Timer::callAfterDelay (delayMs, std::move (fn));
}

//==============================================================================
void InputCombination::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.add (listener);
}

void InputCombination::removeListener (Listener* listener)
{
    // Waits for a round of listener calls in progress on another thread, because callListeners
    // holds the same lock throughout. Once this returns, the listener may be destroyed. The lock
    // is re-entrant, so calling this from inside a callback does not block.
    const juce::ScopedLock sl (listenerLock);
    listeners.remove (listener);
}

template <typename Fn>
void InputCombination::callListeners (Fn&& fn)
{
    // The strong reference keeps the combination alive during the calls and is what listeners
    // receive. Once the last owner has let go, lock() gives null and nobody is called.
    auto self = weak_from_this().lock();
    if (self == nullptr)
        return;

    // Held while listeners run: a listener must not wait for a thread that is itself adding or
    // removing a listener here.
    const juce::ScopedLock sl (listenerLock);
    listeners.call ([&] (Listener& l) { fn (l, self); });
}

//==============================================================================
void InputCombination::refreshFromTree()
{
    // A rebuild on its way reads the whole tree when it completes; a second one would
    // subscribe every input twice.
    if (rebuildPending)
        return;

    // Nothing subscribed and nothing on its way: build at once.
    if (numIdentifiers.load() == 0 && queuedSubscriptions.load() == 0)
    {
        // Both counts are needed. With three children just queued, the identifier count can still
        // be 0, and building again would subscribe all three a second time.
        addAllInputIdentifiers();
        return;
    }

    if (beingRemoved.load())
        return;

    auto* dm = runningManager();
    if (dm == nullptr)
        return;

    std::weak_ptr<InputCombination> weak = weak_from_this();
    rebuildPending = true;

    // A rebuild takes two hops: the identifier list belongs to the device-manager thread and is
    // emptied there, then the tree is read again on the message thread.
    const bool queued = dm->callOnDeviceThread ([weak]
    {
        if (auto self = weak.lock())
        {
            self->removeAllInputIdentifiers();
            post ([weak]
            {
                if (auto s = weak.lock())
                {
                    s->rebuildPending = false;
                    s->addAllInputIdentifiers();
                }
            });
            // This may by now be the last reference. Handing it over lets the destructor run on
            // the message thread, not on this one.
            releaseOnMessageThread (std::move (self));
        }
    });

    // With no job there is no posted step to clear the flag, and a flag left set would block later
    // refreshes.
    if (! queued)
        rebuildPending = false;
}

void InputCombination::addAllInputIdentifiers()
{
    // Asked again here because the owner may have scheduled the deletion while a rebuild was
    // between the two threads.
    if (beingRemoved.load())
        return;

    // Reset before the children are added; the queued subscriptions report their own results later
    // through postValid.
    setValidOnMessageThread (true);

    for (int i = 0; i < valueTree.getNumChildren(); ++i)
        addInputIdentifier (valueTree.getChild (i));

    eventThreshold = (float) (double) valueTree[InputCombinationIds::inputEventThreshold];
}

void InputCombination::addInputIdentifier (const juce::ValueTree& child)
{
    if (! child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        return;

    auto identifier = std::make_shared<InputIdentifier>();
    {
        // Binding completes a bare child ("DeviceUniqueId" 0 ...): our own edit, not a
        // change of device that would call for a rebuild.
        const juce::ScopedValueSetter<bool> svs (bindingChild, true);
        identifier->setValueTree (child);   // queues the resolution of the input's position
    }

    // Read after binding, so a bare child gives the values just filled in. The job works on these
    // copies because the tree belongs to the message thread.
    const int deviceId = (int) child[InputIdentifierIds::deviceUniqueId];
    const auto inputId = identifierFromText (child[InputIdentifierIds::inputId].toString());

    auto* dm = runningManager();
    if (dm == nullptr)
        return;

    std::weak_ptr<InputCombination> weak = weak_from_this();
    // Counted before the job is queued: the device-manager thread may run it at once, and counting
    // afterwards could let the number drop to -1.
    ++queuedSubscriptions;

    // The job owns the identifier until it joins the list, but holds the combination weakly so
    // that a waiting job does not prolong its life.
    const bool queued = dm->callOnDeviceThread ([weak, deviceId, inputId, identifier]() mutable
    {
        auto self = weak.lock();
        if (self == nullptr)
        {
            releaseOnMessageThread (std::move (identifier));
            return;
        }

        --self->queuedSubscriptions;

        auto* manager = DeviceManager::getInstanceWithoutCreating();
        auto device = manager != nullptr ? manager->getDeviceWithId (deviceId) : nullptr;
        const int position = device != nullptr ? device->findFirstInputIndex (inputId) : -1;

        // A missing device or input leaves no identifier behind. Valid turns false, and with it
        // inputValueReceived stops passing values on.
        if (position < 0)
        {
            releaseOnMessageThread (std::move (identifier));
            self->postValid (false);
        }
        else
        {
            // The device gets a raw pointer, so the subscription has to be undone before the
            // combination is destroyed.
            device->addInputListener (position, self.get());
            self->identifiers.add (std::move (identifier));
            // The message thread may not read the list itself; this count is its view of it.
            self->numIdentifiers = self->identifiers.size();
            self->postValid (true);
        }
        releaseOnMessageThread (std::move (self));
    });

    // A refused job will not lower the count itself. Left raised, it would keep refreshFromTree
    // from building directly.
    if (! queued)
        --queuedSubscriptions;
}

void InputCombination::removeInputIdentifier (const juce::ValueTree& child)
{
    auto* dm = runningManager();
    if (dm == nullptr)
        return;

    const int deviceId = (int) child[InputIdentifierIds::deviceUniqueId];
    const auto inputId = identifierFromText (child[InputIdentifierIds::inputId].toString());
    std::weak_ptr<InputCombination> weak = weak_from_this();

    dm->callOnDeviceThread ([weak, deviceId, inputId]
    {
        auto self = weak.lock();
        if (self == nullptr)
            return;

        auto& ids = self->identifiers;
        // Matches by device and input, not by node. If two children name the same input, one
        // removal takes the first match and leaves the other.
        for (int i = 0; i < ids.size(); ++i)
            if (ids.getReference (i)->inputId == inputId && ids.getReference (i)->deviceUniqueId.load() == deviceId)
            {
                // Moved out before the slot is removed, so that the array does not drop the last
                // reference on this thread.
                auto removed = std::move (ids.getReference (i));
                ids.remove (i);
                ids.minimiseStorageOverheads();
                releaseOnMessageThread (std::move (removed));
                break;
            }
        self->numIdentifiers = ids.size();

        // The input's listener entry goes even when another identifier still names it.
        if (auto* manager = DeviceManager::getInstanceWithoutCreating())
            if (auto device = manager->getDeviceWithId (deviceId))
            {
                const int position = device->findFirstInputIndex (inputId);
                if (position >= 0)
                    device->removeInputListener (position, self.get());
            }

        releaseOnMessageThread (std::move (self));
    });
}

void InputCombination::removeAllInputIdentifiers()
{
    auto* manager = DeviceManager::getInstanceWithoutCreating();

    // Uses the ids cached in the identifiers, not the tree. When a child's device changes from 5
    // to 7, the tree already says 7 while the subscription to undo is still on 5.
    for (auto& identifier : identifiers)
        if (manager != nullptr)
            if (auto device = manager->getDeviceWithId (identifier->deviceUniqueId.load()))
            {
                const int position = device->findFirstInputIndex (identifier->inputId);
                if (position >= 0)
                    device->removeInputListener (position, this);
            }

    juce::Array<std::shared_ptr<InputIdentifier>> released;
    released.swapWith (identifiers);
    // With the count back at 0, the next refreshFromTree can build directly.
    numIdentifiers = 0;
    releaseIdentifiers (std::move (released));
}

void InputCombination::setValidOnMessageThread (bool isValid)
{
    valueTree.setProperty (InputCombinationIds::valid, isValid, nullptr);   // notifies only on a change
}

// For the device-manager thread, which must not write to the tree itself.
void InputCombination::postValid (bool isValid)
{
    std::weak_ptr<InputCombination> weak = weak_from_this();
    post ([weak, isValid]
    {
        if (auto s = weak.lock())
            s->setValidOnMessageThread (isValid);
    });
}

//==============================================================================
void InputCombination::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes inside child nodes arrive here too, which is how a new device id on one child leads
    // to a rebuild. The threshold and Valid are copied into atomics for use off the message
    // thread.
    if (property == InputCombinationIds::inputEventThreshold)
        eventThreshold = (float) (double) tree[property];
    else if (property == InputCombinationIds::valid)
        invalid = ! (bool) tree[property];
    else if (property == InputCombinationIds::INPUTCOMBINATION
              || (property == InputIdentifierIds::deviceUniqueId && ! bindingChild))
        refreshFromTree();
}

void InputCombination::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == valueTree && ! rebuildPending)   // a pending rebuild takes the child along
        addInputIdentifier (child);
}

void InputCombination::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != valueTree || rebuildPending)   // a pending rebuild reads the tree without it
        return;

    // While invalid, the removed child may be the one whose input was missing. A rebuild
    // determines the validity of the remaining children afresh.
    if (invalid.load())
        refreshFromTree();
    else
        removeInputIdentifier (child);
}

void InputCombination::deviceRemoved (int)
{
    // Called directly, not posted, so the caller must be on the message thread, where the tree and
    // the pending flag live.
    refreshFromTree();
}

void InputCombination::deviceInputsShouldBeRebuilt()
{
    std::weak_ptr<InputCombination> weak = weak_from_this();
    post ([weak]
    {
        if (auto s = weak.lock())
            s->refreshFromTree();
    });
}

//==============================================================================
bool InputCombination::allEventsAndQualifiersHold() const
{
    for (auto& identifier : identifiers)
    {
        // Movements and other kinds do not count. A combination holding nothing but a movement
        // therefore passes all its values.
        const int k = identifier->kind.load (std::memory_order_relaxed);
        if ((k == 1 || k == 2) && ! identifier->holds())
            return false;
    }
    return true;
}

bool InputCombination::hasIdentifierOfKind (int kind) const
{
    for (auto& identifier : identifiers)
        if (identifier->kind.load (std::memory_order_relaxed) == kind)
            return true;
    return false;
}

bool InputCombination::hasIdentifierOtherThan (int kind) const
{
    for (auto& identifier : identifiers)
        if (identifier->kind.load (std::memory_order_relaxed) != kind)
            return true;
    return false;
}

void InputCombination::inputValueReceived (int deviceUniqueId, const juce::String&, const InputChangeRecord& change)
{
    if (invalid.load() || identifiers.isEmpty())
        return;

    // No early exit: two identifiers for the same input are both processed. The position handed on
    // also serves as the timer id of an event window.
    for (int i = 0; i < identifiers.size(); ++i)
    {
        auto& identifier = identifiers.getReference (i);
        if (identifier->deviceUniqueId.load (std::memory_order_relaxed) == deviceUniqueId
             && identifier->inputIndex.load (std::memory_order_relaxed) == change.inputIndex)
            processEvent (change.value, i);
    }
}

void InputCombination::processEvent (float value, int position)
{
    // The copy keeps the identifier alive while listeners run. The array gives null for a position
    // out of range.
    auto identifier = identifiers[position];
    if (identifier == nullptr)
        return;

    switch (identifier->kind.load())
    {
        case 3:   // movement
        {
            // A phase ends with the next movement value, not at the moment a qualifier goes off.
            // With the qualifier on, 0.2 and 0.3 give started, 0.2, 0.3; switching it off reports
            // nothing; a following 0.4 gives ended and is not passed on itself.
            if (allEventsAndQualifiersHold())
            {
                if (! movementPassing)
                {
                    movementPassing = true;
                    if (hasIdentifierOfKind (2))
                        callListeners ([] (Listener& l, auto& self) { l.movementStarted (self); });
                }
                callListeners ([value] (Listener& l, auto& self) { l.movementInputReceived (self, value); });
            }
            else if (movementPassing)
            {
                movementPassing = false;
                callListeners ([] (Listener& l, auto& self) { l.movementEnded (self); });
            }
            break;
        }

        case 1:   // event
        {
            identifier->active = true;
            // A repeated event restarts its window: events at 0 and 60 ms keep the input active
            // until about 160 ms. With two event inputs, A at 0 and B at 80 ms fire together,
            // while B at 120 ms finds A expired.
            startCombinationTimer (position, eventWindowMs);

            // The order of the two tests matters: an incomplete combination must not set the
            // latch. An event 50 ms after a firing is swallowed and does not extend the latch,
            // whose timer starts only on a firing.
            if (allEventsAndQualifiersHold() && ! fired.exchange (true))
            {
                startCombinationTimer (latchTimerId, firingLatchMs);
                callListeners ([value] (Listener& l, auto& self) { l.eventTriggered (self, value); });

                std::weak_ptr<InputCombination> weak = weak_from_this();
                // The latch is shorter than this delay, so firings can overlap: events at 0 and
                // 120 ms both trigger, and their releases follow at about 250 and 370 ms. The
                // delay ends on the message thread, hence the further job to reach listeners on
                // theirs.
                callAfterDelay (releaseDelayMs, [weak]
                {
                    if (auto* dm = runningManager())
                        dm->callOnDeviceThread ([weak]
                        {
                            if (auto s = weak.lock())
                            {
                                s->callListeners ([] (Listener& l, auto& self) { l.eventReleased (self); });
                                releaseOnMessageThread (std::move (s));
                            }
                        });
                });
            }
            break;
        }

        case 2:   // qualifier
        {
            // Taken before the state changes, to detect the edge. With A on and B off, B receiving
            // 1 goes from not holding to holding and fires; a second 1 changes nothing; a 0
            // releases at once. For an inverted qualifier 0 is the value that holds.
            const bool before = allEventsAndQualifiersHold();

            // The value truncated toward zero is non-zero: 1 and -1 are on, 0.7 is off
            // (NaN counts as off).
            identifier->active = std::abs (value) >= 1.0f;

            if (hasIdentifierOtherThan (2))
                break;   // in a mixed combination qualifiers only change state

            const bool after = allEventsAndQualifiersHold();

            if (after && ! before)
            {
                // The latch also limits qualifiers: on at 0, off at 40 and on again at 70 ms gives
                // no second trigger. No delayed release is queued, since switching off reports it.
                if (! fired.exchange (true))
                {
                    startCombinationTimer (latchTimerId, firingLatchMs);
                    callListeners ([] (Listener& l, auto& self) { l.eventTriggered (self, 1.0f); });
                }
            }
            else if (before && ! after)
            {
                callListeners ([] (Listener& l, auto& self) { l.eventReleased (self); });
            }
            break;
        }

        default:
            break;
    }
}

void InputCombination::timerCallback (int timerId)
{
    stopCombinationTimer (timerId);   // every timer is one-shot

    if (timerId == latchTimerId)
    {
        // The latch is atomic and can be cleared on this thread. An event window changes an
        // identifier, which has to wait for the device-manager thread.
        fired.exchange (false);
        return;
    }

    if (timerId < 0)
        return;

    auto* dm = runningManager();
    if (dm == nullptr)
        return;

    std::weak_ptr<InputCombination> weak = weak_from_this();
    dm->callOnDeviceThread ([weak, timerId]
    {
        if (auto s = weak.lock())
        {
            // The list may have been emptied since the timer expired; a position past its end
            // gives null.
            if (auto identifier = s->identifiers[timerId])
                identifier->active = false;
            releaseOnMessageThread (std::move (s));
        }
    });
}

//==============================================================================
bool InputCombination::containsOnlyQualifiers (const juce::ValueTree& combinationTree)
{
    // Reads the tree, so it also works on one that no combination is bound to. The cast accepts a
    // kind stored as text, such as "2" from a loaded project.
    for (const auto& child : combinationTree)
        if ((int) child[InputIdentifierIds::inputType] != 2)
            return false;
    return true;
}

void InputCombination::removeInputsOfType (juce::ValueTree& combinationTree, int kind)
{
    // Collected first, because removing a child during the iteration would shift the ones after
    // it.
    juce::Array<juce::ValueTree> doomed;
    for (const auto& child : combinationTree)
        if ((int) child[InputIdentifierIds::inputType] == kind)
            doomed.add (child);

    for (auto& child : doomed)
        combinationTree.removeChild (child, nullptr);
}

void InputCombination::removeInputsOfDeviceInSet (juce::ValueTree& combinationTree, int deviceUniqueId,
                                                  int inputSetIndex, int kind)
{
    auto* dm = DeviceManager::getInstance();
    auto device = dm != nullptr ? dm->getDeviceWithId (deviceUniqueId) : nullptr;
    // Without the device the input sets cannot be looked up, so nothing is removed.
    if (device == nullptr)
        return;

    juce::Array<juce::ValueTree> doomed;
    for (const auto& child : combinationTree)
        if ((int) child[InputIdentifierIds::deviceUniqueId] == deviceUniqueId
             && (int) child[InputIdentifierIds::inputType] == kind
             && device->getInputSetIndex (identifierFromText (child[InputIdentifierIds::inputId].toString())) == inputSetIndex)
            doomed.add (child);

    for (auto& child : doomed)
        combinationTree.removeChild (child, nullptr);
}

void InputCombination::addDeviceInput (juce::ValueTree& combinationTree, int deviceUniqueId,
                                       const juce::String& inputId, int kind)
{
    juce::ValueTree node (InputIdentifierIds::INPUTIDENTIFIER);
    node.setProperty (InputIdentifierIds::deviceUniqueId, deviceUniqueId, nullptr);
    node.setProperty (InputIdentifierIds::inputId, inputId, nullptr);
    node.setProperty (InputIdentifierIds::inputType, kind, nullptr);

    auto* dm = DeviceManager::getInstance();
    auto device = dm != nullptr ? dm->getDeviceWithId (deviceUniqueId) : nullptr;
    // Uses the device unchecked, so call it only after a null check, as the cases below do.
    auto setOfNewInput = [&] { return device->getInputSetIndex (identifierFromText (inputId)); };

    switch (kind)
    {
        case 3:
            removeInputsOfType (combinationTree, 3);
            removeInputsOfType (combinationTree, 1);
            break;

        case 1:
            removeInputsOfType (combinationTree, 3);
            // With the device missing, events of the same set cannot be recognised and stay, but
            // the new input is still appended.
            if (device != nullptr)
                removeInputsOfDeviceInSet (combinationTree, deviceUniqueId, setOfNewInput(), 1);
            break;

        case 2:
            if (device != nullptr)
                removeInputsOfDeviceInSet (combinationTree, deviceUniqueId, setOfNewInput(), 2);
            break;

        // Other kinds are appended without replacing anything.
        default:
            break;
    }

    // Appended last and already complete: earlier, the removals above could take the new node too,
    // and a bound combination reads its ids as soon as it is added. Adding a movement to an event,
    // a movement and a qualifier leaves the qualifier followed by the new movement.
    combinationTree.appendChild (node, nullptr);
}
