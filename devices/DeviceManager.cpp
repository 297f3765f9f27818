#include "devices/DeviceManager.h"

#include "platform/PromptScope.h"

#include <algorithm>
#include <limits>
#include <mutex>

#if defined (__linux__)
 #include <linux/futex.h>
 #include <time.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace
{
    std::recursive_mutex singletonLock;
    std::atomic<DeviceManager*> instance { nullptr };
    bool creatingInstance = false;   // guarded by singletonLock

    std::mutex driverDeletersLock;
    std::function<void()> driverDeleters[6];

    std::atomic<juce::uint32 (*)()> millisecondCounter { nullptr };

    juce::uint32 nowMs()
    {
        auto* counter = millisecondCounter.load();
        return counter != nullptr ? counter() : juce::Time::getMillisecondCounter();
    }

    // The idle wait is process-wide, so that a producer thread can wake the device-manager
    // thread without touching the manager object (which may be going away).
    std::atomic<bool> wakeOnInput { true };
    std::atomic<int> idleWord { 0 };   // 1 while the device-manager thread is in its idle wait

   #if ! defined (__linux__)
    juce::WaitableEvent& idleEvent()
    {
        static juce::WaitableEvent event;
        return event;
    }
   #endif

    /** Wakes the device-manager thread if it is in its idle wait; takes no lock.

        The producer has just published its work (a job or an input record); the fence
        orders that before the look at the idle word, and the sleeper sets the word before
        it looks for work. So either the sleeper sees the work and does not sleep, or we
        see the word and wake it. */
    void wakeIdleThread() noexcept
    {
        std::atomic_thread_fence (std::memory_order_seq_cst);

        if (idleWord.load (std::memory_order_relaxed) == 1 && idleWord.exchange (0) == 1)
        {
           #if defined (__linux__)
            syscall (SYS_futex, reinterpret_cast<int*> (&idleWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
           #else
            idleEvent().signal();
           #endif
        }
    }

    /** Sleeps while the idle word is 1, for at most `timeoutNs` (forever when negative). */
    void sleepOnIdleWord (juce::int64 timeoutNs) noexcept
    {
       #if defined (__linux__)
        timespec timeout { (time_t) (timeoutNs / 1000000000), (long) (timeoutNs % 1000000000) };
        syscall (SYS_futex, reinterpret_cast<int*> (&idleWord), FUTEX_WAIT_PRIVATE, 1,
                 timeoutNs >= 0 ? &timeout : nullptr, nullptr, 0);
       #else
        idleEvent().wait (timeoutNs >= 0 ? (double) timeoutNs / 1.0e6 : -1.0);
       #endif
    }

    /** How far the monotonic clock is into its current millisecond, when the real
        millisecond counter is in use (it counts whole milliseconds of that clock). */
    juce::int64 nanosIntoCurrentMillisecond() noexcept
    {
       #if defined (__linux__)
        if (millisecondCounter.load() == nullptr)
        {
            timespec now {};
            if (clock_gettime (CLOCK_MONOTONIC, &now) == 0)
                return (juce::int64) (now.tv_nsec % 1000000);
        }
       #endif
        return 0;
    }
}

//==============================================================================
DeviceManager* DeviceManager::getInstance()
{
    if (auto* dm = instance.load())
        return dm;

    std::lock_guard<std::recursive_mutex> sl (singletonLock);

    if (auto* dm = instance.load())
        return dm;

    if (creatingInstance)
    {
        // Called again while the instance is being constructed.
        return nullptr;
    }

    creatingInstance = true;
    auto* dm = new DeviceManager();
    dm->startThread (juce::Thread::Priority::normal);
    instance = dm;
    creatingInstance = false;
    return dm;
}

DeviceManager* DeviceManager::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

void DeviceManager::deleteInstance()
{
    std::lock_guard<std::recursive_mutex> sl (singletonLock);
    delete instance.load();   // the destructor clears the pointer
}

DeviceManager::DeviceManager()
    : juce::Thread ("DeviceManager")
{
    addListener (this);
    deviceListTemplate.type = DeviceManagerIds::DEVICEMANGER;
    deviceListTemplate.properties.set (DeviceManagerIds::currentDevice, -1);
}

DeviceManager::~DeviceManager()
{
    deviceListTree.removeListener (this);

    // 1. release the manager's references to the devices
    // Released outside every lock: devices may take their own locks as they go.
    std::vector<std::shared_ptr<Device>> released;
    {
        const juce::ScopedLock sl (devices.getLock());
        for (auto& d : devices)
            released.push_back (std::move (d));
        devices.clear();
    }
    released.clear();   // destroyed here, on this thread, unless held elsewhere
    deviceMap.clear();

    // 2. the drivers' process-wide singletons, in their fixed order
    for (int i = 0; i < 6; ++i)
    {
        std::function<void()> deleter;
        {
            std::lock_guard<std::mutex> l (driverDeletersLock);
            deleter = driverDeleters[i];
        }
        if (deleter)
            deleter();
    }

    // 3. stop the thread (it runs the jobs still queued before it returns)
    stopThread (-1);
    removeListener (this);

    // 4. forget the instance
    instance = nullptr;
}

//==============================================================================
bool DeviceManager::callOnDeviceThread (std::function<void()> job)
{
    if (! running.load())
        return false;

    if (! jobs.push (std::move (job)))
        return false;

    wakeIdleThread();
    return true;
}

void DeviceManager::exitSignalSent()
{
    wakeIdleThread();
}

void DeviceManager::stopRunningAndRunQueuedJobs()
{
    running = false;
    while (jobs.callNext()) {}
}

//==============================================================================
void DeviceManager::run()
{
    while (! threadShouldExit())
    {
        jobs.callNext();

        if (running.load())
            drainInputQueues();

        serviceIntervalTimers();

        if (jobs.getNumReady() == 0)
            idleWait();
    }

    while (! intervalTimers.empty())
        intervalTimers.pop_back();

    while (jobs.callNext()) {}
}

bool DeviceManager::hasWorkWaiting()
{
    if (threadShouldExit() || jobs.getNumReady() > 0)
        return true;

    if (! running.load())
        return false;   // records are no longer taken, so they are no reason to stay awake

    const juce::ScopedLock sl (devices.getLock());
    for (auto& d : devices)
        if (d != nullptr && d->getNumQueuedInputChanges() > 0)
            return true;

    return false;
}

juce::int64 DeviceManager::nanosUntilNextTimer() const
{
    if (intervalTimers.empty())
        return -1;

    const juce::uint32 now = nowMs();
    juce::int64 soonestMs = std::numeric_limits<juce::int64>::max();

    for (auto& timer : intervalTimers)
    {
        if (timer == nullptr)
            continue;

        // A timer of no period is serviced once a millisecond rather than in a busy loop.
        const juce::int64 period = std::max (1, timer->intervalMs);
        const juce::int64 elapsed = (juce::uint32) (now - timer->lastCallMs);   // modulo 2^32
        soonestMs = std::min (soonestMs, std::max<juce::int64> (0, period - elapsed));
    }

    if (soonestMs == std::numeric_limits<juce::int64>::max())
        return -1;
    if (soonestMs == 0)
        return 0;

    // Wake just as the counter reaches the deadline, not up to a millisecond after it.
    return soonestMs * 1000000 - nanosIntoCurrentMillisecond();
}

void DeviceManager::idleWait()
{
    // Sleeps until the earliest interval-timer deadline, or until a job, an input record
    // (unless waking on input is off) or the exit request wakes the thread.
    idleWord.store (1);

    if (hasWorkWaiting())
    {
        idleWord.store (0);
        return;
    }

    auto timeoutNs = nanosUntilNextTimer();

    if (timeoutNs == 0)
    {
        idleWord.store (0);
        return;
    }

    // Without waking on input, records wait for the next 1 ms turn as they once did.
    if (! wakeOnInput.load (std::memory_order_relaxed) && (timeoutNs < 0 || timeoutNs > 1000000))
        timeoutNs = 1000000;

    sleepOnIdleWord (timeoutNs);
    idleWord.store (0);
}

void DeviceManager::setWakesOnInput (bool shouldWake) noexcept  { wakeOnInput = shouldWake; }
bool DeviceManager::wakesOnInput() noexcept                     { return wakeOnInput.load(); }

void DeviceManager::inputWasQueued() noexcept
{
    if (wakeOnInput.load (std::memory_order_relaxed))
        wakeIdleThread();
}

void DeviceManager::drainInputQueues()
{
    const juce::ScopedLock sl (devices.getLock());

    // Listeners run under the lock and may (through the recursive lock) look devices up;
    // they must not add or remove devices.
    for (int i = 0; i < devices.size(); ++i)
        if (auto* d = devices.getReference (i).get())
            d->drainInputQueue();
}

void DeviceManager::serviceIntervalTimers()
{
    for (size_t i = 0; i < intervalTimers.size(); ++i)
    {
        auto timer = intervalTimers[i];   // kept alive through its tick
        if (timer == nullptr)
            continue;

        if (timer->lastCallMs == 0)
            timer->lastCallMs = nowMs();

        const juce::uint32 now = nowMs();
        const juce::uint32 elapsed = now - timer->lastCallMs;   // modulo 2^32

        if ((juce::int64) elapsed >= (juce::int64) timer->intervalMs)
        {
            timer->lastCallMs = now;
            timer->finished = timer->tick();

            if (timer->finished)
                cleanUpTimers();
        }
    }
}

void DeviceManager::addIntervalTimer (std::shared_ptr<IntervalTimer> timer)
{
    if (timer != nullptr)
        intervalTimers.push_back (std::move (timer));
}

void DeviceManager::cleanUpTimers()
{
    intervalTimers.erase (std::remove_if (intervalTimers.begin(), intervalTimers.end(),
                                          [] (const auto& t) { return t == nullptr || t->finished; }),
                          intervalTimers.end());
}

void DeviceManager::setMillisecondCounterForTesting (juce::uint32 (*counter)())
{
    millisecondCounter = counter;
}

//==============================================================================
std::shared_ptr<Device> DeviceManager::getDeviceWithId (int uniqueId)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        auto it = deviceMap.find (uniqueId);
        return it != deviceMap.end() ? it->second.lock() : nullptr;
    }

    const juce::ScopedLock sl (devices.getLock());
    for (auto& d : devices)
        if (d != nullptr && d->getUniqueId() == uniqueId)
            return d;
    return nullptr;
}

