#pragma once

#include "devices/Device.h"
#include "devices/IntervalTimer.h"
#include "devices/PropertyTemplate.h"
#include "model/LockFreeCallbackFifo.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

/** Node types and properties of the device list. */
namespace DeviceManagerIds
{
    inline const juce::Identifier DEVICEMANGER   { "DEVICEMANGER" };   // so spelled
    inline const juce::Identifier currentDevice  { "CurrentDevice" };
    inline const juce::Identifier deviceAdded    { "DeviceAdded" };
    inline const juce::Identifier deviceRemoved  { "DeviceRemoved" };

    /** A notification sent on the device list without a value (never stored): the
        current device was chosen again, as by a click on its tile, so its page shows
        again. Unlike a message about "CurrentDevice", it tells of no change of the
        project. */
    inline const juce::Identifier currentDeviceChosenAgain { "CurrentDeviceChosenAgain" };
}

/** The process-wide owner of all input devices and of the device-manager thread.

    Each turn the thread runs at most one queued job, then (while running) drains every
    device's input queue under the device-list lock and calls the input listeners, then
    services the interval timers. When nothing is left to do it sleeps until the earliest
    interval-timer deadline, or until a job push (from any thread), an input record or the
    exit request wakes it; with no timer it sleeps until woken.

    Threads:
    - message thread: project load, createDevice, destroyDevice, job pushes;
    - device-manager thread: jobs, input listeners, interval timers;
    - driver threads: only Device::setInputValue.
    Jobs may be pushed from any thread (pushes are serialised).
*/
class DeviceManager : public juce::Thread,
                      private juce::Thread::Listener,
                      private juce::ValueTree::Listener
{
public:
    static constexpr int jobQueueSize = 4096;

    /** The process-wide instance, created (and its thread started) on first use.
        A nested call made while the instance is being constructed returns null. */
    static DeviceManager* getInstance();

    /** The instance if it exists; never creates one. */
    static DeviceManager* getInstanceWithoutCreating() noexcept;

    /** Deletes the instance (application shutdown); getInstance() may create a new one later. */
    static void deleteInstance();

    ~DeviceManager() override;

    //==============================================================================
    /** While running, queues a copy of the job for the device-manager thread. Returns
        false when it was dropped (not running, or the queue is full). */
    bool callOnDeviceThread (std::function<void()> job);

    /** True from construction until the quit job has called stopRunningAndRunQueuedJobs(). */
    bool isRunning() const noexcept         { return running.load(); }

    /** The quit job's part (device-manager thread): clears the running flag, so nothing
        new is queued and inputs are no longer processed, then runs every job still queued. */
    void stopRunningAndRunQueuedJobs();

    //==============================================================================
    /** The device with that unique id, or null. Any thread: the message thread uses the
        id map, other threads search the list under the device-list lock. */
    std::shared_ptr<Device> getDeviceWithId (int uniqueId);

    /** Message thread: takes the device out of the list and the id map, tells its
        Device::Listeners and the listeners of its inputs, and releases it. */
    void destroyDevice (int uniqueId);

    /** The factory: builds the device kind that the node's "DeviceType" names, lists it and
        sends "DeviceAdded"; an unknown type builds nothing. Message thread. */
    void createDevice (juce::ValueTree& deviceTree);

    /** The factory's second half, for a device already built from its node: calls
        deviceCreated(), lists it, maps its id, appends its node to the device list when it is
        not inside it yet, and sends "DeviceAdded". Message thread. */
    void addCreatedDevice (std::shared_ptr<Device> device);

    /** Project load: destroys every listed device, takes the project's "DEVICEMANGER" child
        (appended when missing) as the device list, conforms it to the template, listens to
        it and creates a device for every child, in child order. Message thread. */
    void loadDeviceList (juce::ValueTree& projectTree);

    /** The first child of the list whose "DeviceUniqueId" equals the id; invalid when none. */
    static juce::ValueTree findDeviceTree (const juce::ValueTree& deviceList, int uniqueId);

    //==============================================================================
    // The user's operations on the device list (message thread).

    /** Creates a device of that type through the factory; hand 0 (left) or 1 (right) is
        written as "Hand" before the device is built, 3 writes none. An unknown type
        builds nothing. */
    void addNewDevice (const juce::String& deviceType, int hand);

    /** True when mappings of the project use the device of this node: removing it then
        deletes them, which the interface asks the user about first. */
    static bool isUsedByMappings (const juce::ValueTree& deviceNode);

    /** Removes a device node from the list, with every mapping that uses the device (even
        where other devices take part), and resets the list's "CurrentDevice" to -1. Asks
        nothing: the interface asks before it calls this for a device in use. A node that
        is not in the list changes nothing. */
    void removeDevice (const juce::ValueTree& deviceNode);

    /** Reloads the current project with that device's "DeviceType" replaced, its user
        name removed and its training set and calibration emptied: every device is rebuilt
        and the retyped one keeps its unique id, so its mappings stay attached. Does
        nothing without an application (no project loader). */
    static void changeDeviceType (int uniqueId, const juce::String& newType);

    /** True when the list's "CurrentDevice" is not negative and is the node's index among
        its parent's children. */
    static bool isCurrentDevice (const juce::ValueTree& deviceList, const juce::ValueTree& deviceNode);

    /** Disconnects every glove of the list, in list order, before a set-up tool takes the
        gloves' ports. Other devices are left alone. */
    static void disconnectAllGloves();

    /** The glove kinds install the function that disconnects one device when it is a
        glove (and ignores it otherwise); without it disconnectAllGloves does nothing. */
    static void setGloveDisconnector (std::function<void (Device&)> disconnector);

    //==============================================================================
    /** Device-manager thread only. */
    void addIntervalTimer (std::shared_ptr<IntervalTimer> timer);
    void cleanUpTimers();
    int getNumIntervalTimers() const noexcept { return (int) intervalTimers.size(); }

    /** Queues a job that adds the listener to the device's first input with that id. */
    void addDeviceInputListener (int deviceUniqueId, const juce::Identifier& inputId, DeviceInput::Listener* listener);

    /** Queues a job that looks the device up again by id and calls its rebuildInputs(). */
    void rebuildDeviceInputsForDevice (std::shared_ptr<Device> device);

    //==============================================================================
    /** The lock that guards the device list and every input's listener list. */
    const juce::CriticalSection& getDeviceListLock() const noexcept { return devices.getLock(); }

    /** A copy of the device list, in list order. */
    juce::Array<std::shared_ptr<Device>> getDevices() const;
    int getNumDevices() const;

    juce::ValueTree getDeviceListTree() const        { return deviceListTree; }
    const PropertyTemplate& getDeviceListTemplate() const noexcept { return deviceListTemplate; }

    //==============================================================================
    /** The process-wide driver singletons that the manager deletes when it goes, in this
        order. Their subsystems register a deleter for each (one that was never created is
        skipped by the deleter itself). */
    enum class DriverSingleton
    {
        vantorDeviceManager, halvoGloveDeviceManager, genkiWaveDiscoverer,
        phoneDiscoverer, leapMotionAPI, microbitManager
    };
    static void setDriverSingletonDeleter (DriverSingleton which, std::function<void()> deleter);

    /** Test hook: the 32-bit millisecond counter used for interval timers
        (null restores juce::Time::getMillisecondCounter). */
    static void setMillisecondCounterForTesting (juce::uint32 (*counter)());

    /** When on (the default), an input change that finds the thread in its idle wait
        wakes it at once. When off, records are only taken at the next turn, and the idle
        thread turns once a millisecond to take them (kept for comparison in benchmarks).
        Jobs always wake the thread. Waking takes no lock. */
    static void setWakesOnInput (bool shouldWake) noexcept;
    static bool wakesOnInput() noexcept;

    /** Called by Device::setInputValue after a record was queued: wakes the idle thread. */
    static void inputWasQueued() noexcept;

private:
    DeviceManager();

    void run() override;
    void drainInputQueues();
    void serviceIntervalTimers();
    void idleWait();
    bool hasWorkWaiting();
    juce::int64 nanosUntilNextTimer() const;

    void exitSignalSent() override;

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& removedChild, int index) override;

    LockFreeCallbackFifo<jobQueueSize> jobs;
    std::vector<std::shared_ptr<IntervalTimer>> intervalTimers;
    juce::Array<std::shared_ptr<Device>, juce::CriticalSection> devices;
    std::unordered_map<int, std::weak_ptr<Device>> deviceMap;   // message thread only
    PropertyTemplate deviceListTemplate;
    juce::ValueTree deviceListTree;
    std::atomic<bool> running { true };

    JUCE_DECLARE_NON_COPYABLE (DeviceManager)
};
