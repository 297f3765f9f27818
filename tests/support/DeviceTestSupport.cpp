/*
 * Lets a test work in step with the device-manager thread and see what that thread did. The wait
 * helpers queue a job and wait, up to a time limit, for a flag or event the job sets; the flag is
 * shared, because the job may still run after the wait has given up. FakeDevice and
 * RecordingInputListener store what they are told under a mutex, so a test can read it from its
 * own thread. DeviceThreadTest creates the manager the helpers talk to, and deletes it before the
 * last posted calls are pumped through.
 */
#include "support/DeviceTestSupport.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceTileMakers.h"

#include <atomic>
#include <memory>
#include <thread>

namespace vorlet::test
{

namespace
{
    /** Waits for `done` until the deadline: pumping the message loop on the message
        thread, sleeping briefly elsewhere. */
    bool waitUntil (const std::function<bool()>& done, double deadline)
    {
        // The message thread has to keep pumping here: calls posted to it could not run while it
        // slept, and a condition that depends on one would never come true.
        const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

        while (! done())
        {
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            // Asks once more at the deadline, so a condition met during the last slice still
            // counts.
            if (left <= 0)
                return done();

            // Pumps in slices of 1 to 5 ms: 2000 ms left gives 5, and 0.4 ms left is cut to 0 and
            // raised to 1. `done` is thus asked again after each short slice.
            if (onMessageThread)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::jlimit (1, 5, (int) left));
            else
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        return true;
    }

    // Queues `fn`, which may be empty, and waits until it has run. Queueing and running share one
    // deadline. A time-out does not withdraw a job already queued.
    bool waitForOneJob (std::function<void()> fn, int timeoutMs)
    {
        auto* dm = DeviceManager::getInstanceWithoutCreating();
        if (dm == nullptr || ! dm->isRunning())
            return false;

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        // Held by the job as well, so a job that runs after the time-out still has a valid flag to
        // set.
        auto done = std::make_shared<std::atomic<bool>> (false);
        std::function<void()> job = [done, fn = std::move (fn)]
        {
            if (fn)
                fn();
            done->store (true);
        };

        // A full queue refuses the job: try again while the thread works through it.
        bool pushed = false;
        waitUntil ([&]
        {
            // Ends the wait when the manager stops while the queue is full; `pushed` stays false,
            // so the caller gets false.
            if (! dm->isRunning())
                return true;
            pushed = dm->callOnDeviceThread (job);
            return pushed;
        }, deadline);

        if (! pushed)
            return false;

        return waitUntil ([done] { return done->load(); }, deadline);
    }

    // readManualMs() is a plain function with no object to look in, so the time lives here, and
    // all ManualMillisecondCounter objects share it. It is atomic because the clock may be read on
    // another thread than the one that sets it.
    std::atomic<juce::uint32> manualMs { 0 };
    juce::uint32 readManualMs() { return manualMs.load(); }
}

// Each of the two jobs gets the whole time-out, so 5000 ms can mean a wait of almost 10000 ms.
bool waitForDeviceJobs (int timeoutMs)
{
    // One job per turn: the second job runs in a later turn than the first, so the whole
    // turn of the first (input draining, timers) is over when it runs.
    return waitForOneJob ({}, timeoutMs) && waitForOneJob ({}, timeoutMs);
}

// After a time-out `fn` may still run, so whatever it captures by reference has to outlive the
// queue, not just this call.
bool runOnDeviceThread (std::function<void()> fn, int timeoutMs)
{
    return waitForOneJob (std::move (fn), timeoutMs) && waitForOneJob ({}, timeoutMs);
}

bool stopTakingDeviceJobs (int timeoutMs)
{
    auto* dm = DeviceManager::getInstanceWithoutCreating();
    if (dm == nullptr)
        return true;

    // Shared with the job, which may signal after the wait below has timed out.
    auto done = std::make_shared<juce::WaitableEvent>();
    if (! dm->callOnDeviceThread ([dm, done] { dm->stopRunningAndRunQueuedJobs(); done->signal(); }))
        return true;   // stopped already
    // Blocks without pumping the message loop, unlike the waits above.
    return done->wait (timeoutMs);
}

//==============================================================================
DeviceThreadGate::DeviceThreadGate (DeviceManager& manager)
    : state (std::make_shared<State>())
{
    // Waits only if the job was accepted, since otherwise nobody would signal `entered`. Once the
    // constructor returns, the thread is inside the job and stays there until release().
    if (manager.callOnDeviceThread ([s = state] { s->entered.signal(); s->released.wait (-1); }))
        state->entered.wait (-1);
}

// A release() made earlier does no harm: this only signals the event again.
DeviceThreadGate::~DeviceThreadGate()  { release(); }
void DeviceThreadGate::release()        { state->released.signal(); }

//==============================================================================
FakeDevice::FakeDevice (juce::ValueTree tree, int numInputs, int kind, const juce::String& deviceType)
    : Device (deviceType, "Fake Device")
{
    // The inputs are added before the tree is set, so the device already has them when it is bound
    // to its node.
    for (int i = 0; i < numInputs; ++i)
        addInput (inputId (i), "Input " + juce::String (i), kind, -1);

    setValueTree (tree);
}

FakeDevice::FakeDevice (juce::ValueTree tree, const std::vector<int>& kinds, const juce::String& deviceType)
    : Device (deviceType, "Fake Device")
{
    for (size_t i = 0; i < kinds.size(); ++i)
        addInput (inputId ((int) i), "Input " + juce::String ((int) i), kinds[i], -1);

    setValueTree (tree);
}

void FakeDevice::outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue)
{
    std::lock_guard<std::mutex> l (outputLock);
    outputCalls.push_back ({ outputId, value, mappedValue });
}

