// The phone and the glasses: from a datagram or WebSocket message sent on loopback to the
// device's input listener on the device-manager thread.
//
// Prints, for each load:
//  - phone: "/slider" datagrams into the phone discoverer's socket at ~600/s (the app's
//    real rate: six orientation and gyroscope streams at 100 Hz) and at 10x;
//  - glasses: object messages over one WebSocket connection at 480/s (16 objects at
//    30 Hz) and at 10x;
// the latency p50/p99 from send to listener, the messages delivered per second, and the
// messages lost. Beside them, a floor: the same path's raw transport only (UDP datagram to
// a blocking reader; WebSocket message to a bare server callback).
//
// Usage: bench_PhoneAndGlasses [seconds per load, default 3]

#include "devices/DeviceManager.h"
#include "devices/drivers/PhoneController.h"
#include "devices/drivers/Spectacles.h"
#include "platform/Network.h"
#include "platform/WebSocketClient.h"
#include "platform/WebSocketServer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Steady-clock time in nanoseconds, comparable between threads. Timings uses 0 for "no stamp",
    // so it relies on a real reading never being 0.
    juce::int64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
    }

    /** Send times by sequence number, arrival times recorded by whoever receives. */
    struct Timings
    {
        // Both vectors get their full length here and must not be resized: the receiver stamps
        // arrivals while the sender is still running, and atomics cannot be moved to a new buffer.
        explicit Timings (size_t n) : sent (n, 0), arrived (n) {}

        // Keeps the first arrival of an index, so a repeated delivery does not lengthen its
        // latency, and ignores an index past the end.
        void arrive (size_t index)
        {
            if (index < arrived.size() && arrived[index].load() == 0)
                arrived[index] = nowNs();
        }

        // Call this once sending has ended and late messages have had time to land: an index sent
        // but not stamped by now counts as lost. The delivered rate divides by the nominal sending
        // time, without the settling pause.
        void print (const char* label, double seconds, double rate)
        {
            std::vector<double> latencies;
            // Pairs the stamps by index, so lost or reordered messages do not disturb the
            // latencies of the others. Nanoseconds over 1000 give the microseconds printed.
            for (size_t i = 0; i < sent.size(); ++i)
                if (sent[i] != 0 && arrived[i].load() != 0)
                    latencies.push_back ((double) (arrived[i].load() - sent[i]) / 1000.0);

            size_t sentCount = 0;
            for (auto s : sent)
                sentCount += s != 0 ? 1 : 0;

            std::sort (latencies.begin(), latencies.end());
            // Takes the sample at the truncated rank, without interpolating: with 1800 latencies,
            // p99 is 0.99 * 1799 = 1781.01, so index 1781. The vector must already be sorted; an
            // empty one gives 0.
            auto pct = [&] (double p) { return latencies.empty() ? 0.0 : latencies[(size_t) (p * (double) (latencies.size() - 1))]; };
            std::printf ("  %-34s %7.0f/s asked  %8.0f/s delivered  p50 %7.1f us  p99 %8.1f us  lost %zu of %zu\n",
                         label, rate, (double) latencies.size() / seconds, pct (0.5), pct (0.99),
                         sentCount - latencies.size(), sentCount);
        }

        std::vector<juce::int64> sent;
        std::vector<std::atomic<juce::int64>> arrived;
    };

    /** Calls send(i) at `rate` per second for `seconds`, paced on the steady clock. */
    template <typename Send>
    size_t pace (double rate, double seconds, Send&& send)
    {
        const auto count = (size_t) (rate * seconds);
        const auto start = nowNs();
        for (size_t i = 0; i < count; ++i)
        {
            // Due times count from the start and not from the last send, so one late send does not
            // push back the rest; sends already due go out back to back. At 600/s, message 3 is
            // due 5,000,000 ns after the start.
            const auto due = start + (juce::int64) ((double) i * 1e9 / rate);
            // Sleeps in 100 us steps while more than 200 us remain, then spins, because a sleep
            // can overrun. At 6000/s the gap is about 167 us, so a sender on schedule only spins.
            while (nowNs() < due)
                if (due - nowNs() > 200000)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
            send (i);
        }
        return count;
    }

    struct Recorder : DeviceInput::Listener
    {
        explicit Recorder (Timings& t) : timings (t) {}
        // The senders put the sequence number in the input's value, so the value received is the
        // index to stamp.
        void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override   { timings.arrive ((size_t) r.value); }
        void deviceRemoved (int) override {}
        void deviceInputsShouldBeRebuilt() override {}
        Timings& timings;
    };

    void settle()   { std::this_thread::sleep_for (std::chrono::milliseconds (300)); }

    std::vector<uint8_t> encode (const OscMessage& m)
    {
        std::vector<uint8_t> bytes ((size_t) m.getSize());
        m.encode (bytes.data(), bytes.size());
        return bytes;
    }

    // The float at position 3 carries the sequence number, and phoneFloor() reads it by that
    // position. A 32-bit float holds whole numbers exactly up to 16,777,216, far above the 18,000
    // messages of a default run at 6000/s.
    OscMessage slider (size_t i)
    {
        OscMessage m ("/slider");
        m.addString ("bench-phone");
        m.arguments.push_back (OscArgument::timeTag (i + 1));
        m.addInt32 (0);
        m.addFloat32 ((float) i);
        return m;
    }

    void phone (double rate, double seconds)
    {
        PhoneDiscoverer discoverer (0, 9);
        juce::ValueTree tree (DeviceIds::DEVICE);
        tree.setProperty (PhoneIds::connectedPhoneDeviceId, "bench-phone", nullptr);
        auto controller = std::make_shared<PhoneController> (tree, &discoverer);
        DeviceManager::getInstance()->addCreatedDevice (controller);

        // One slot more than pace() sends; its send time stays 0, so print() leaves it out.
        Timings timings ((size_t) (rate * seconds) + 1);
        Recorder recorder (timings);
        controller->addInputListener (controller->getInputIndex ("Slider1"), &recorder);

        juce::DatagramSocket out;
        const int port = discoverer.getReceivePort();
        pace (rate, seconds, [&] (size_t i)
        {
            auto bytes = encode (slider (i));
            // Stamped after encoding, so that only the write and what follows are timed, but
            // before the write, because the message may arrive before write() returns.
            timings.sent[i] = nowNs();
            out.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
        });
        settle();
        timings.print ("phone datagram -> device input", seconds, rate);

        // The recorder and its timings are locals of this function, so the listener is removed
        // before they go out of scope.
        controller->removeListenerFromAllInputs (&recorder);
        DeviceManager::getInstance()->destroyDevice (controller->getUniqueId());
    }

    void phoneFloor (double rate, double seconds)
    {
        juce::DatagramSocket in;
        in.bindToPort (0, "127.0.0.1");
        Timings timings ((size_t) (rate * seconds) + 1);
        std::atomic<bool> stop { false };
        std::thread reader ([&]
        {
            uint8_t buffer[512];
            // Each wait ends after 50 ms at most, so the thread notices the stop flag even when no
            // datagram comes.
            while (! stop)
                if (in.waitUntilReady (true, 50) == 1)
                {
                    const int n = in.read (buffer, sizeof (buffer), false);
                    OscMessage m;
                    if (n > 0 && m.decode (buffer, (uint64_t) n) == 0 && m.arguments.size() == 4)
                        timings.arrive ((size_t) m.arguments[3].value.f32);
                }
        });

        juce::DatagramSocket out;
        pace (rate, seconds, [&] (size_t i)
        {
            auto bytes = encode (slider (i));
            timings.sent[i] = nowNs();
            out.write ("127.0.0.1", in.getBoundPort(), bytes.data(), (int) bytes.size());
        });
        settle();
        // The reader holds the socket, the timings and the flag by reference, so it must be joined
        // before they are destroyed.
        stop = true;
        reader.join();
        timings.print ("floor: datagram -> decoding reader", seconds, rate);
    }

    std::string objectMessage (size_t i)
    {
        return "{\"type\":\"Object\",\"data\":{\"name\":\"Object 1\",\"isActive\":true,\"worldX\":1.5,\"worldY\":-2,"
               "\"worldZ\":0.25,\"pitch\":0.1,\"roll\":0.2,\"yaw\":0.3,\"scaleY\":1,\"scaleZ\":1,\"scaleX\":"
               + std::to_string (i) + "}}";
    }

    void glasses (double rate, double seconds)
    {
        auto device = std::make_shared<Spectacles> (juce::ValueTree (DeviceIds::DEVICE), 0);
        while (device->getServerPort() <= 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        DeviceManager::getInstance()->addCreatedDevice (device);

        Timings timings ((size_t) (rate * seconds) + 1);
        Recorder recorder (timings);
        device->addInputListener (device->getInputIndex ("SceneObject1_scaleX"), &recorder);

        vorlet::WebSocketClient client;
        client.connect ("ws://127.0.0.1:" + std::to_string (device->getServerPort()) + "/");
        client.waitUntilOpen (5000);

        pace (rate, seconds, [&] (size_t i)
        {
            auto text = objectMessage (i);
            timings.sent[i] = nowNs();
            client.sendText (text);
        });
        settle();
        timings.print ("glasses message -> device input", seconds, rate);

        client.disconnect();
        device->removeListenerFromAllInputs (&recorder);
        DeviceManager::getInstance()->destroyDevice (device->getUniqueId());
    }

    void glassesFloor (double rate, double seconds)
    {
        vorlet::WebSocketServer::Options o;
        o.port = 0;
        o.workerThreads = 2;
        vorlet::WebSocketServer server (o);
        Timings timings ((size_t) (rate * seconds) + 1);
        // Set before the serving thread starts, so the handler is in place for the first message.
        server.onMessage = [&] (vorlet::WebSocketServer::ConnectionId, const std::string& text, bool)
        {
            // A text search keeps JSON parsing out of the floor. The key with its quotes and colon
            // is 9 characters long, and atoll stops at the closing brace, so a message ending in
            // "scaleX":42}} gives 42.
            auto pos = text.find ("\"scaleX\":");
            if (pos != std::string::npos)
                timings.arrive ((size_t) std::atoll (text.c_str() + pos + 9));
        };
        std::thread serving ([&] { server.run(); });
        while (server.getBoundPort() <= 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        vorlet::WebSocketClient client;
        client.connect ("ws://127.0.0.1:" + std::to_string (server.getBoundPort()) + "/");
        client.waitUntilOpen (5000);
        pace (rate, seconds, [&] (size_t i)
        {
            auto text = objectMessage (i);
            timings.sent[i] = nowNs();
            client.sendText (text);
        });
        settle();
        timings.print ("floor: message -> bare server callback", seconds, rate);

        client.disconnect();
        server.stop();
        serving.join();
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;
    juce::ScopedJuceInitialiser_GUI juce;
    vorlet::Network::setLoopbackOnlyForTesting (1);
    DeviceManager::getInstance();

    std::printf ("Phone (one phone, \"/slider\" datagrams):\n");
    for (double rate : { 600.0, 6000.0 })
    {
        phoneFloor (rate, seconds);
        phone (rate, seconds);
    }

    std::printf ("Glasses (one client, object messages):\n");
    for (double rate : { 480.0, 4800.0 })
    {
        glassesFloor (rate, seconds);
        glasses (rate, seconds);
    }

    // Deleted while the JUCE initialiser is still in scope, so the manager goes before JUCE shuts
    // down.
    DeviceManager::deleteInstance();
    return 0;
}
