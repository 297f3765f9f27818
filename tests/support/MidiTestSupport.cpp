/*
 * Runs each test's MIDI through an in-memory backend and a fresh output manager, and hands back
 * what reached an endpoint as plain bytes.
 */
#include "support/MidiTestSupport.h"

namespace vorlet::test
{

MidiBytes midiBytes (std::initializer_list<int> bytes)
{
    MidiBytes out;
    for (auto b : bytes)
        out.push_back ((juce::uint8) b);
    return out;
}

void MidiThreadTest::SetUp()
{
    DeviceThreadTest::SetUp();
    MidiBackend::setCurrent (midi);
    outputs = MidiOutputManager::getInstance();
    ASSERT_NE (outputs, nullptr);
    ASSERT_TRUE (outputs->createVirtualOutput());
}

void MidiThreadTest::TearDown()
{
    // The device thread stops before the manager is deleted, so no device job can still be using
    // it; the backend stays current until the base fixture is down.
    EXPECT_TRUE (stopTakingDeviceJobs()) << "the device thread did not stop";
    MidiOutputManager::deleteInstance();
    DeviceThreadTest::TearDown();
    MidiBackend::setCurrent (nullptr);
}

std::vector<MidiBytes> MidiThreadTest::bytesAt (const juce::String& endpoint) const
{
    std::vector<MidiBytes> out;
    for (auto& r : midi->getRecorded (endpoint))
        out.push_back (r.bytes());
    return out;
}

std::vector<InMemoryMidiBackend::RecordedMessage> MidiThreadTest::recordedAt (const juce::String& endpoint) const
{
    return midi->getRecorded (endpoint);
}

} // namespace vorlet::test
