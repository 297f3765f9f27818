#pragma once

#include "devices/Device.h"
#include "devices/OutputDevice.h"

#include <atomic>

/** Properties of "DEVICEFEEDBACKOUTPUT" nodes. */
namespace DeviceFeedbackIds
{
    inline const juce::Identifier deviceUniqueId   { "DeviceUniqueId" };
    inline const juce::Identifier outputIdentifier { "OutputIdentifier" };
    inline const juce::Identifier outputValue      { "OutputValue" };
    inline const juce::Identifier valid            { "Valid" };
}

/** An output that sends mapped values back to one of the project's input devices (a
    glove's LED colour or vibration, a ring's feedback ...): it names the device by its
    unique id and one of its outputs by identifier, holds the value chosen for that
    output, and hands (identifier, chosen value, mapped value) to the device's
    outputValueReceived().

    It keeps the node's "Valid" false while a device is chosen that is not in the
    project's device list, following the list as devices come and go.

    Threads: sends run on the device-manager thread and copy the identifier and the
    chosen value under the output's lock, so a send never sees half an edit; node
    changes, the device listener registration and validity run on the message thread.
*/
class DeviceFeedbackOutputDevice : public OutputDevice,
                                   public Device::Listener
{
public:
    DeviceFeedbackOutputDevice();
    ~DeviceFeedbackOutputDevice() override;

    /** Fills the "DEVICEFEEDBACKOUTPUT" row of the output-device factory table. */
    static void registerKind();

    /** Device-manager thread: hands the value to the device, when it exists. */
    void sendValueToOutput (float value) override;

    /** Stops listening to the device (the listener list itself is touched on the
        message thread; the call may come from the device-manager thread). */
    void prepareForRemoval() override;

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Device::Listener (message thread). */
    void deviceRemoved (int uniqueId) override;

    /** Message thread: recomputes whether the chosen device is missing and writes
        "Valid" (without undo; listeners hear only real changes). */
    void updateValidity();

    int getTargetDeviceId() const noexcept   { return deviceId.load(); }
    bool isMissing() const noexcept          { return missing.load(); }

private:
    class DeviceListWatcher : public juce::ValueTree::Listener
    {
    public:
        explicit DeviceListWatcher (DeviceFeedbackOutputDevice& o) : owner (o) {}
        ~DeviceListWatcher() override            { watch ({}); }
        void watch (const juce::ValueTree& list);
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    private:
        DeviceFeedbackOutputDevice& owner;
        juce::ValueTree list;
    };

    void listenToDevice (int uniqueId);   // message thread; -1 stops listening
    static std::shared_ptr<Device> findLiveDevice (int uniqueId);

    std::atomic<int> deviceId { -1 };
    juce::Identifier outputIdentifier { "NULL" };   // guarded by cachedValuesLock
    juce::var outputValue { -1 };                   // guarded by cachedValuesLock
    std::atomic<bool> missing { false };

    int listenedDeviceId = -1;                      // message thread
    DeviceListWatcher deviceListWatcher { *this };  // message thread

    JUCE_DECLARE_NON_COPYABLE (DeviceFeedbackOutputDevice)
};