juce::Array<std::shared_ptr<Device>> DeviceManager::getDevices() const
{
    const juce::ScopedLock sl (devices.getLock());
    juce::Array<std::shared_ptr<Device>> copy;
    copy.addArray (devices);
    return copy;
}

int DeviceManager::getNumDevices() const
{
    return devices.size();
}

void DeviceManager::destroyDevice (int uniqueId)
{
    std::shared_ptr<Device> device;
    {
        const juce::ScopedLock sl (devices.getLock());
        for (int i = 0; i < devices.size(); ++i)
            if (devices.getReference (i) != nullptr && devices.getReference (i)->getUniqueId() == uniqueId)
            {
                device = devices.getReference (i);
                devices.remove (i);
                break;
            }
    }

    if (device == nullptr)
        return;

    // The map entry goes with the device, so the message thread stops finding it at once.
    auto it = deviceMap.find (uniqueId);
    if (it != deviceMap.end())
    {
        auto mapped = it->second.lock();
        if (mapped == nullptr || mapped == device)
            deviceMap.erase (it);
    }

    if (! device->deviceListeners.isEmpty())
        device->deviceListeners.call ([uniqueId] (Device::Listener& l) { l.deviceRemoved (uniqueId); });

    {
        // Input listener lists are guarded by the device-list lock; a listener that
        // another thread removes (and then frees) is thus never called here afterwards.
        const juce::ScopedLock sl (devices.getLock());
        for (auto* input : device->getInputs())
            if (input != nullptr && ! input->listeners.isEmpty())
                input->listeners.call ([uniqueId] (DeviceInput::Listener& l) { l.deviceRemoved (uniqueId); });
    }

    device.reset();
}

