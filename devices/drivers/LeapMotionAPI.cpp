/*
 * Runs the connection to the tracking service and passes its messages on to the listeners.
 * Creating the instance opens the connection and starts a thread; run() polls for messages, and
 * handle() turns the types it knows into calls of the matching Listener method. A device message
 * takes a detour through readDevice(), which fetches the serial number first. A mutex guards the
 * listener list against changes from other threads, and shutting down has to end the thread before
 * the connection is destroyed.
 */
#include "devices/drivers/LeapMotionAPI.h"

#include "devices/DriverInstance.h"

#include <algorithm>
#include <atomic>

using namespace vorlet::leap;

namespace
{
    DriverInstance<LeapMotionAPI> theInstance (DeviceManager::DriverSingleton::leapMotionAPI);
}

LeapMotionAPI* LeapMotionAPI::getInstance()
{
    return theInstance.get ([] { return new LeapMotionAPI(); });
}

LeapMotionAPI* LeapMotionAPI::getInstanceWithoutCreating()
{
    return theInstance.getWithoutCreating();
}

void LeapMotionAPI::deleteInstance()
{
    theInstance.destroy();
}

void LeapMotionAPI::allowNewInstanceForTesting()
{
    theInstance.allowNewForTesting();
}

//==============================================================================
LeapMotionAPI::LeapMotionAPI()
    : juce::Thread ("LeapMotionAPI"),
      backend (currentBackend())
{
    if (backend->createConnection (&connection) != eLeapRS_Success)
    {
        // The null pointer tells the destructor that there is no connection to destroy.
        connection = nullptr;
        return;   // no service: no thread, the devices get nothing
    }

    // If opening fails no thread runs, but the connection exists and the destructor still destroys
    // it.
    if (backend->openConnection (connection) == eLeapRS_Success)
        startThread();
}

LeapMotionAPI::~LeapMotionAPI()
{
    // The connection is closed first, so that a waiting poll returns at once; the thread
    // is then waited for, never killed (a killed thread could hold the listener lock).
    if (isThreadRunning())
    {
        // The exit flag goes up before the connection closes, so the poll that fails as a result
        // leads run() to its loop test and out. The wait of -1 has no time limit.
        signalThreadShouldExit();
        backend->closeConnection (connection);
        waitForThreadToExit (-1);
    }

    // Comes last because run() uses the connection until its thread has ended.
    if (connection != nullptr)
        backend->destroyConnection (connection);
}

