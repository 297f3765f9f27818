// The road of one value as a performer feels it, over real UDP on the loopback interface:
//
//   sender thread --OSC/UDP--> OSC interface device (receive thread) -> device-manager
//   thread -> input combination -> mapping input -> mapping output -> OSC output
//   --OSC/UDP--> receiver thread
//
// and, as floors on the same machine in the same run, the same datagrams through
// - a plain C relay: another process of this program doing blocking recv() and send()
//   in a loop, its socket with the engine's receive buffer (4 MB asked for);
// - socat (UDP-RECV -> UDP-SENDTO), when it is installed.
//
// Each message carries a sequence number (the interface maps 0 .. 2^24 onto 0 .. 1, the
// mapping input maps 0 .. 1 back onto 0 .. 2^24 and the OSC output sends it as an int32,
// all exactly), so the receiver computes the latency of every message and the loss. The
// receiver keeps draining until 500 ms have passed without a datagram after sending ended.
// Beside every loss figure stands the change of the kernel's UDP RcvbufErrors counter over
// the run (datagrams dropped because a receive buffer was full; system-wide, so other
// programs' drops count too), and the drops of the road's receive socket and of the
// benchmark's receiving socket alone (from /proc/net/udp).
//
// Prints, for every road: latency p50/p99/max at 2,000 and 20,000 messages/s (the latter
// five times), and the highest rate with no loss over a run (from 1,000/s, doubling until
// a run loses, then bisecting to within 5 %).
//
// Usage: bench_OscRoad [seconds per run, default 5] [skip-max]
//        bench_OscRoad --c-relay <listen port> <return port>   (the floor; started by the bench)

#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/OSCInterface.h"
#include "devices/OscDestinationManager.h"
#include "devices/OscOutputDevice.h"
#include "model/InputCombination.h"
#include "model/MappingInput.h"
#include "model/MappingOutput.h"
#include "osc/OscContent.h"
#include "platform/UdpReceiveBuffer.h"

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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <utility>
#include <cerrno>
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

    /** The kernel's count of UDP datagrams dropped for a full receive buffer (all sockets). */
    long long udpReceiveBufferErrors()
    {
        std::ifstream snmp ("/proc/net/snmp");
        std::string header, values;
        for (std::string line; std::getline (snmp, line);)
        {
            if (line.rfind ("Udp:", 0) != 0)
                continue;
            if (header.empty())
                header = line;
            else
                values = line;
        }

        std::istringstream names (header), numbers (values);
        std::string name, number;
        while (names >> name && numbers >> number)
            if (name == "RcvbufErrors")
                return std::atoll (number.c_str());
        return -1;
    }

    /** Datagrams the kernel dropped at the UDP socket(s) bound to `port` (the last column
        of /proc/net/udp), so a loss can be put down to the road or to the receiver. */
    long long socketDrops (int port)
    {
        std::ifstream table ("/proc/net/udp");
        std::string line;
        std::getline (table, line);   // the header

        long long drops = 0;
        while (std::getline (table, line))
        {
            std::istringstream fields (line);
            std::string slot, local, last, field;
            fields >> slot >> local;
            while (fields >> field)
                last = field;

            const auto colon = local.find (':');
            if (colon != std::string::npos && std::strtol (local.c_str() + colon + 1, nullptr, 16) == port)
                drops += std::atoll (last.c_str());
        }
        return drops;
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
        long long receiveBufferErrors = 0, roadDrops = 0, receiverDrops = 0;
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
            auto lastActivity = Clock::now();
            bool sendingEnded = false;

            for (;;)
            {
                pollfd p { receiveFd, POLLIN, 0 };
                if (::poll (&p, 1, 20) <= 0)
                {
                    // Done once sending has ended and nothing came for half a second.
                    if (! sendingEnded && ! sending.load())
                    {
                        sendingEnded = true;
                        lastActivity = Clock::now();
                    }
                    if (sendingEnded && Clock::now() - lastActivity > std::chrono::milliseconds (500))
                        break;
                    continue;
                }

                const auto n = ::recv (receiveFd, buffer.data(), buffer.size(), 0);
                const auto at = nowNs();
                lastActivity = Clock::now();
                if (n <= 0)
                    continue;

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

        // Timers and posted calls of the engine run here meanwhile, also while the
        // receiver drains.
        const auto errorsBefore = udpReceiveBufferErrors();
        const auto roadDropsBefore = socketDrops (targetPort);
        const auto receiverDropsBefore = socketDrops (boundPort (receiveFd));
        std::atomic<bool> drained { false };
        std::thread joiner ([&] { sender.join(); receiver.join(); drained = true; });
        pumpUntil ([&] { return drained.load(); }, (int) (seconds * 1000) + 120000);
        joiner.join();

        RunResult r;
        r.rate = rate;
        r.sent = count;
        r.receiveBufferErrors = udpReceiveBufferErrors() - errorsBefore;
        r.roadDrops = socketDrops (targetPort) - roadDropsBefore;
        r.receiverDrops = socketDrops (boundPort (receiveFd)) - receiverDropsBefore;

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
        std::printf ("  %-7s %7d msg/s: %zu of %zu arrived (loss %.3f%%; RcvbufErrors +%lld, dropped at the road's "
                     "socket %lld, at the receiver's %lld); latency p50 %7.1f us, p99 %8.1f us, max %9.1f us\n",
                     road, r.rate, r.received, r.sent,
                     r.sent == 0 ? 0.0 : 100.0 * (double) (r.sent - r.received) / (double) r.sent,
                     r.receiveBufferErrors, r.roadDrops, r.receiverDrops, r.p50us, r.p99us, r.maxUs);
        std::fflush (stdout);
    }

    /** The highest rate without loss: from 1,000/s doubling until a run loses, then
        bisecting until the bounds are within 5 % of each other. */
    int findHighestLosslessRate (const char* road, int targetPort, int receiveFd, double seconds)
    {
        int good = 0, bad = 0;
        for (int rate = 1000; rate <= 2048000; rate *= 2)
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

        if (bad == 0)
            return good;

        while ((double) (bad - good) > 0.05 * (double) bad)
        {
            const int mid = (good + bad) / 2 / 100 * 100;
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

    /** A floor: a relay process forwarding every datagram from its own port to `returnPort`. */
    struct RelayRoad
    {
        RelayRoad (std::vector<std::string> args)
        {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);

            if (::posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
                pid = -1;
        }

        static RelayRoad socat (int listenPort, int returnPort)
        {
            return RelayRoad ({ "socat", "-u", "UDP-RECV:" + std::to_string (listenPort) + ",bind=127.0.0.1",
                                "UDP-SENDTO:127.0.0.1:" + std::to_string (returnPort) });
        }

        static RelayRoad plainC (const std::string& self, int listenPort, int returnPort)
        {
            return RelayRoad ({ self, "--c-relay", std::to_string (listenPort), std::to_string (returnPort) });
        }

        RelayRoad (RelayRoad&& other) noexcept : pid (std::exchange (other.pid, -1)) {}

        ~RelayRoad()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGTERM);
                ::waitpid (pid, nullptr, 0);
            }
        }

        pid_t pid = -1;
    };

    /** The plain C relay's loop: blocking receive, blocking send, nothing else. */
    int runPlainRelay (int listenPort, int returnPort)
    {
        const int in = openSocket (listenPort);
        if (in < 0)
            return 1;
        vorlet::udp::requestReceiveBuffer (in);

        const int out = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        to.sin_port = htons ((uint16_t) returnPort);

        uint8_t buffer[65536];
        for (;;)
        {
            const auto n = ::recv (in, buffer, sizeof (buffer), 0);
            if (n < 0)
                return errno == EINTR ? 0 : 1;
            ::sendto (out, buffer, (size_t) n, 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
        }
    }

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
        print (road, run (targetPort, receiveFd, 2000, seconds));

        int lossless = 0;
        for (int i = 0; i < 5; ++i)
        {
            const auto r = run (targetPort, receiveFd, 20000, seconds);
            print (road, r);
            lossless += r.lossless() ? 1 : 0;
        }
        std::printf ("  %-7s 20,000 msg/s without loss in %d of 5 runs\n", road, lossless);

        if (findMax)
        {
            const int best = findHighestLosslessRate (road, targetPort, receiveFd, seconds);
            std::printf ("  %-7s highest rate with no loss over %.0f s: %d msg/s\n", road, seconds, best);
        }
        std::fflush (stdout);
    }

    std::string selfPath()
    {
        char path[4096];
        const auto n = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return n > 0 ? std::string (path, (size_t) n) : std::string();
    }
}

