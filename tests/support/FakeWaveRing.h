#pragma once

// A scripted Genki Wave ring on the simulated Bluetooth LE central.
//
//   auto central = std::make_shared<vorlet::SimulatedBleCentral>();
//   auto ring = std::make_shared<vorlet::test::FakeWaveRing>();
//   central->addPeripheral (ring);
//   ... the ring advertises "Wave XYZ", offers the Wave API service and characteristic,
//   answers the battery (2) and device-info (3) requests, records every message it is
//   sent, and streams data-stream messages at streamHz once subscribed.
//
// Its settings and scripting calls belong on the central's thread: change them before
// adding the ring, or inside central->runAndWait / post.

#include "platform/SimulatedBleCentral.h"

#include <atomic>
#include <mutex>

namespace vorlet::test
{

class FakeWaveRing : public SimulatedBlePeripheral
{
public:
    static constexpr const char* defaultAddress = "F0:00:57:A7:E0:01";

    explicit FakeWaveRing (const juce::String& address = defaultAddress, const juce::String& name = "Wave XYZ");

    // What the ring reports.
    float batteryPercent = 87.0f;
    bool charging = true;
    uint8_t firmware[3] = { 1, 7, 5 };
    bool answersRequests = true;

    // The data stream: sent at streamHz (0: not at all) from subscription on.
    double streamHz = 0;
    float roll = 0, pitch = 0, yaw = 0, tapValue = 0;
    bool tapDetected = false;
    /** When set, the tap value of message n is n / 2^20 (a sequence number that
        survives the device's clamping), and sentAt records when it was sent. */
    bool numberMessages = false;
    std::function<void (uint32_t number)> onDataSent;

    /** Notifications carry at most this many bytes of a frame (0: a frame per
        notification). Smaller values split frames over notifications, as a small MTU does. */
    size_t notificationSize = 0;

    //==============================================================================
    // Message building.
    static std::vector<uint8_t> makeDataStream (float roll, float pitch, float yaw, bool tap, float tapValue);
    static std::vector<uint8_t> message (uint8_t id, const std::vector<uint8_t>& payload);
    static std::vector<uint8_t> frame (const std::vector<uint8_t>& message);   // COBS + 0x00

    // Central thread.
    void sendMessage (const std::vector<uint8_t>& message);
    void sendBytes (const BleBytes& bytes);   // one notification, as given
    void sendDataStream();

    /** The messages the program wrote, decoded (any thread). */
    std::vector<std::vector<uint8_t>> getReceivedMessages() const;
    int64_t getNumDataMessagesSent() const   { return dataMessagesSent.load(); }

    //==============================================================================
    bool written (const juce::String& characteristicUuid, const BleBytes& value) override;
    void notificationsChanged (const juce::String& characteristicUuid, bool enabled) override;
    void disconnected() override;

private:
    void streamTick();
    void handleMessage (const std::vector<uint8_t>& msg);

    std::vector<uint8_t> inbox;   // written bytes of the frame being received
    mutable std::mutex recordLock;
    std::vector<std::vector<uint8_t>> received;
    std::atomic<int64_t> dataMessagesSent { 0 };
    uint32_t nextNumber = 0;
    bool streaming = false;
};

} // namespace vorlet::test
