/*
 * Plays a peripheral whose values reach the central as little-endian byte notifications.
 * Subscribing to the accelerometer characteristic switches the stream on; each tick then sends one
 * round of values through the same send methods a test can call directly, and schedules the next
 * tick. The stream runs only while both the subscription flag and a positive streamHz hold, so
 * either may come first.
 */
#include "support/SimulatedMicrobit.h"

#include "devices/drivers/MicrobitConnectionManager.h"

namespace vorlet::test
{

namespace U = MicrobitUuids;

namespace
{
    // Low byte first, and negative values in two's complement: 1024 gives 00 04, -1 gives ff ff.
    BleBytes le16 (int v)   { return { (uint8_t) (v & 0xff), (uint8_t) ((v >> 8) & 0xff) }; }
}

SimulatedMicrobit::SimulatedMicrobit (const juce::String& address, const juce::String& nickname)
    : SimulatedBlePeripheral (address, "BBC micro:bit [" + nickname + "]")
{
    // As a Linux stack reports them: full lower-case forms.
    auto full = [] (const char* uuid) { return BleUuid::normalise (uuid); };
    services = {
        { full (U::deviceInformationService), { full (U::modelNumber) } },
        { full (U::accelerometerService),     { full (U::accelerometerData) } },
        { full (U::magnetometerService),      { full (U::magnetometerBearing) } },
        { full (U::ioPinService),             { full (U::pinData), full (U::pinAdConfiguration), full (U::pinIoConfiguration) } },
        { full (U::buttonService),            { full (U::buttonAState), full (U::buttonBState) } },
        { full (U::temperatureService),       { full (U::temperature) } },
    };
}

BleBytes SimulatedMicrobit::shorten (BleBytes b) const
{
    // An empty value stays empty, since pop_back on an empty vector is undefined; a six-byte
    // accelerometer value becomes five.
    if (oddLengths && ! b.empty())
        b.pop_back();
    return b;
}

void SimulatedMicrobit::sendRaw (const char* characteristicUuid, const BleBytes& value)
{
    notify (BleUuid::normalise (characteristicUuid), value);
}

void SimulatedMicrobit::sendAccelerometer (int ax, int ay, int az)
{
    BleBytes v = le16 (ax);
    for (int c : { ay, az })
    {
        auto b = le16 (c);
        v.insert (v.end(), b.begin(), b.end());
    }
    sendRaw (U::accelerometerData, shorten (v));
}

void SimulatedMicrobit::sendBearing (int degrees)
{
    sendRaw (U::magnetometerBearing, shorten (le16 (degrees)));
}

void SimulatedMicrobit::sendButton (int button, uint8_t state)
{
    sendRaw (button == 0 ? U::buttonAState : U::buttonBState, { state });
}

void SimulatedMicrobit::sendPins (const BleBytes& pairs)
{
    sendRaw (U::pinData, pairs);
}

void SimulatedMicrobit::streamTick()
{
    if (! streaming || streamHz <= 0)
        return;

    // The count goes up after the sends, so the first round is number 0. The fields are read after
    // onStreamed, so values it sets go out in this same round.
    const auto n = streamed.load();
    if (onStreamed)
        onStreamed (n);

    sendAccelerometer (x, y, z);
    sendBearing (bearing);
    sendButton (0, (uint8_t) (n % 2));   // pressed and released in turn: every report a change
    sendPins (shorten (pins));
    ++streamed;
    afterWhileConnected (1000.0 / streamHz, [this] { streamTick(); });
}

void SimulatedMicrobit::startStreaming (double hz)
{
    jassert (streamHz <= 0);   // one run of stream ticks at a time
    streamHz = hz;
    streamTick();
}

void SimulatedMicrobit::notificationsChanged (const juce::String& characteristicUuid, bool enabled)
{
    if (! BleUuid::equal (characteristicUuid, U::accelerometerData))
        return;

    // Only the change from off to on starts a tick; a repeated enable would add a second chain
    // beside the running one. Switching off needs no cancel: the next tick sees the flag and
    // returns.
    const bool was = streaming;
    streaming = enabled;
    if (enabled && ! was)
        streamTick();
}

std::optional<BleBytes> SimulatedMicrobit::readRequested (const juce::String& characteristicUuid)
{
    if (! answersReads)
        return std::nullopt;
    if (BleUuid::equal (characteristicUuid, U::pinData))
        return pins;
    if (BleUuid::equal (characteristicUuid, U::modelNumber))
        return BleBytes { 'B', 'B', 'C' };
    return std::nullopt;
}

} // namespace vorlet::test
