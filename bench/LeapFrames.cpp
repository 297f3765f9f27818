// Leap Motion frames from the tracker's service (its public WebSocket protocol) to the
// device's inputs.
//
// Prints:
//  1. frames per second the tracker link's reader decodes, for a one-hand and a two-hand
//     frame as the WebSocket bridge sends them (and the old service's larger one-hand
//     frame), beside a floor: the same text parsed as JSON alone;
//  2. latency p50/p99 from the server's send to the device's input listener on the
//     device-manager thread, at 120 frames/s (the tracker's rate) and at 1200/s, and the
//     frames lost.
//
// Usage: bench_LeapFrames [seconds per load, default 3]

#include "support/FakeTracker.h"

#include "devices/DeviceManager.h"
#include "devices/drivers/LeapMotion.h"
#include "platform/HandTrackingProtocol.h"
#include "platform/Network.h"

#include <juce_events/juce_events.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    using vorlet::test::FakeTracker;
    using vorlet::test::TrackerHand;

    // Sender and listener stamps come from this one monotonic clock, so stamps taken on different
    // threads can be subtracted. endToEnd also uses 0 to mean that nothing was recorded.
    juce::int64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
    }

    /** A hand in mid-air with fingers a little bent; the pinch strength carries a number. */
    TrackerHand hand (int id, const char* side, double pinch)
    {
        auto h = TrackerHand::straight();
        h.id = id;
        h.side = side;
        h.position = { id == 1 ? -82.5f : 95.25f, 180.25f, -40.5f };
        h.velocity = { 10.5f, -20.25f, 5.125f };
        h.normal = { 0.1045f, -0.9890f, 0.1045f };
        h.direction = { 0.0523f, -0.1045f, -0.9931f };
        h.pinch = (float) pinch;
        h.grab = 0.1f;
        for (auto& finger : h.joints)
            for (size_t j = 2; j < 5; ++j)
                finger[j][1] -= 4.5f * (float) j;
        return h;
    }

    // Runs each load twice, once through a bare JSON parse and once through the reader, so it
    // takes six times the given seconds: 18 s at the default 3.
    void decodeRate (double seconds)
    {
        // Calls fn in batches of 100 so that the clock read between batches weighs little. The
        // last batch may overrun the end, which is why the rate is divided by the time really
        // taken and not by the nominal seconds.
        auto measure = [&] (auto&& fn)
        {
            size_t n = 0;
            const auto start = nowNs();
            const auto end = start + (juce::int64) (seconds * 1e9);
            while (nowNs() < end)
                for (int i = 0; i < 100; ++i, ++n)
                    fn();
            return (double) n / ((double) (nowNs() - start) * 1e-9);
        };

        struct Load { const char* name; std::string text; };
        const Load loads[] = {
            { "one-hand frame, bridge", FakeTracker::frameText ({ hand (1, "left", 0.1234) }, 48213, FakeTracker::Personality::bridge) },
            { "two-hand frame, bridge", FakeTracker::frameText ({ hand (1, "left", 0.1234), hand (2, "right", 0.5) }, 48213, FakeTracker::Personality::bridge) },
            { "one-hand frame, old service", FakeTracker::frameText ({ hand (1, "left", 0.1234) }, 48213, FakeTracker::Personality::oldService) },
        };

        // One message object serves all reader calls, which keeps its construction out of the
        // timed loop.
        vorlet::leap::TrackerMessage m;
        for (auto& load : loads)
        {
            const auto& text = load.text;
            // The volatile store keeps the parse result in use, so the optimiser can't drop it.
            const double floor = measure ([&] { volatile bool ok = nlohmann::json::parse (text).is_object(); (void) ok; });
            const double reader = measure ([&] { vorlet::leap::readTrackerText (text.data(), text.size(), m); });
            // Both figures are rates, so floor/reader is the reader's time relative to a bare
            // parse: 200000/s against 100000/s prints 2.00x, twice the time per frame.
            std::printf ("  %-28s (%5zu bytes): reader %8.0f frames/s   floor (JSON parse only) %8.0f/s   floor/reader %.2fx\n",
                         load.name, text.size(), reader, floor, floor / reader);
        }
    }
    // Turns each pinch value back into the number of the frame that carried it and stamps that
    // frame's first arrival. It holds only a reference to the array, which must outlive it.
    struct Recorder : DeviceInput::Listener
    {
        explicit Recorder (std::vector<std::atomic<juce::int64>>& a) : arrived (a) {}
        void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override
        {
            // Rounding absorbs the float error: frame 123 travels as 0.0123 and comes back as 123.
            // A negative value becomes a huge index and fails the size check below.
            const auto index = (size_t) std::lround (r.value * 1e4);
            if (index < arrived.size() && arrived[index].load() == 0)
                arrived[index] = nowNs();
        }
        void deviceRemoved (int) override {}
        void deviceInputsShouldBeRebuilt() override {}
        std::vector<std::atomic<juce::int64>>& arrived;
    };

    void endToEnd (double frameRate, double seconds)
    {
        FakeTracker tracker;
        vorlet::leap::setServiceAddress (tracker.uri());
        LeapMotionAPI::allowNewInstanceForTesting();
        auto device = std::make_shared<LeapMotion> (juce::ValueTree (DeviceIds::DEVICE));
        DeviceManager::getInstance()->addCreatedDevice (device);

        // At 120 frames/s for 3 s this gives 360 frames. They are numbered from 1, and the extra
        // slot 0 takes a pinch of zero without counting as a frame.
        const auto count = (size_t) (frameRate * seconds);
        std::vector<juce::int64> sent (count + 1, 0);
        std::vector<std::atomic<juce::int64>> arrived (count + 1);
        Recorder recorder (arrived);
        device->addInputListener (device->getInputIndex ("Pinch"), &recorder);

        // The send time is taken on the server's thread, right before the frame goes out.
        size_t sending = 0;
        // The n-th call is taken to belong to frame n, so nothing else may be sent through this
        // tracker. The sent array is not atomic; it is read only after tracker.stop().
        tracker.beforeFrameSent = [&] { if (++sending <= count) sent[sending] = nowNs(); };

        if (! tracker.waitForClients())
        {
            std::printf ("  the link did not connect\n");
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        const auto start = nowNs();
        for (size_t i = 1; i <= count; ++i)
        {
            // Due times are counted from the start, not from the previous frame, so one late send
            // doesn't push back the rest.
            const auto due = start + (juce::int64) ((double) i * 1e9 / frameRate);
            // Sleeps in short steps while more than 200 us remain, then spins, because a sleep
            // could overshoot the due time.
            while (nowNs() < due)
                if (due - nowNs() > 200000)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));

            tracker.sendFrame ({ hand (1, "left", (double) i * 1e-4) }, (long long) i);
        }
        // Gives the last frames time to reach the listener; any still on their way would count as
        // lost.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        tracker.stop();

        std::vector<double> latencies;
        // A frame needs both stamps to count; the difference is turned from nanoseconds into
        // microseconds.
        for (size_t i = 1; i <= count; ++i)
            if (arrived[i].load() != 0 && sent[i] != 0)
                latencies.push_back ((double) (arrived[i].load() - sent[i]) / 1000.0);
        std::sort (latencies.begin(), latencies.end());
        // Truncates to the lower rank: with 360 latencies, p99 is index 355 (0.99 * 359 = 355.41).
        auto pct = [&] (double p) { return latencies.empty() ? 0.0 : latencies[(size_t) (p * (double) (latencies.size() - 1))]; };
        std::printf ("  %6.0f frames/s: delivered %8.0f/s  p50 %7.1f us  p99 %8.1f us  lost %zu of %zu\n",
                     frameRate, (double) latencies.size() / seconds, pct (0.5), pct (0.99), count - latencies.size(), count);

        // The recorder is a local that the device knows by pointer, so it is taken off before it
        // goes out of scope.
        device->removeListenerFromAllInputs (&recorder);
        DeviceManager::getInstance()->destroyDevice (device->getUniqueId());
        device.reset();
        LeapMotionAPI::deleteInstance();
        vorlet::leap::setServiceAddress ({});
    }
}

// The argument is raised to at least 0.5 s; text that is not a number reads as 0 and so also gives
// 0.5.
int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;
    juce::ScopedJuceInitialiser_GUI juce;
    vorlet::Network::setLoopbackOnlyForTesting (1);
    DeviceManager::getInstance();

    std::printf ("Tracker link reader (public WebSocket protocol, version 6):\n");
    decodeRate (seconds);

    std::printf ("Server send -> device input (one device, one hand per frame):\n");
    for (double rate : { 120.0, 1200.0 })
        endToEnd (rate, seconds);

    DeviceManager::deleteInstance();
    return 0;
}
