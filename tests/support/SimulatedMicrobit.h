#pragma once

// A BBC micro:bit running a program with the micro:bit Bluetooth profile, on the
// simulated Bluetooth LE central.
//
//   auto microbit = std::make_shared<vorlet::test::SimulatedMicrobit> ("F0:00:00:00:00:01", "zuzat");
//   central->addPeripheral (microbit);
//
// It advertises "BBC micro:bit [zuzat]" and offers the six services the program reads
// (with the full lower-case UUIDs a Linux stack reports). Once subscribed it streams
// accelerometer, bearing, button A (pressed and released in turn) and pin data at
// streamHz (0: not at all). Its fields belong to the central's thread: set them before
// adding it, or inside central->runAndWait / post.

#include "platform/SimulatedBleCentral.h"

#include <atomic>
#include <mutex>

namespace vorlet::test
{

class SimulatedMicrobit : public SimulatedBlePeripheral
{
public:
    SimulatedMicrobit (const juce::String& address, const juce::String& nickname = "zuzat");

    double streamHz = 0;
    int x = 0, y = 0, z = 1024, bearing = 0;
    BleBytes pins { 0, 0 };
    /** Every streamed value one byte short (on cue, for hostile tests). */
    bool oddLengths = false;
    /** Whether reads are answered (with the current value). */
    bool answersReads = false;

    /** Central thread: a micro:bit that streams nothing yet (streamHz 0) starts
        streaming at `hz` now, if it is subscribed. */
    void startStreaming (double hz);

    // Central thread: one notification of each kind.
    void sendAccelerometer (int ax, int ay, int az);
    void sendBearing (int degrees);
    void sendButton (int button, uint8_t state);
    void sendPins (const BleBytes& pairs);
    void sendRaw (const char* characteristicUuid, const BleBytes& value);

    /** Number of values streamed so far; `onStreamed` is called before each is sent. */
    int64_t getNumStreamed() const          { return streamed.load(); }
    std::function<void (int64_t number)> onStreamed;

    void notificationsChanged (const juce::String& characteristicUuid, bool enabled) override;
    std::optional<BleBytes> readRequested (const juce::String& characteristicUuid) override;
    void disconnected() override            { streaming = false; }

private:
    void streamTick();
    BleBytes shorten (BleBytes b) const;

    bool streaming = false;
    std::atomic<int64_t> streamed { 0 };
};

} // namespace vorlet::test