// A listener is kept once however often it is added, so it gets no message twice and one removal
// is enough.
void LeapMotionAPI::addListener (Listener* listener)
{
    std::lock_guard<std::mutex> l (listenerLock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

// Removing a listener that is not in the list changes nothing.
void LeapMotionAPI::removeListener (Listener* listener)
{
    std::lock_guard<std::mutex> l (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

//==============================================================================
void LeapMotionAPI::run()
{
    while (! threadShouldExit())
    {
        LEAP_CONNECTION_MESSAGE message;
        // A timeout is no success either, so a quiet service still lets the loop test its exit
        // flag after each pollTimeoutMs.
        if (backend->pollConnection (connection, pollTimeoutMs, &message) != eLeapRS_Success)
            continue;

        // LeapC keeps the data behind a message only until the next poll, so it is handled here at
        // once. A listener that needs it later has to copy it.
        handle (message);
    }
}

void LeapMotionAPI::handle (const LEAP_CONNECTION_MESSAGE& m)
{
    // Where a case needs the message's payload, a null pointer drops the message.
    switch (m.type)
    {
        case eLeapEventType_Connection:
            // Requested at each connection message, so a reconnect asks again. The service sends
            // camera images only under the images policy; the last argument, 0, clears no flags.
            backend->setTrackingMode (connection, eLeapTrackingMode_Desktop);
            backend->setPolicyFlags (connection, eLeapPolicyFlag_Images, 0);
            dispatch ([] (Listener& l) { l.connectionStateChanged (true); });
            break;

        case eLeapEventType_ConnectionLost:
            dispatch ([] (Listener& l) { l.connectionStateChanged (false); });
            break;

        case eLeapEventType_Device:
            if (m.device_event != nullptr)
                readDevice (*m.device_event);
            break;

        case eLeapEventType_DeviceLost:
            dispatch ([] (Listener& l) { l.deviceLost(); });
            break;

        case eLeapEventType_DeviceFailure:
            if (auto* e = m.device_failure_event)
                dispatch ([e] (Listener& l) { l.deviceFailed (e->status, e->hDevice); });
            break;

        case eLeapEventType_Tracking:
            if (auto* e = m.tracking_event)
                dispatch ([e] (Listener& l) { l.trackingFrameReceived (*e); });
            break;

        case eLeapEventType_LogEvent:
            if (auto* e = m.log_event)
                dispatch ([e] (Listener& l) { l.logMessageReceived (e->severity, e->timestamp, e->message); });
            break;

        case eLeapEventType_LogEvents:
            // Listeners get one call per entry, as if each had come alone. A batch with a count
            // but no array gives none.
            if (auto* batch = m.log_events)
                for (juce::uint32 i = 0; i < batch->nEvents && batch->events != nullptr; ++i)
                {
                    auto* e = &batch->events[i];
                    dispatch ([e] (Listener& l) { l.logMessageReceived (e->severity, e->timestamp, e->message); });
                }
            break;

        case eLeapEventType_Policy:
            if (auto* e = m.policy_event)
                dispatch ([e] (Listener& l) { l.policyChanged (e->current_policy); });
            break;

        case eLeapEventType_ConfigChange:
            if (auto* e = m.config_change_event)
                dispatch ([e] (Listener& l) { l.configChanged (e->requestID, e->status); });
            break;

        case eLeapEventType_ConfigResponse:
            if (auto* e = m.config_response_event)
                dispatch ([e] (Listener& l) { l.configResponseReceived (e->requestID, e->value); });
            break;

        case eLeapEventType_Image:
            if (auto* e = m.image_event)
                dispatch ([e] (Listener& l) { l.imageReceived (*e); });
            break;

        case eLeapEventType_PointMappingChange:
            if (auto* e = m.point_mapping_change_event)
                dispatch ([e] (Listener& l) { l.pointMappingChanged (*e); });
            break;

        case eLeapEventType_HeadPose:
            if (auto* e = m.head_pose_event)
                dispatch ([e] (Listener& l) { l.headPoseReceived (*e); });
            break;

        default:
            break;   // dropped frames, image requests, status changes and newer types
    }
}

// Asks for the device info twice, because the length of the serial number is not known beforehand:
// the first call offers one byte and learns the size needed, the second gets a buffer of that
// size. For a length of 12 the vector grows from 1 to 12 bytes.
void LeapMotionAPI::readDevice (const LEAP_DEVICE_EVENT& event)
{
    LEAP_DEVICE device = nullptr;
    if (backend->openDevice (event.device, &device) != eLeapRS_Success)
        return;

    std::vector<char> serial (1, 0);
    LEAP_DEVICE_INFO info;
    info.size = sizeof (info);
    info.serial_length = 1;
    info.serial = serial.data();

    auto result = backend->getDeviceInfo (device, &info);
    // When the length is refused, result keeps this error, so no listener is called but the device
    // is still closed.
    if (result == eLeapRS_InsufficientBuffer)
    {
        // The length comes from the service: an absurd one is not allocated.
        if (info.serial_length > 0 && info.serial_length <= maxSerialLength)
        {
            // Growing the vector can move its memory, so info.serial has to be set again
            // afterwards.
            serial.assign (info.serial_length, 0);
            info.serial = serial.data();
            result = backend->getDeviceInfo (device, &info);
        }
    }

    if (result == eLeapRS_Success)
    {
        // Ends the text even if the service did not; the vector has at least one byte here. info
        // and its serial live only until this method returns, so listeners have to copy what they
        // keep.
        serial.back() = 0;
        dispatch ([&info] (Listener& l) { l.deviceFound (info); });
    }

    // Reached on success and failure alike, so each opened device is closed again.
    backend->closeDevice (device);
}
