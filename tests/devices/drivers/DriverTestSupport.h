#pragma once

// Helpers for driver tests: a UDP peer on 127.0.0.1 and a recorder of every input of a
// driver listed with the real device-manager thread.

#include "support/DeviceTestSupport.h"
#include "MocapPeers.h"

#include <limits>

namespace vorlet::test
{

/** Records every input of the devices it is attached to (on the real device-manager
    thread) and answers what reached one input, by identifier. */
class InputRecorder
{
public:
    ~InputRecorder()         { detachAll(); }

    void attach (DeviceManager& manager, Device& device)
    {
        for (auto* input : device.getInputs())
            manager.addDeviceInputListener (device.getUniqueId(), input->identifier, &listener);
        attached.push_back (&device);
        waitForDeviceJobs();
    }

    void detachAll()
    {
        for (auto* d : attached)
            runOnDeviceThread ([&] { d->removeListenerFromAllInputs (&listener); });
        attached.clear();
    }

    /** Every (input, value) since the last clear, in arrival order. */
    std::vector<std::pair<juce::String, float>> entries() const
    {
        std::vector<std::pair<juce::String, float>> e;
        for (auto& x : listener.getEntries())
            e.emplace_back (x.inputName, x.record.value);
        return e;
    }

    std::vector<float> valuesOf (const juce::String& input) const
    {
        std::vector<float> v;
        for (auto& x : listener.getEntries())
            if (x.inputName == input)
                v.push_back (x.record.value);
        return v;
    }

    /** The last value that reached the input; NaN when none did. */
    float last (const juce::String& input) const
    {
        auto v = valuesOf (input);
        return v.empty() ? std::numeric_limits<float>::quiet_NaN() : v.back();
    }

    int count() const        { return listener.getNumEntries(); }
    void clear()             { listener.clear(); }

private:
    RecordingInputListener listener;
    std::vector<Device*> attached;
};

} // namespace vorlet::test
