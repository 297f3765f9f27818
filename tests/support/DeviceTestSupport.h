#pragma once

// Helpers for tests that need a real device-manager thread and devices.
//
//   class MyTest : public vorlet::test::DeviceThreadTest {};     // fresh manager + empty project
//
//   TEST_F (MyTest, Something)
//   {
//       auto dev = vorlet::test::addFakeDevice (3);            // listed, in the device list node
//       RecordingInputListener listener;
//       manager->addDeviceInputListener (dev->getUniqueId(), FakeDevice::inputId (0), &listener);
//       vorlet::test::waitForDeviceJobs();                      // jobs and queued inputs are through
//       dev->setInputValue (FakeDevice::inputId (0), 0.5f);
//       vorlet::test::waitForDeviceJobs();                      // now the listener has the value
//       runOnDeviceThread ([&] { dev->removeListenerFromAllInputs (&listener); });
//   }
//
// Each test runs in its own process; DeviceThreadTest deletes the manager in TearDown and
// the test main deletes whatever is left, so the thread never outlives JUCE.

#include "support/TestSupport.h"

#include "devices/Device.h"
#include "devices/DeviceManager.h"

#include <functional>
#include <mutex>
#include <vector>

namespace vorlet::test
{

/** Queues a job on the device-manager thread and waits until it ran, then does so once
    more. When it returns true:
    - every job queued before the call has run;
    - every input change queued before the call has reached its listeners;
    - the interval timers have been serviced at least once after the call.
    On the message thread it pumps the message loop while waiting (so posted calls run);
    from another thread it just waits. False when the manager is not running or the
    time-out passed. */
bool waitForDeviceJobs (int timeoutMs = 5000);

/** Runs `fn` on the device-manager thread and waits for it (same rules as above). */
bool runOnDeviceThread (std::function<void()> fn, int timeoutMs = 5000);

/** As the application quits: the device-manager thread takes no more jobs and runs those
    still queued, then this returns. Call it before deleting what queued jobs may reach
    (the MIDI output manager, which an instrument's note on its way is sent through): the
    manager would otherwise run the rest of its queue on stopping, after that is gone.
    False when the thread did not get there within the time-out. */
bool stopTakingDeviceJobs (int timeoutMs = 30000);

/** Holds the device-manager thread inside a job from construction until release() (or
    destruction), so that jobs and input records queue up behind it. */
class DeviceThreadGate
{
public:
    explicit DeviceThreadGate (DeviceManager& manager);
    ~DeviceThreadGate();
    void release();

private:
    struct State { juce::WaitableEvent entered, released; };
    std::shared_ptr<State> state;   // shared with the job, which may still be waking up
};

/** A device kind for tests: N inputs "input0".."input<N-1>" of one kind, each in no input set. */
class FakeDevice : public Device
{
public:
    static constexpr const char* typeName = "FakeDevice";

    FakeDevice (juce::ValueTree tree, int numInputs, int kind = InputKind::movement,
                const juce::String& deviceType = typeName);

    /** One input per entry of `kinds`, "input0" having kinds[0] and so on. */
    FakeDevice (juce::ValueTree tree, const std::vector<int>& kinds, const juce::String& deviceType = typeName);

    static juce::Identifier inputId (int index) { return juce::Identifier ("input" + juce::String (index)); }

    /** Appends an input-set name and returns its index (before the device is listed; the
        kinds' constructors do the same). Inputs go into it through addInput. */
    int addInputSet (const juce::String& name)   { inputSetNames.add (name); return inputSetNames.size() - 1; }

    juce::String getIconName() override                       { return {}; }
    /** The tile from the tile-maker table's row for its type (none unless a test fills it). */
    DeviceComponent* createDeviceComponent() override;
    void outputValueReceived (juce::Identifier& outputId, juce::var value, float mappedValue) override;
    void deviceCreated() override;
    void refreshFromTree() override                           { ++refreshCount; }
    char getHandLetter() override                             { return handLetter; }

    /** Called from deviceCreated(), if set. */
    std::function<void (FakeDevice&)> onDeviceCreated;
    int deviceCreatedCount = 0;
    int refreshCount = 0;
    char handLetter = ' ';

    struct OutputCall { juce::Identifier output; juce::var value; float mapped; };
    std::vector<OutputCall> getOutputCalls() const;

private:
    mutable std::mutex outputLock;
    std::vector<OutputCall> outputCalls;
};

/** Builds a FakeDevice on a fresh "DEVICE" node and lists it the way the factory does
    (deviceCreated, device list, id map, appended to the device-list node, "DeviceAdded").
    Message thread. */
std::shared_ptr<FakeDevice> addFakeDevice (int numInputs, int kind = InputKind::movement);
std::shared_ptr<FakeDevice> addFakeDevice (const std::vector<int>& kinds);

/** Fills a factory row with FakeDevice (so createDevice builds one for that type text). */
void registerFakeDeviceType (const juce::String& deviceType, int numInputs, int kind = InputKind::movement);

/** Gives the manager a new empty project ("VORLET" with an empty "DEVICEMANGER") and
    returns the project's root. */
juce::ValueTree loadEmptyProject();

/** An input listener that records everything it is told (thread-safe to read). */
class RecordingInputListener : public DeviceInput::Listener
{
public:
    struct Entry { int deviceId; juce::String inputName; InputChangeRecord record; };

    void inputValueReceived (int deviceUniqueId, const juce::String& inputName, const InputChangeRecord& record) override;
    void deviceRemoved (int deviceUniqueId) override;
    void deviceInputsShouldBeRebuilt() override;

    std::vector<Entry> getEntries() const;
    std::vector<float> getValues() const;
    int getNumEntries() const;
    std::vector<int> getRemovedDevices() const;
    int getRebuildCount() const;
    void clear();

    /** Called (under the device-list lock, on the device-manager thread) after recording. */
    std::function<void (const Entry&)> onValue;

private:
    mutable std::mutex lock;
    std::vector<Entry> entries;
    std::vector<int> removed;
    int rebuilds = 0;
};

/** A hand-set 32-bit millisecond counter for interval timers; installed while it exists. */
class ManualMillisecondCounter
{
public:
    explicit ManualMillisecondCounter (juce::uint32 start = 1000);
    ~ManualMillisecondCounter();
    void set (juce::uint32 ms);
    void advance (juce::uint32 ms);
    juce::uint32 get() const;
};

/** Fixture: VorletTest plus a fresh device manager with an empty project; the manager is
    deleted again in TearDown. */
class DeviceThreadTest : public VorletTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    DeviceManager* manager = nullptr;
    juce::ValueTree project;
};

} // namespace vorlet::test
