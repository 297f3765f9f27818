// The road of one value as a performer feels it, over real UDP on the loopback interface:
//
//   sender thread --OSC/UDP--> OSC interface device (receive thread) -> device-manager
//   thread -> input combination -> mapping input -> mapping output -> OSC output
//   --OSC/UDP--> receiver thread
//
// and, as the floor on the same machine in the same run, the same datagrams through a
// plain UDP relay (socat UDP-RECV -> UDP-SENDTO) instead of the engine.
//
// Each message carries a sequence number (the interface maps 0 .. 2^24 onto 0 .. 1, the
// mapping input maps 0 .. 1 back onto 0 .. 2^24 and the OSC output sends it as an int32,
// all exactly), so the receiver computes the latency of every message and the loss.
//
// Prints, for both roads: latency p50/p99/max at 2,000 and 20,000 messages/s, and the
// highest rate with no loss over the run (doubling from 10,000/s until a run loses,
// then three bisection steps).
//
// Usage: bench_OscRoad [seconds per run, default 10] [skip-max]
// Needs socat on the PATH for the relay (the relay rows are skipped without it).

#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/OSCInterface.h"
#include "devices/OscDestinationManager.h"
#include "devices/OscOutputDevice.h"
#include "model/InputCombination.h"
#include "model/MappingInput.h"
#include "model/MappingOutput.h"
#include "osc/OscContent.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    using Clock = std::chrono::steady_clock;
    constexpr double sequenceRange = 16777216.0;   // 2^24: every integer below is an exact float

    juce::int64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
    }

    /** A UDP socket on 127.0.0.1 (port 0: any free port). */
    int openSocket (int port = 0)
    {
        const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        a.sin_port = htons ((uint16_t) port);
        if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0)
        {
            if (fd >= 0)
                ::close (fd);
            return -1;
        }
        return fd;
    }

    int boundPort (int fd)
    {
        sockaddr_in a {};
        socklen_t len = sizeof (a);
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &len);
        return ntohs (a.sin_port);
    }

    int freePort()
    {
        const int fd = openSocket();
        const int port = boundPort (fd);
        ::close (fd);
        return port;
    }

    /** Pumps the message loop until `done` or the time-out. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! done())
        {
            if (Clock::now() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    }

    //==============================================================================
    struct RunResult
    {
        int rate = 0;
        size_t sent = 0, received = 0;
        double p50us = 0, p99us = 0, maxUs = 0;
        bool lossless() const { return received == sent; }
    };

    /** Sends `rate` messages a second for `seconds` to `targetPort` and receives what comes
        back on `receiveFd`; the sequence number is the message's one argument. */
    RunResult run (int targetPort, int receiveFd, int rate, double seconds)
    {
        const auto count = (size_t) (rate * seconds);
        std::vector<std::atomic<juce::int64>> sendTimes (count + 1);
        std::vector<juce::int64> receiveTimes (count + 1, 0);
        std::atomic<bool> sending { true };

        std::thread receiver ([&]
        {
            std::vector<uint8_t> buffer (2048);
            auto quietSince = Clock::now();

            for (;;)
            {
                pollfd p { receiveFd, POLLIN, 0 };
                if (::poll (&p, 1, 20) <= 0)
                {
                    // Done once sending has ended and nothing came for half a second.
                    if (! sending.load() && Clock::now() - quietSince > std::chrono::milliseconds (500))
                        break;
                    continue;
                }

                const auto n = ::recv (receiveFd, buffer.data(), buffer.size(), 0);
                const auto at = nowNs();
                if (n <= 0)
                    continue;
                if (! sending.load())
                    quietSince = Clock::now();

                OscMessage m;
                if (m.decode (buffer.data(), (uint64_t) n) != 0 || m.arguments.size() != 1)
                    continue;

                auto& a = m.arguments[0];
                const double v = a.typeTag == 'i' ? (double) a.value.i32 : a.typeTag == 'f' ? (double) a.value.f32 : -1.0;
                const auto seq = (size_t) v;
                if (v >= 1.0 && seq <= count && receiveTimes[seq] == 0)
                    receiveTimes[seq] = at;
            }
        });

        std::thread sender ([&]
        {
            const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            to.sin_port = htons ((uint16_t) targetPort);

            // "/seq" i <n>: 16 bytes, the integer in the last four.
            uint8_t packet[16] = { '/', 's', 'e', 'q', 0, 0, 0, 0, ',', 'i', 0, 0, 0, 0, 0, 0 };
            const auto period = std::chrono::nanoseconds ((juce::int64) (1e9 / rate));
            const auto start = Clock::now();

            for (size_t seq = 1; seq <= count; ++seq)
            {
                const auto due = start + period * (juce::int64) (seq - 1);
                for (auto now = Clock::now(); now < due; now = Clock::now())
                {
                    if (due - now > std::chrono::microseconds (200))
                        std::this_thread::sleep_for (due - now - std::chrono::microseconds (100));
                    else
                        std::this_thread::yield();
                }

                const uint32_t be = htonl ((uint32_t) seq);
                std::memcpy (packet + 12, &be, 4);
                sendTimes[seq].store (nowNs(), std::memory_order_relaxed);
                ::sendto (fd, packet, sizeof (packet), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
            }

            ::close (fd);
            sending = false;
        });

        // Timers and posted calls of the engine run here meanwhile.
        pumpUntil ([&] { return ! sending.load(); }, (int) (seconds * 1000) + 60000);
        sender.join();
        receiver.join();

        RunResult r;
        r.rate = rate;
        r.sent = count;

        std::vector<juce::int64> latencies;
        latencies.reserve (count);
        for (size_t seq = 1; seq <= count; ++seq)
            if (receiveTimes[seq] != 0)
                latencies.push_back (receiveTimes[seq] - sendTimes[seq].load());

        r.received = latencies.size();
        std::sort (latencies.begin(), latencies.end());
        auto pct = [&] (double p) { return latencies.empty() ? 0.0 : (double) latencies[(size_t) (p * (double) (latencies.size() - 1))] * 1e-3; };
        r.p50us = pct (0.5);
        r.p99us = pct (0.99);
        r.maxUs = latencies.empty() ? 0.0 : (double) latencies.back() * 1e-3;
        return r;
    }

    void print (const char* road, const RunResult& r)
    {
        std::printf ("  %-7s %7d msg/s: %zu of %zu arrived (loss %.3f%%); latency p50 %7.1f us, p99 %8.1f us, max %9.1f us\n",
                     road, r.rate, r.received, r.sent,
                     r.sent == 0 ? 0.0 : 100.0 * (double) (r.sent - r.received) / (double) r.sent,
                     r.p50us, r.p99us, r.maxUs);
        std::fflush (stdout);
    }

    /** The highest rate without loss: doubling from 10,000/s, then bisecting three times. */
    int findHighestLosslessRate (const char* road, int targetPort, int receiveFd, double seconds)
    {
        int good = 0, bad = 0;
        for (int rate = 10000; rate <= 1280000; rate *= 2)
        {
            const auto r = run (targetPort, receiveFd, rate, seconds);
            print (road, r);
            if (r.lossless())
                good = rate;
            else
            {
                bad = rate;
                break;
            }
        }

        if (bad == 0 || good == 0)
            return good;

        for (int step = 0; step < 3; ++step)
        {
            const int mid = (good + bad) / 2 / 1000 * 1000;
            if (mid <= good || mid >= bad)
                break;
            const auto r = run (targetPort, receiveFd, mid, seconds);
            print (road, r);
            (r.lossless() ? good : bad) = mid;
        }
        return good;
    }

    //==============================================================================
    /** The engine's road: an OSC interface, a mapping and an OSC output to `returnPort`. */
    struct EngineRoad
    {
        explicit EngineRoad (int returnPort)
        {
            OSCInterface::registerDeviceKind();
            OscOutputDevice::registerKind();

            juce::ValueTree node (DeviceIds::DEVICE);
            node.setProperty (DeviceIds::deviceType, DeviceTypes::oscInterface, nullptr);
            node.setProperty (OscInterfaceIds::receivePort, 0, nullptr);
            juce::ValueTree set (OscInterfaceIds::OSCINPUTSET);
            juce::ValueTree seq (OscInterfaceIds::OSCINPUT);
            seq.setProperty (OscInterfaceIds::addressPattern, "/seq", nullptr)
               .setProperty (OscInterfaceIds::inputMaxValue, sequenceRange, nullptr);
            set.appendChild (seq, nullptr);
            node.appendChild (set, nullptr);

            auto* dm = DeviceManager::getInstance();
            dm->createDevice (node);
            device = std::dynamic_pointer_cast<OSCInterface> (dm->getDeviceWithId ((int) node[DeviceIds::deviceUniqueId]));

            juce::ValueTree inputTree (MappingInputIds::MAPPINGINPUT);
            inputTree.setProperty (MappingInputIds::inputMin, 0.0, nullptr)
                     .setProperty (MappingInputIds::inputMax, 1.0, nullptr)
                     .setProperty (MappingInputIds::outputMin, 0.0, nullptr)
                     .setProperty (MappingInputIds::outputMax, sequenceRange, nullptr);
            juce::ValueTree combination ("INPUTCOMBINATION");
            inputTree.appendChild (combination, nullptr);
            InputCombination::addDeviceInput (combination, device->getUniqueId(),
                                              seq[OscInterfaceIds::identifier].toString(), InputKind::movement);
            scene->active = true;
            input = std::make_shared<MappingInput> (inputTree, scene);

            juce::ValueTree outputTree (MappingOutputIds::MAPPINGOUTPUT);
            juce::ValueTree osc (OutputDeviceIds::OSCOUTPUT);
            osc.setProperty (OscOutputIds::addressPattern, "/seq $", nullptr)
               .setProperty (OscOutputIds::ipAddress, "127.0.0.1", nullptr)
               .setProperty (OscOutputIds::sendPort, returnPort, nullptr)
               .setProperty (OscOutputIds::oscOutputType, OscOutputIds::ownTarget, nullptr)
               .setProperty (OscOutputIds::sendValueType, 1, nullptr);
            outputTree.appendChild (osc, nullptr);
            output = std::make_shared<MappingOutput> (outputTree);

            input->getSendPort (0)->addReceivePort (output->getReceivePort (0));

            // Let the combination subscribe on the device-manager thread.
            std::atomic<int> done { 0 };
            for (int i = 0; i < 2; ++i)
                while (! dm->callOnDeviceThread ([&] { ++done; }))
                    std::this_thread::yield();
            pumpUntil ([&] { return done.load() == 2; }, 5000);
        }

        ~EngineRoad()
        {
            input.reset();
            output.reset();
            pumpUntil ([] { return false; }, 200);
            DeviceManager::getInstance()->destroyDevice (device->getUniqueId());
            device.reset();
        }

        int port() const { return device->getBoundPort(); }

        std::shared_ptr<SceneActivity> scene = std::make_shared<SceneActivity>();
        std::shared_ptr<OSCInterface> device;
        std::shared_ptr<MappingInput> input;
        std::shared_ptr<MappingOutput> output;
    };

    /** The floor: socat relaying every datagram from one port to `returnPort`. */
    struct RelayRoad
    {
        explicit RelayRoad (int returnPort)
        {
            listenPort = freePort();
            const std::string recv = "UDP-RECV:" + std::to_string (listenPort) + ",bind=127.0.0.1";
            const std::string send = "UDP-SENDTO:127.0.0.1:" + std::to_string (returnPort);
            const char* argv[] = { "socat", "-u", recv.c_str(), send.c_str(), nullptr };

            if (::posix_spawnp (&pid, "socat", nullptr, nullptr, const_cast<char**> (argv), environ) != 0)
                pid = -1;
        }

        ~RelayRoad()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGTERM);
                ::waitpid (pid, nullptr, 0);
            }
        }

        int port() const { return listenPort; }

        int listenPort = 0;
        pid_t pid = -1;
    };

    /** Sends probes until one comes back, so the road is known to be open. */
    bool waitUntilOpen (int targetPort, int receiveFd)
    {
        const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        to.sin_port = htons ((uint16_t) targetPort);
        uint8_t probe[16] = { '/', 's', 'e', 'q', 0, 0, 0, 0, ',', 'i', 0, 0, 0, 0, 0, 0 };

        bool open = false;
        for (int attempt = 0; attempt < 200 && ! open; ++attempt)
        {
            // Numbers above any run's count, changing, so the mapping input passes each one.
            const uint32_t be = htonl ((uint32_t) (16777000 + attempt % 2));
            std::memcpy (probe + 12, &be, 4);
            ::sendto (fd, probe, sizeof (probe), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
            pumpUntil ([&]
            {
                pollfd p { receiveFd, POLLIN, 0 };
                return ::poll (&p, 1, 0) > 0;
            }, 25);

            uint8_t buffer[256];
            while (::recv (receiveFd, buffer, sizeof (buffer), MSG_DONTWAIT) > 0)
                open = true;
        }
        ::close (fd);
        return open;
    }

    void measure (const char* road, int targetPort, int receiveFd, double seconds, bool findMax)
    {
        for (int rate : { 2000, 20000 })
            print (road, run (targetPort, receiveFd, rate, seconds));

        if (findMax)
        {
            const int best = findHighestLosslessRate (road, targetPort, receiveFd, seconds);
            std::printf ("  %-7s highest rate with no loss over %.0f s: %d msg/s\n", road, seconds, best);
        }
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 10.0;
    const bool findMax = ! (argc > 2 && std::string (argv[2]) == "skip-max");

    juce::ScopedJuceInitialiser_GUI juce;   // this thread is the message thread

    const int receiveFd = openSocket();

    // The benchmark's own receiver should not be where datagrams are lost.
    const int receiveBuffer = 8 << 20;
    if (::setsockopt (receiveFd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof (receiveBuffer)) != 0)
        ::setsockopt (receiveFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));
    const int returnPort = boundPort (receiveFd);

    std::printf ("OSC road: sender -> OSC interface -> mapping input -> mapping output -> OSC output -> receiver\n"
                 "floor:    sender -> socat UDP relay -> receiver\n"
                 "(%u hardware threads, %.0f s per run, wake on input %s)\n",
                 std::thread::hardware_concurrency(), seconds, DeviceManager::wakesOnInput() ? "on" : "off");

    {
        EngineRoad engine (returnPort);
        if (! waitUntilOpen (engine.port(), receiveFd))
            std::printf ("  engine: no value came through\n");
        else
            measure ("engine", engine.port(), receiveFd, seconds, findMax);
    }

    {
        RelayRoad relay (returnPort);
        if (relay.pid < 0 || ! waitUntilOpen (relay.port(), receiveFd))
            std::printf ("  relay: socat is not available\n");
        else
            measure ("relay", relay.port(), receiveFd, seconds, findMax);
    }

    ::close (receiveFd);
    DeviceManager::deleteInstance();
    OscDestinationManager::deleteInstance();
    return 0;
}
