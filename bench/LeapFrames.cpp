// Leap Motion frames from a hand-tracking service to the device's inputs.
//
// Prints:
//  1. frames per second the service-message reader decodes (one hand, full digits), beside
//     a floor: the same text parsed as JSON alone;
//  2. latency p50/p99 from the service's send to the device's input listener on the
//     device-manager thread, at 120 frames/s (the tracker's rate) and at 1200/s, each with
//     640 x 240 camera image pairs at 60/s beside the frames, and the frames lost.
//
// Usage: bench_LeapFrames [seconds per load, default 3]

#include "devices/DeviceManager.h"
#include "devices/drivers/LeapMotion.h"
#include "platform/HandTrackingMessages.h"
#include "platform/Network.h"
#include "platform/WebSocketServer.h"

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

    juce::int64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
    }

    std::string frameText (size_t index)
    {
        std::string digits = "[";
        for (int f = 0; f < 5; ++f)
        {
            digits += f > 0 ? ",[" : "[";
            for (int j = 0; j < 5; ++j)
                digits += (j > 0 ? "," : "") + std::string ("[") + std::to_string (f * 20 - 40) + ".5,250.25,"
                        + std::to_string (-20 * j) + ".125]";
            digits += "]";
        }
        digits += "]";

        // The pinch strength carries the frame's number.
        return "{\"kind\":\"tracking\",\"frame\":" + std::to_string (index) + ",\"hands\":[{\"type\":\"left\",\"pinch\":"
             + std::to_string ((double) index * 1e-4) + ",\"grab\":0.1,\"palm\":{\"position\":[12.5,180.25,-40.5],"
               "\"velocity\":[10.5,-20.25,5.125],\"orientation\":[0.1,0.2,0.3,0.927]},\"digits\":" + digits + "}]}";
    }

    void decodeRate (double seconds)
    {
        const auto text = frameText (1234);
        vorlet::leap::ServiceEvent e;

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

        const double floor = measure ([&] { volatile bool ok = nlohmann::json::parse (text).is_object(); (void) ok; });
        const double reader = measure ([&] { vorlet::leap::readServiceText (text.data(), text.size(), e); });
        std::printf ("  decode one-hand frame (%zu bytes): %9.0f frames/s   floor (JSON parse only): %9.0f/s\n",
                     text.size(), reader, floor);
    }

    struct Recorder : DeviceInput::Listener
    {
        explicit Recorder (std::vector<std::atomic<juce::int64>>& a) : arrived (a) {}
        void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override
        {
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
        vorlet::WebSocketServer::Options o;
        o.port = 0;
        o.bindAddress = "127.0.0.1";
        o.workerThreads = 2;
        o.maxMessageBytes = 64 * 1024 * 1024;
        vorlet::WebSocketServer service (o);
        std::atomic<vorlet::WebSocketServer::ConnectionId> client { 0 };
        service.onOpen = [&] (vorlet::WebSocketServer::ConnectionId id) { client = id; };
        std::thread serving ([&] { service.run(); });
        while (service.getBoundPort() <= 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        vorlet::leap::setServiceAddress ("ws://127.0.0.1:" + std::to_string (service.getBoundPort()) + "/");
        LeapMotionAPI::allowNewInstanceForTesting();
        auto device = std::make_shared<LeapMotion> (juce::ValueTree (DeviceIds::DEVICE));
        DeviceManager::getInstance()->addCreatedDevice (device);

        const auto count = (size_t) (frameRate * seconds);
        std::vector<juce::int64> sent (count + 1, 0);
        std::vector<std::atomic<juce::int64>> arrived (count + 1);
        Recorder recorder (arrived);
        device->addInputListener (device->getInputIndex ("Pinch"), &recorder);

        while (client.load() == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        const std::vector<uint8_t> images = vorlet::leap::writeServiceImages (640, 240, 1, 1, std::vector<uint8_t> (640 * 240, 7),
                                                                              std::vector<uint8_t> (640 * 240, 9));
        const auto start = nowNs();
        size_t imagesSent = 0;
        for (size_t i = 1; i <= count; ++i)
        {
            const auto due = start + (juce::int64) ((double) i * 1e9 / frameRate);
            while (nowNs() < due)
                if (due - nowNs() > 200000)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));

            const auto text = frameText (i);
            sent[i] = nowNs();
            service.sendText (client.load(), text);

            const auto imagesDue = (size_t) ((double) (nowNs() - start) * 1e-9 * 60.0);
            while (imagesSent < imagesDue)
            {
                service.sendBinary (client.load(), images.data(), images.size());
                ++imagesSent;
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        std::vector<double> latencies;
        for (size_t i = 1; i <= count; ++i)
            if (arrived[i].load() != 0)
                latencies.push_back ((double) (arrived[i].load() - sent[i]) / 1000.0);
        std::sort (latencies.begin(), latencies.end());
        auto pct = [&] (double p) { return latencies.empty() ? 0.0 : latencies[(size_t) (p * (double) (latencies.size() - 1))]; };
        std::printf ("  %6.0f frames/s + %zu image pairs (640x240) at 60/s: delivered %8.0f/s  p50 %7.1f us  p99 %8.1f us  lost %zu of %zu\n",
                     frameRate, imagesSent, (double) latencies.size() / seconds, pct (0.5), pct (0.99),
                     count - latencies.size(), count);

        device->removeListenerFromAllInputs (&recorder);
        DeviceManager::getInstance()->destroyDevice (device->getUniqueId());
        device.reset();
        LeapMotionAPI::deleteInstance();
        service.stop();
        serving.join();
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;
    juce::ScopedJuceInitialiser_GUI juce;
    vorlet::Network::setLoopbackOnlyForTesting (1);
    DeviceManager::getInstance();

    std::printf ("Service-message reader:\n");
    decodeRate (seconds);

    std::printf ("Service send -> device input (one device):\n");
    for (double rate : { 120.0, 1200.0 })
        endToEnd (rate, seconds);

    DeviceManager::deleteInstance();
    return 0;
}