int main (int argc, char** argv)
{
    if (argc > 3 && std::string (argv[1]) == "--c-relay")
        return runPlainRelay (std::atoi (argv[2]), std::atoi (argv[3]));

    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 5.0;
    const bool findMax = ! (argc > 2 && std::string (argv[2]) == "skip-max");

    juce::ScopedJuceInitialiser_GUI juce;   // this thread is the message thread

    const int receiveFd = openSocket();

    // The benchmark's own receiver should not be where datagrams are lost.
    const int receiveBuffer = 8 << 20;
    if (::setsockopt (receiveFd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof (receiveBuffer)) != 0)
        ::setsockopt (receiveFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));
    const int returnPort = boundPort (receiveFd);

    std::printf ("OSC road: sender -> OSC interface -> mapping input -> mapping output -> OSC output -> receiver\n"
                 "floors:   sender -> plain C relay (blocking recv/send) -> receiver; sender -> socat -> receiver\n"
                 "(%u hardware threads, %.0f s per run, wake on input %s)\n",
                 std::thread::hardware_concurrency(), seconds, DeviceManager::wakesOnInput() ? "on" : "off");

    {
        EngineRoad engine (returnPort);
        std::printf ("  engine  receive buffer granted: %d bytes\n", engine.device->getReceiveBufferSize());
        if (! waitUntilOpen (engine.port(), receiveFd))
            std::printf ("  engine: no value came through\n");
        else
            measure ("engine", engine.port(), receiveFd, seconds, findMax);
    }

    {
        const int port = freePort();
        auto relay = RelayRoad::plainC (selfPath(), port, returnPort);
        if (relay.pid < 0 || ! waitUntilOpen (port, receiveFd))
            std::printf ("  C relay: did not start\n");
        else
            measure ("C relay", port, receiveFd, seconds, findMax);
    }

    {
        const int port = freePort();
        auto relay = RelayRoad::socat (port, returnPort);
        if (relay.pid < 0 || ! waitUntilOpen (port, receiveFd))
            std::printf ("  socat: not available\n");
        else
            measure ("socat", port, receiveFd, seconds, findMax);
    }

    ::close (receiveFd);
    DeviceManager::deleteInstance();
    OscDestinationManager::deleteInstance();
    return 0;
}