void DeviceManager::addCreatedDevice (std::shared_ptr<Device> device)
{
    if (device == nullptr)
        return;

    device->deviceCreated();

    {
        const juce::ScopedLock sl (devices.getLock());
        devices.add (device);
    }

    deviceMap[device->getUniqueId()] = device;

    auto tree = device->getValueTree();

    if (deviceListTree.isValid() && tree.isValid() && ! tree.isAChildOf (deviceListTree))
        deviceListTree.appendChild (tree, nullptr);

    tree.sendPropertyChangeMessage (DeviceManagerIds::deviceAdded);
}

juce::ValueTree DeviceManager::findDeviceTree (const juce::ValueTree& deviceList, int uniqueId)
{
    for (const auto& child : deviceList)
        if (child.hasProperty (DeviceIds::deviceUniqueId) && (int) child[DeviceIds::deviceUniqueId] == uniqueId)
            return child;
    return {};
}

void DeviceManager::loadDeviceList (juce::ValueTree& projectTree)
{
    for (auto& d : getDevices())
        if (d != nullptr)
            destroyDevice (d->getUniqueId());

    deviceListTree.removeListener (this);

    auto list = projectTree.getChildWithName (DeviceManagerIds::DEVICEMANGER);
    if (! list.isValid() && projectTree.isValid())
    {
        list = juce::ValueTree (DeviceManagerIds::DEVICEMANGER);
        projectTree.appendChild (list, nullptr);
    }

    deviceListTree = list;
    if (! deviceListTree.isValid())
        return;

    conformTreeToPropertyTemplate (deviceListTemplate, deviceListTree);
    deviceListTree.addListener (this);

    // Build from a snapshot of the children, so a factory that appended would not loop.
    juce::Array<juce::ValueTree> children;
    for (const auto& child : deviceListTree)
        children.add (child);

    for (auto& child : children)
        createDevice (child);

    // Another project's devices are shown now: menus and questions about the previous
    // ones are stale.
    vorlet::PromptScope::recheckOpenPrompts();
}

