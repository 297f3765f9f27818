/*
 * Holds a reference to each object the message thread gives up until the device thread has
 * detached it, then lets go on a timer tick. scheduleForDeletion() stores the object and queues
 * the detach job, and that job sets the released state timerCallback() looks for. The pending list
 * has no lock, so only the message thread may touch it.
 */
#include "model/SafeDeleter.h"

#include "devices/DeviceManager.h"

#include <algorithm>
#include <mutex>

namespace
{
    std::mutex deleterLock;
    std::atomic<SafeDeleter*> deleterInstance { nullptr };
}

SafeDeleter* SafeDeleter::getInstance()
{
    if (auto* d = deleterInstance.load())
        return d;

    std::lock_guard<std::mutex> l (deleterLock);
    if (deleterInstance.load() == nullptr)
        deleterInstance = new SafeDeleter();
    return deleterInstance.load();
}

SafeDeleter* SafeDeleter::getInstanceWithoutCreating() noexcept
{
    return deleterInstance.load();
}

void SafeDeleter::deleteInstance()
{
    SafeDeleter* d = nullptr;
    {
        std::lock_guard<std::mutex> l (deleterLock);
        // The pointer is cleared before the delete, so getInstance() no longer hands out a deleter
        // that is being destroyed.
        d = deleterInstance.exchange (nullptr);
    }
    delete d;
}

SafeDeleter::SafeDeleter()
{
    startTimer (tickIntervalMs);
}

SafeDeleter::~SafeDeleter()
{
    SafeDeleter* self = this;
    deleterInstance.compare_exchange_strong (self, nullptr);
    pending.clear();
    stopTimer();
}

void SafeDeleter::scheduleForDeletion (std::shared_ptr<SafelyDeleted> object)
{
    if (object == nullptr)
        return;

    // Marking comes before queueing: a later mark could overwrite the released state, and the
    // entry would then stay pending.
    object->markForRemoval();
    pending.push_back (object);

    if (auto* dm = DeviceManager::getInstance())
        dm->callOnDeviceThread ([object]() mutable
        {
            object->prepareForRemoval();
            object->deletionState.exchange (SafelyDeleted::released);

            // The job's own reference goes back to the message thread too, so the object
            // is always destroyed there, whichever of the two references goes last.
            juce::MessageManager::callAsync ([o = std::move (object)] {});
        });
}

void SafeDeleter::timerCallback()
{
    for (auto& entry : pending)
        if (entry != nullptr && entry->deletionState.load() == SafelyDeleted::released)
            entry.reset();

    pending.erase (std::remove (pending.begin(), pending.end(), nullptr), pending.end());
}
