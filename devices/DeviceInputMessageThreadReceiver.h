#pragma once

#include "devices/Device.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <unordered_map>

class DeviceInputMessageThreadReceiver;

/** Listens to a device's inputs on the device-manager thread, queues the records
    lock-free and replays them on the message thread from its timer. Owned by a
    DeviceInputMessageThreadReceiver; jobs that still refer to it keep it alive. */
class DeviceInputClient : public DeviceInput::Listener,
                          public std::enable_shared_from_this<DeviceInputClient>,
                          public juce::Timer
{
public:
    static constexpr int queueSize = 16384;

    DeviceInputClient() = default;
    ~DeviceInputClient() override;

    void inputValueReceived (int deviceUniqueId, const juce::String& inputName, const InputChangeRecord& record) override;
    void deviceRemoved (int) override {}
    void deviceInputsShouldBeRebuilt() override {}

    void timerCallback() override;

    int getNumQueued() const noexcept { return queue.getNumReady(); }

    DeviceInputMessageThreadReceiver* receiver = nullptr;   // message thread; null once the owner goes
    std::atomic<bool> detached { false };                     // set when the owner goes; no new subscriptions
    InputChangeQueue<queueSize> queue;
};

/** Mix-in for components that show one device's live input values: it receives the
    values on the message thread, batched every 41 ms.

    Every receiver starts the replay in its own constructor with startReplayTimer() and
    subscribes with listenToInput() for each input it shows. All operations, and all five
    callbacks, run on the message thread.
*/
class DeviceInputMessageThreadReceiver
{
public:
    explicit DeviceInputMessageThreadReceiver (Device& device);
    virtual ~DeviceInputMessageThreadReceiver();

    virtual void movementValueReceived (const juce::Identifier& inputId, float value) = 0;
    virtual void eventReceived (const juce::Identifier& inputId, float value) = 0;
    virtual void qualifierUpdate (const juce::Identifier& inputId, int value) = 0;
    virtual void qualifierSetValueReceived (const juce::Identifier& inputId, int selectedIndex) {}
    virtual void listenersWereReset() {}

    /** Subscribes to one input of the device. */
    void listenToInput (const juce::Identifier& inputId);

    /** Unsubscribes from every input (on the device-manager thread), then calls
        listenersWereReset() on the message thread. */
    void requestResetOfListeners();

    /** Starts replaying queued values every `intervalMs` (41 ms by default). */
    void startReplayTimer (int intervalMs = 41);

    int getDeviceUniqueId() const noexcept  { return deviceUniqueId; }

protected:
    Device* device;
    const int deviceUniqueId;
    std::shared_ptr<DeviceInputClient> client;
    std::unordered_map<int, juce::Identifier> inputNames;

private:
    friend class DeviceInputClient;
    void replay (const InputChangeRecord& record);

    std::weak_ptr<Device> weakDevice;   // set when the device is owned by a shared pointer

    JUCE_DECLARE_NON_COPYABLE (DeviceInputMessageThreadReceiver)
};
