/*
 * Supplies device nodes and flex packets for the glove tests, and a fixture that lists gloves with
 * the device manager and records what reaches their inputs. A test adds a glove, sends it packets
 * and reads the recorded values back by input name. One recorder serves all gloves of a test, so
 * values of two gloves with the same input name end up together.
 */
#pragma once

#include "FakeGlove.h"

#include "support/DeviceTestSupport.h"
#include "support/ScriptedPrompts.h"

#include <optional>
#include <vector>

namespace vorlet::test
{
    // Without a hand the Hand property is left out, not set to 0, so a test can tell a missing
    // hand from a left one.
    inline juce::ValueTree gloveNode (std::optional<int> hand = {})
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", FakeGlove::typeName, nullptr);
        if (hand)
            node.setProperty ("Hand", *hand, nullptr);
        return node;
    }

    inline juce::Array<float> packet (std::initializer_list<float> v)  { return juce::Array<float> (v); }

    inline juce::Array<float> flat (float v)
    {
        juce::Array<float> a;
        for (int i = 0; i < 8; ++i)
            a.add (v);
        return a;
    }

    /** Records the statuses a device sends (message thread). */
    struct StatusRecorder : Device::StatusListener
    {
        void deviceStatusChanged (int, const juce::Identifier& status, const juce::var& value) override
        {
            heard.push_back ({ status.toString(), value });
        }

        /** The values sent for one status, in order. */
        std::vector<juce::var> valuesOf (const juce::String& status) const
        {
            std::vector<juce::var> v;
            for (auto& h : heard)
                if (h.first == status)
                    v.push_back (h.second);
            return v;
        }

        std::vector<std::pair<juce::String, juce::var>> heard;
    };

    class GloveTest : public DeviceThreadTest
    {
    protected:
        // The recorder comes off the inputs on the device thread before the gloves are released,
        // and both steps come before the base class teardown.
        void TearDown() override
        {
            for (auto& g : gloves)
                runOnDeviceThread ([&] { g->removeListenerFromAllInputs (&recorder); });
            gloves.clear();
            DeviceThreadTest::TearDown();
        }

        /** A listed glove whose every input is recorded. */
        std::shared_ptr<FakeGlove> addGlove (juce::ValueTree node = gloveNode (0), int generation = 1)
        {
            return listGlove (std::make_shared<FakeGlove> (node, generation));
        }

        /** Lists a glove through the factory's second half (deviceCreated included) and
            records every input. */
        template <class GloveClass>
        std::shared_ptr<GloveClass> listGlove (std::shared_ptr<GloveClass> g)
        {
            manager->addCreatedDevice (g);
            for (auto* input : g->getInputs())
                manager->addDeviceInputListener (g->getUniqueId(), input->identifier, &recorder);
            EXPECT_TRUE (waitForDeviceJobs());
            gloves.push_back (g);
            return g;
        }

        /** The values that reached one input since the last clear. */
        std::vector<float> valuesOf (const juce::String& input)
        {
            // An input that got nothing gives an empty vector, which differs from one that got a
            // single 0.
            std::vector<float> v;
            for (auto& e : recorder.getEntries())
                if (e.inputName == input)
                    v.push_back (e.record.value);
            return v;
        }

        RecordingInputListener recorder;
        // Keeps listed gloves alive until teardown; a test that checks a glove's destruction has
        // to clear this list first.
        std::vector<std::shared_ptr<Glove>> gloves;
        ScriptedPrompts prompts;
    };
} // namespace vorlet::test