//==============================================================================
void DeviceManager::addDeviceInputListener (int deviceUniqueId, const juce::Identifier& inputId, DeviceInput::Listener* listener)
{
    callOnDeviceThread ([this, deviceUniqueId, inputId, listener]
    {
        if (auto device = getDeviceWithId (deviceUniqueId))
            device->addInputListener (device->findFirstInputIndex (inputId), listener);
    });
}

void DeviceManager::rebuildDeviceInputsForDevice (std::shared_ptr<Device> device)
{
    if (device == nullptr)
        return;

    const int id = device->getUniqueId();
    callOnDeviceThread ([this, id]
    {
        if (auto d = getDeviceWithId (id))
            d->rebuildInputs();
    });
}

//==============================================================================
void DeviceManager::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& removedChild, int)
{
    removedChild.sendPropertyChangeMessage (DeviceManagerIds::deviceRemoved);

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->hasStopMessageBeenSent())
        return;

    juce::MessageManager::callAsync ([node = removedChild]
    {
        const int id = node.hasProperty (DeviceIds::deviceUniqueId) ? (int) node[DeviceIds::deviceUniqueId] : 0;

        if (auto* dm = DeviceManager::getInstanceWithoutCreating())
            dm->destroyDevice (id);
    });
}

//==============================================================================
void DeviceManager::setDriverSingletonDeleter (DriverSingleton which, std::function<void()> deleter)
{
    std::lock_guard<std::mutex> l (driverDeletersLock);
    driverDeleters[(int) which] = std::move (deleter);
}

//==============================================================================
void conformTreeToPropertyTemplate (const PropertyTemplate& propertyTemplate, juce::ValueTree& tree)
{
    juce::ValueTree scratch (propertyTemplate.type);
    scratch.copyPropertiesFrom (tree, nullptr);

    tree.removeAllProperties (nullptr);

    for (const auto& p : propertyTemplate.properties)
        tree.setProperty (p.name, scratch.hasProperty (p.name) ? scratch[p.name] : p.value, nullptr);
}
