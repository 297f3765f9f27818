#pragma once

#include "platform/HandTracking.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

/** The one link to the hand-tracking service (vorlet::leap): a connection and the thread
    "LeapMotionAPI" that polls it and hands every event to the registered listeners, the
    Leap Motion devices.

    Created by the first Leap Motion device, deleted by the DeviceManager at shutdown.
    When the connection cannot be made (no service) no thread runs and the devices get
    nothing.

    Threads: every callback runs on the polling thread, with data valid only during the
    call, while the listener lock is held: a listener is never called once removeListener
    has returned. Callbacks must not call back into the API.
*/
class LeapMotionAPI : private juce::Thread
{
public:
    static constexpr juce::uint32 pollTimeoutMs = 1000;
    static constexpr juce::uint32 maxSerialLength = 1024;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void connectionStateChanged (bool connected)                                    { juce::ignoreUnused (connected); }
        virtual void deviceFound (const vorlet::leap::LEAP_DEVICE_INFO& info)                   { juce::ignoreUnused (info); }
        virtual void deviceLost() {}
        virtual void deviceFailed (juce::uint32 status, void* device)                           { juce::ignoreUnused (status, device); }
        virtual void trackingFrameReceived (const vorlet::leap::LEAP_TRACKING_EVENT& frame)     { juce::ignoreUnused (frame); }
        virtual void logMessageReceived (juce::int32 severity, juce::int64 timestamp, const char* message) { juce::ignoreUnused (severity, timestamp, message); }
        virtual void policyChanged (juce::uint32 flags)                                         { juce::ignoreUnused (flags); }
        virtual void configChanged (juce::uint32 requestId, bool status)                        { juce::ignoreUnused (requestId, status); }
        virtual void configResponseReceived (juce::uint32 requestId, const vorlet::leap::LEAP_VARIANT& value) { juce::ignoreUnused (requestId, value); }
        virtual void imageReceived (const vorlet::leap::LEAP_IMAGE_EVENT& images)               { juce::ignoreUnused (images); }
        virtual void pointMappingChanged (const vorlet::leap::LEAP_POINT_MAPPING_CHANGE_EVENT& e) { juce::ignoreUnused (e); }
        virtual void headPoseReceived (const vorlet::leap::LEAP_HEAD_POSE_EVENT& e)             { juce::ignoreUnused (e); }
    };

    /** The instance, created (connected, polling) on first use; null while it is being
        built and after deleteInstance(). */
    static LeapMotionAPI* getInstance();

    /** The instance if there is one; never creates it. */
    static LeapMotionAPI* getInstanceWithoutCreating();

    /** Closes the connection, waits for the polling thread and deletes the instance. */
    static void deleteInstance();

    /** Test hook: lets getInstance() build a new instance after deleteInstance(). */
    static void allowNewInstanceForTesting();

    ~LeapMotionAPI() override;

    void addListener (Listener* listener);

    /** Returns once no callback for the listener is running or can start. */
    void removeListener (Listener* listener);

    /** True while the polling thread runs. */
    bool isPolling() const      { return isThreadRunning(); }

    /** Whether the backend can ever bring camera images. Any thread. */
    bool carriesImages() const  { return connection != nullptr && backend->carriesImages(); }

private:
    LeapMotionAPI();

    void run() override;
    void handle (const vorlet::leap::LEAP_CONNECTION_MESSAGE& message);
    void readDevice (const vorlet::leap::LEAP_DEVICE_EVENT& event);

    template <typename Fn>
    void dispatch (Fn&& fn)
    {
        std::lock_guard<std::mutex> l (listenerLock);
        for (auto* listener : listeners)
            fn (*listener);
    }

    std::shared_ptr<vorlet::leap::HandTrackingBackend> backend;
    vorlet::leap::LEAP_CONNECTION connection = nullptr;
    std::mutex listenerLock;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (LeapMotionAPI)
};
