/*
 * Simulates a ring over Bluetooth LE: it streams data messages while notifications are on, and
 * records and answers the requests written to it. Outgoing messages get a four-byte header, are
 * framed with COBS and a closing zero, and leave as notifications, cut up if a size is set.
 * Incoming writes take the reverse way, through an inbox that collects bytes up to each zero.
 * Turning notifications on starts a chain of timed sends that ends when they are turned off or the
 * link drops.
 */
#include "support/FakeWaveRing.h"

#include "devices/drivers/genki/WaveFraming.h"
#include "devices/drivers/genki/WaveMessages.h"

#include <algorithm>
#include <cstring>

namespace vorlet::test
{

namespace
{
    void putFloat (std::vector<uint8_t>& bytes, size_t offset, float f)
    {
        // Shifting the bits writes the low byte first on any host: 1.0 is 0x3f800000 and becomes
        // 00 00 80 3f. The caller must leave four bytes from the offset.
        uint32_t bits;
        std::memcpy (&bits, &f, sizeof (bits));
        for (int i = 0; i < 4; ++i)
            bytes[offset + (size_t) i] = (uint8_t) (bits >> (8 * i));
    }
}

FakeWaveRing::FakeWaveRing (const juce::String& address, const juce::String& name)
    : SimulatedBlePeripheral (address, name)
{
    services.push_back ({ genki::Wave::serviceUuid, { genki::Wave::characteristicUuid } });
}

std::vector<uint8_t> FakeWaveRing::makeDataStream (float r, float p, float y, bool tap, float tapVal)
{
    // The last float fills bytes 93 to 96, so minimumSize must be at least 97.
    std::vector<uint8_t> payload (genki::Wave::DataStream::minimumSize, 0);
    putFloat (payload, 68, r);
    putFloat (payload, 72, p);
    putFloat (payload, 76, y);
    payload[92] = tap ? 1 : 0;
    putFloat (payload, 93, tapVal);
    return message (genki::Wave::dataStream, payload);
}

std::vector<uint8_t> FakeWaveRing::message (uint8_t id, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> m (4 + payload.size(), 0);
    m[0] = 2;
    m[1] = id;
    // The length goes low byte first: 300 bytes give 0x2c, 0x01. Two bytes carry at most 65535.
    m[2] = (uint8_t) (payload.size() & 0xff);
    m[3] = (uint8_t) (payload.size() >> 8);
    std::copy (payload.begin(), payload.end(), m.begin() + 4);
    return m;
}

std::vector<uint8_t> FakeWaveRing::frame (const std::vector<uint8_t>& msg)
{
    // COBS leaves no zero in the encoded bytes, so the added zero can only mean the end of a
    // frame.
    auto f = genki::cobs::encode (msg.data(), msg.size());
    f.push_back (0);
    return f;
}

void FakeWaveRing::sendBytes (const BleBytes& bytes)
{
    notify (genki::Wave::characteristicUuid, bytes);
}

void FakeWaveRing::sendMessage (const std::vector<uint8_t>& msg)
{
    const auto f = frame (msg);

    if (notificationSize == 0 || notificationSize >= f.size())
    {
        sendBytes (f);
        return;
    }

    // With a size of 20, a frame of 50 bytes leaves as 20, 20 and 10; the zero comes in the last
    // piece.
    for (size_t i = 0; i < f.size(); i += notificationSize)
        sendBytes (BleBytes (f.begin() + (std::ptrdiff_t) i, f.begin() + (std::ptrdiff_t) juce::jmin (f.size(), i + notificationSize)));
}

void FakeWaveRing::sendDataStream()
{
    float t = tapValue;
    const auto number = nextNumber++;
    // Dividing by 2^20 only shifts the exponent, so a number up to 2^24 survives exactly and a
    // receiver can multiply it back.
    if (numberMessages)
        t = (float) number / 1048576.0f;

    // Called before the bytes leave, so the number is noted before a receiver can see it.
    if (onDataSent)
        onDataSent (number);

    sendMessage (makeDataStream (roll, pitch, yaw, tapDetected, t));
    ++dataMessagesSent;
}

void FakeWaveRing::streamTick()
{
    if (! streaming || streamHz <= 0)
        return;

    sendDataStream();
    // Each tick books the next, 10 ms later at 100 Hz.
    afterWhileConnected (1000.0 / streamHz, [this] { streamTick(); });
}

std::vector<std::vector<uint8_t>> FakeWaveRing::getReceivedMessages() const
{
    std::lock_guard<std::mutex> l (recordLock);
    return received;
}

bool FakeWaveRing::written (const juce::String& characteristicUuid, const BleBytes& value)
{
    if (! BleUuid::equal (characteristicUuid, genki::Wave::characteristicUuid))
        return false;

    for (auto b : value)
    {
        if (b != 0)
        {
            // The inbox outlives the call, so a message may span several writes, and one write may
            // hold several messages. Frames that are empty or fail to decode are dropped.
            inbox.push_back (b);
            continue;
        }

        std::vector<uint8_t> decoded;
        if (! inbox.empty() && genki::cobs::decode (inbox.data(), inbox.size(), decoded))
            handleMessage (decoded);
        inbox.clear();
    }
    return true;
}

void FakeWaveRing::handleMessage (const std::vector<uint8_t>& msg)
{
    {
        // Recorded before the checks below, so short and unanswered messages show up too. The lock
        // is released before any answer is sent.
        std::lock_guard<std::mutex> l (recordLock);
        received.push_back (msg);
    }

    if (! answersRequests || msg.size() < 4)
        return;

    if (msg[1] == genki::Wave::batteryStatus)
    {
        std::vector<uint8_t> payload (9, 0);
        putFloat (payload, 4, batteryPercent);
        payload[8] = charging ? 1 : 0;
        sendMessage (message (genki::Wave::batteryStatus, payload));
    }
    else if (msg[1] == genki::Wave::deviceInfo)
    {
        sendMessage (message (genki::Wave::deviceInfo, { firmware[0], firmware[1], firmware[2], 0, 0, 0 }));
    }
}

void FakeWaveRing::notificationsChanged (const juce::String& characteristicUuid, bool enabled)
{
    if (! BleUuid::equal (characteristicUuid, genki::Wave::characteristicUuid))
        return;

    const bool wasStreaming = streaming;
    streaming = enabled;
    // Only a change from off to on starts the chain; a repeated enable would start a second one
    // and double the rate.
    if (enabled && ! wasStreaming)
        streamTick();
}

void FakeWaveRing::disconnected()
{
    streaming = false;
    // Half a message from the old link must not be joined to the first bytes of the next.
    inbox.clear();
}

} // namespace vorlet::test