std::vector<FakeDevice::OutputCall> FakeDevice::getOutputCalls() const
{
    // Returns a copy made under the lock, so the caller can go through it while further calls come
    // in.
    std::lock_guard<std::mutex> l (outputLock);
    return outputCalls;
}

DeviceComponent* FakeDevice::createDeviceComponent()
{
    return DeviceTileMakers::make (*this);
}

void FakeDevice::deviceCreated()
{
    // Counted first, so the callback sees a count that includes this call.
    ++deviceCreatedCount;
    if (onDeviceCreated)
        onDeviceCreated (*this);
}

std::shared_ptr<FakeDevice> addFakeDevice (int numInputs, int kind)
{
    // A negative count gives no inputs; cast to size_t unclamped, -1 would become a huge vector
    // size.
    return addFakeDevice (std::vector<int> ((size_t) juce::jmax (0, numInputs), kind));
}

std::shared_ptr<FakeDevice> addFakeDevice (const std::vector<int>& kinds)
{
    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, FakeDevice::typeName, nullptr);

    auto device = std::make_shared<FakeDevice> (node, kinds);
    DeviceManager::getInstance()->addCreatedDevice (device);
    return device;
}

void registerFakeDeviceType (const juce::String& deviceType, int numInputs, int kind)
{
    // The lambda captures by value because the factory row outlives this call. Passing
    // `deviceType` on makes the device carry the registered type instead of FakeDevice::typeName.
    DeviceFactory::registerDeviceClass (deviceType, [deviceType, numInputs, kind] (juce::ValueTree& tree) -> std::shared_ptr<Device>
    {
        return std::make_shared<FakeDevice> (tree, numInputs, kind, deviceType);
    });
}

juce::ValueTree loadEmptyProject()
{
    juce::ValueTree root ("VORLET");
    root.appendChild (juce::ValueTree (DeviceManagerIds::DEVICEMANGER), nullptr);
    DeviceManager::getInstance()->loadDeviceList (root);
    return root;
}

//==============================================================================
void RecordingInputListener::inputValueReceived (int deviceUniqueId, const juce::String& inputName, const InputChangeRecord& record)
{
    // The lock is released before `onValue` runs, so the callback may call the getters, which take
    // the same non-recursive mutex.
    Entry e { deviceUniqueId, inputName, record };
    {
        std::lock_guard<std::mutex> l (lock);
        entries.push_back (e);
    }
    if (onValue)
        onValue (e);
}

void RecordingInputListener::deviceRemoved (int deviceUniqueId)
{
    std::lock_guard<std::mutex> l (lock);
    removed.push_back (deviceUniqueId);
}

void RecordingInputListener::deviceInputsShouldBeRebuilt()
{
    std::lock_guard<std::mutex> l (lock);
    ++rebuilds;
}

std::vector<RecordingInputListener::Entry> RecordingInputListener::getEntries() const
{
    std::lock_guard<std::mutex> l (lock);
    return entries;
}

std::vector<float> RecordingInputListener::getValues() const
{
    std::lock_guard<std::mutex> l (lock);
    std::vector<float> v;
    for (auto& e : entries)
        v.push_back (e.record.value);
    return v;
}

int RecordingInputListener::getNumEntries() const
{
    std::lock_guard<std::mutex> l (lock);
    return (int) entries.size();
}

std::vector<int> RecordingInputListener::getRemovedDevices() const
{
    std::lock_guard<std::mutex> l (lock);
    return removed;
}

int RecordingInputListener::getRebuildCount() const
{
    std::lock_guard<std::mutex> l (lock);
    return rebuilds;
}

void RecordingInputListener::clear()
{
    // One lock for all three, so no reader sees the entries gone but the rebuild count still
    // standing.
    std::lock_guard<std::mutex> l (lock);
    entries.clear();
    removed.clear();
    rebuilds = 0;
}

//==============================================================================
ManualMillisecondCounter::ManualMillisecondCounter (juce::uint32 start)
{
    // The time is set before the counter is installed, so the first reading already gives `start`.
    manualMs = start;
    DeviceManager::setMillisecondCounterForTesting (&readManualMs);
}

ManualMillisecondCounter::~ManualMillisecondCounter()
{
    DeviceManager::setMillisecondCounterForTesting (nullptr);
}

void ManualMillisecondCounter::set (juce::uint32 ms)      { manualMs = ms; }
// Wraps as a 32-bit counter does: 4294967295 advanced by 2 gives 1.
void ManualMillisecondCounter::advance (juce::uint32 ms)  { manualMs += ms; }
juce::uint32 ManualMillisecondCounter::get() const        { return manualMs.load(); }

//==============================================================================
void DeviceThreadTest::SetUp()
{
    VorletTest::SetUp();
    manager = DeviceManager::getInstance();
    project = loadEmptyProject();
}

void DeviceThreadTest::TearDown()
{
    // The manager goes first, so calls it posted run in the pump below without reaching it.
    DeviceManager::deleteInstance();
    manager = nullptr;
    pump (5);   // let posted calls run (they find no manager)
    VorletTest::TearDown();
}

} // namespace vorlet::test
