#pragma once

// Output devices for tests: a recording kind that can stand in for any output node type.
//
//   vorlet::test::RecordingOutputKind midi (OutputDeviceIds::MIDIOUTPUT,
//                                           vorlet::test::midiOutputDefaults());
//   MappingOutput output (tree);          // its MIDIOUTPUT children now build recorders
//   auto device = midi.latest();
//   output.handleReceivedValue (0.5f);
//   EXPECT_EQ (device->getValues(), std::vector<float> { 0.5f });

#include "devices/OutputDevice.h"
#include "devices/OutputDeviceFactory.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlet::test
{

/** An output device that records every value it is given (thread-safe to read). */
class RecordingOutputDevice : public OutputDevice
{
public:
    /** Registers "Mute", "Solo" (through the base) and then `defaults`, in order. */
    RecordingOutputDevice (const juce::Identifier& nodeType, const juce::NamedValueSet& defaults = {});

    void sendValueToOutput (float value) override;
    bool ignoresGlobalMute() override           { return ignoreGlobalMute.load(); }
    void prepareForRemoval() override           { prepareCount.fetch_add (1); }
    void refreshFromTree() override             { bindMuteAndSolo (valueTree); ++refreshCount; }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    struct Sent
    {
        float value;
        std::thread::id thread;
    };

    std::vector<float> getValues() const;
    std::vector<Sent> getSent() const;
    int getNumValues() const;
    void clear();

    /** Called on the sending thread after recording, if set (set it before sending starts). */
    std::function<void (float)> onValue;

    std::atomic<bool> ignoreGlobalMute { false };
    std::atomic<int> prepareCount { 0 };
    int refreshCount = 0;

    /** Set in the destructor of each recorder (so a test can see when one is released). */
    static std::atomic<int> numDestroyed;
    ~RecordingOutputDevice() override           { numDestroyed.fetch_add (1); }

private:
    mutable std::mutex lock;
    std::vector<Sent> sent;
};

/** Fills the factory row of a node type with RecordingOutputDevice for its lifetime (the
    row is cleared again afterwards) and keeps track of every device it built. */
class RecordingOutputKind
{
public:
    explicit RecordingOutputKind (const juce::Identifier& nodeType, const juce::NamedValueSet& defaults = {});
    ~RecordingOutputKind();

    /** Devices built so far that are still alive, in build order. */
    std::vector<std::shared_ptr<RecordingOutputDevice>> built() const;

    /** The device built last (null when none is alive). */
    std::shared_ptr<RecordingOutputDevice> latest() const;

    int getNumBuilt() const;

private:
    juce::Identifier type;
    mutable std::mutex lock;
    std::vector<std::weak_ptr<RecordingOutputDevice>> devices;
};

/** The properties a MIDI output registers on its node, in order. */
juce::NamedValueSet midiOutputDefaults();

} // namespace vorlet::test
