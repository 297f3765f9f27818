#pragma once

// The in-memory MIDI system for tests that send MIDI through the program's outputs.
//
//   class MyTest : public vorlet::test::MidiThreadTest {};
//
//   TEST_F (MyTest, Something)
//   {
//       outputs->sendNoteWithLength (MidiOutputManager::virtualOutputIndex, 1, 60, 100, 10);
//       ASSERT_TRUE (midi->waitForRecorded ("Vorlet", 2));
//       EXPECT_EQ (bytesAt ("Vorlet")[0], midiBytes ({ 0x90, 60, 100 }));
//   }

#include "support/DeviceTestSupport.h"

#include "devices/MidiOutputManager.h"
#include "platform/InMemoryMidiBackend.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace vorlet::test
{

using MidiBytes = std::vector<juce::uint8>;

MidiBytes midiBytes (std::initializer_list<int> bytes);

/** Fixture: DeviceThreadTest plus the in-memory MIDI system as the current MIDI layer
    and a fresh MIDI output manager that already has the program's own virtual source
    "Vorlet". Both go again in TearDown. */
class MidiThreadTest : public DeviceThreadTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** The bytes of every message that reached the endpoint, in order of arrival. */
    std::vector<MidiBytes> bytesAt (const juce::String& endpoint) const;

    /** What reached the endpoint, with arrival and due times. */
    std::vector<InMemoryMidiBackend::RecordedMessage> recordedAt (const juce::String& endpoint) const;

    std::shared_ptr<InMemoryMidiBackend> midi = std::make_shared<InMemoryMidiBackend>();
    MidiOutputManager* outputs = nullptr;
};

} // namespace vorlet::test
