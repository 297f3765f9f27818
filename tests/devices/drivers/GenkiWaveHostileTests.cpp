#include "GenkiWaveTestSupport.h"

#include <random>
#include <thread>

using namespace vorlet;
using namespace vorlet::test;
namespace Wave = genki::Wave;

namespace
{
    /** A ring with a second characteristic, which the program does not subscribe to. */
    struct TwoCharacteristicRing : FakeWaveRing
    {
        static constexpr const char* otherCharacteristic = "65e92bb2-8dfb-11ea-bc55-0242ac130003";
        TwoCharacteristicRing() { services[0].characteristics.add (otherCharacteristic); }
    };
}

TEST_F (GenkiWaveTest, AHostileRingCrashesNothingAndItsNextGoodFrameDecodes)
{
    ScriptedPrompts prompts;
    auto hostile = std::make_shared<TwoCharacteristicRing>();
    ring = hostile;
    auto device = addRingDevice();
    DeviceInputLog log (device);
    ASSERT_TRUE (connect (*device));

    // The test subscribes the other characteristic itself: its values must be ignored.
    central->setNotify (ring->getIdentifier(), TwoCharacteristicRing::otherCharacteristic, true);
    central->settle();

    std::mt19937 random (44);
    auto bytes = [&] (size_t n, bool zeros)
    {
        BleBytes b (n);
        for (auto& x : b)
        {
            x = (uint8_t) random();
            if (! zeros && x == 0)
                x = 1;
        }
        return b;
    };

    central->runAndWait ([&]
    {
        for (int i = 0; i < 300; ++i)                               // garbage of every length
            ring->sendBytes (bytes ((size_t) (random() % 40), true));
        for (int i = 0; i < 20; ++i)                                // a frame without a delimiter, far too long
            ring->sendBytes (bytes (500, false));
        ring->sendBytes ({ 0 });
        ring->sendMessage ({ 2, Wave::batteryStatus, 0xff, 0xff, 1, 2, 3 });   // header lies, payload short
        ring->sendMessage ({ 2, Wave::dataStream, 0xff, 0xff, 1 });
        ring->sendMessage ({ 2, Wave::buttonEvent, 0, 0 });
        ring->sendMessage ({ 2, Wave::deviceInfo, 0, 0, 1 });
        for (uint8_t id : { 0, 5, 6, 9, 200, 255 })                  // unknown ids
            ring->sendMessage (FakeWaveRing::message (id, bytes (120, true)));
        ring->sendMessage ({ 2, 1 });                                // shorter than a header
        hostile->notify (TwoCharacteristicRing::otherCharacteristic,
                         FakeWaveRing::frame (FakeWaveRing::makeDataStream (0, 0, 0, true, 0.9f)));
    });
    central->settle();
    pump (50);

    auto v = log.values();
    EXPECT_EQ (v.count ("TapEvent"), 0u);   // the other characteristic's frame carried a tap
    EXPECT_GT (device->getLink()->getNumMalformedFrames(), 0u);

    // A good frame, after a delimiter that ends whatever came before, decodes.
    log.clear();
    central->runAndWait ([&]
    {
        ring->sendBytes ({ 0 });
        ring->sendMessage (FakeWaveRing::makeDataStream (juce::MathConstants<float>::pi, 0, 0, true, 0.5f));
    });
    ASSERT_TRUE (pumpUntil ([&] { return log.values().count ("TapEvent") == 1; }));
    v = log.values();
    EXPECT_FLOAT_EQ (v["Roll"].back(), 1.0f);
    EXPECT_FLOAT_EQ (v["TapEvent"].back(), 0.5f);
    EXPECT_EQ ((int) device->connectionState.getValue(), 1);
}

TEST_F (GenkiWaveTest, RandomPayloadsOfEveryIdAndLengthAreReadWithinTheirBytes)
{
    ScriptedPrompts prompts;
    auto device = addRingDevice();
    std::mt19937 random (7);

    for (int i = 0; i < 3000; ++i)
    {
        const auto id = (uint8_t) (random() % 6);
        std::vector<uint8_t> payload ((size_t) (random() % 110));   // exactly sized: ASan sees any overread
        for (auto& b : payload)
            b = (uint8_t) random();
        device->handleQuery (header (id, (uint16_t) random()), payload.empty() ? nullptr : payload.data(), payload.size());
    }
    waitForDeviceJobs();
    pump (20);
}

TEST_F (GenkiWaveTest, ADeviceDestroyedWhileItsRingStreamsLeavesNothingBehind)
{
    ScriptedPrompts prompts;
    ring->streamHz = 1000;
    auto device = addRingDevice();
    DeviceInputLog log (device);
    ASSERT_TRUE (connect (*device));
    ASSERT_TRUE (pumpUntil ([&] { return device->getDataStreamAnalyser()->getNumPackets() > 50; }));

    // Output work and battery status posted, then the device goes while data flows.
    juce::Identifier setForwards ("SetForwards");
    std::thread feedback ([&] { for (int i = 0; i < 200; ++i) device->outputValueReceived (setForwards, 0, 0.0f); });
    feedback.join();
    device->timerCallback();

    std::weak_ptr<GenkiWave> weak = device;
    manager->destroyDevice (device->getUniqueId());
    runOnDeviceThread ([&] { device->removeListenerFromAllInputs (&log.recorder); });
    device.reset();
    EXPECT_TRUE (weak.expired());

    // The ring is disconnected; what was posted finds no device.
    ASSERT_TRUE (pumpUntil ([&] { return central->getPeripheralState (ring->getIdentifier()) == BleCentralBackend::PeripheralState::disconnected; }));
    pump (50);
    const auto sent = ring->getNumDataMessagesSent();
    pump (50);
    EXPECT_EQ (ring->getNumDataMessagesSent(), sent);
}

TEST_F (GenkiWaveTest, RingDevicesOutliveTheDiscoverer)
{
    auto early = addRingDevice();
    GenkiWaveDiscoverer::deleteInstance();
    EXPECT_EQ (GenkiWaveDiscoverer::getInstance(), nullptr);

    auto late = addRingDevice();   // after shutdown of the discoverer: builds, does nothing
    late->connect (false);
    juce::Identifier setForwards ("SetForwards");
    late->outputValueReceived (setForwards, 0, 0.0f);
    pump (20);
    EXPECT_EQ ((int) late->connectionState.getValue(), 0);

    manager->destroyDevice (early->getUniqueId());
    manager->destroyDevice (late->getUniqueId());
}
