// The current glove's stream road: a quaternion datagram from a module on loopback UDP,
// through the sensor-module library (reader, decoder, dispatcher) and the glove's handler,
// to a listener of the glove's "Pitch" input on the device-manager thread.
//
// Prints, for one and for four gloves at 50 and at 200 datagrams per second per glove:
//  1. latency from sendto to the listener call, p50 and p99 (and how many arrived);
//  2. CPU time of each glove's dispatcher thread (the thread that runs the glove's
//     handlers), per second of wall time, the mean over the gloves;
//  3. the whole process's CPU per glove per second, for scale.
//
// Usage: bench_CurrentGlove [seconds per run, default 4]

#include "devices/DeviceManager.h"
#include "gloves/PexaGlove.h"
#include "gloves/VantorDeviceManager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // The sending thread and the listener both stamp with this clock, so their stamps can be
    // subtracted. A steady clock is not moved by changes to the system time.
    juce::int64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
    }

    // Counts the calling thread alone, so it has to be called on the thread being measured;
    // cpuProbe does that from the dispatcher.
    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    // User plus system time of all threads, which takes in the bench's own sender and message loop
    // as well as the gloves.
    double processCpuSeconds()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return (double) u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + (double) u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
    }

    // Binds to loopback with port 0, so the system picks a free port, and getsockname then reads
    // back which one it was. The caller owns the returned descriptor and closes it.
    int boundUdpSocket (int& port)
    {
        const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
        socklen_t length = sizeof (a);
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &length);
        port = ntohs (a.sin_port);
        return fd;
    }

    // Lets the system choose a port, then closes the socket again so that the receiving side can
    // bind the same number.
    int freeUdpPort()
    {
        int port = 0;
        ::close (boundUdpSocket (port));
        return port;
    }

    /** Arrival times of one glove's "Pitch" records, and its dispatcher's CPU. */
    struct Arrivals : DeviceInput::Listener
    {
        void inputValueReceived (int, const juce::String&, const InputChangeRecord&) override
        {
            // Stamped before the lock is taken, so waiting for the mutex does not count as
            // latency.
            const auto t = nowNs();
            std::lock_guard<std::mutex> l (lock);
            times.push_back (t);
        }
        void deviceRemoved (int) override {}
        void deviceInputsShouldBeRebuilt() override {}

        std::mutex lock;
        std::vector<juce::int64> times;

        // Set on the dispatcher thread by an extra quaternion callback.
        std::atomic<double> firstCpu { -1.0 }, lastCpu { 0.0 };
        std::function<void (vantor::VANTOR_QuaternionMessage)> cpuProbe = [this] (vantor::VANTOR_QuaternionMessage)
        {
            const double c = threadCpuSeconds();
            // Set afresh on each call, because a failed exchange overwrites it. The exchange
            // succeeds just once, while firstCpu is still -1; lastCpu follows every call. Readings
            // of 0.010, 0.012 and 0.050 s leave 0.010 and 0.050, so 0.040 s were used in between.
            double expected = -1.0;
            firstCpu.compare_exchange_strong (expected, c);
            lastCpu = c;
        };
    };

    // A real glove object together with the socket that plays its module and the stamps of both
    // ends. It is held by unique_ptr because the listener pointer and the probe's captured "this"
    // need an address that does not change.
    struct BenchGlove
    {
        std::shared_ptr<PexaGlove> glove;
        int moduleFd = -1, streamPort = 0;
        Arrivals arrivals;
        // Written by the sender thread and read after it is joined, so it needs no lock.
        std::vector<juce::int64> sent;
    };

    std::vector<std::unique_ptr<BenchGlove>> finished;

    // Waits by running the message loop rather than sleeping, so that messages posted to this
    // thread are handled meanwhile.
    void pumpFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Connects the gloves first, then lets a separate thread send at a fixed rate while this one
    // keeps the message loop going, and works out the figures once the sender has ended and the
    // last datagrams have had time to arrive.
    void run (int numGloves, int rate, double seconds)
    {
        auto* manager = DeviceManager::getInstance();
        std::vector<std::unique_ptr<BenchGlove>> gloves;

        for (int i = 0; i < numGloves; ++i)
        {
            auto b = std::make_unique<BenchGlove>();
            int modulePort = 0;
            b->moduleFd = boundUdpSocket (modulePort);
            b->streamPort = freeUdpPort();

            juce::ValueTree node ("DEVICE");
            node.setProperty ("DeviceType", "PexaGloveV2Device", nullptr);
            node.setProperty ("Hand", 0, nullptr);
            b->glove = std::make_shared<PexaGlove> (node);
            manager->addCreatedDevice (b->glove);
            manager->addDeviceInputListener (b->glove->getUniqueId(), "Pitch", &b->arrivals);

            // A hand-made discovery result takes the place of a module's announcement. It names
            // the bench's own socket as the module and streamPort as the place where the stream
            // arrives; the numbered serial keeps several gloves apart.
            b->glove->connectToDevice (std::make_shared<UDPDiscoveredDevice> ("Pexa Glove Left", "BENCH-" + juce::String (i),
                                                                              juce::IPAddress ("127.0.0.1"),
                                                                              (uint16_t) modulePort, (uint16_t) b->streamPort));
            // Waits at most 500 x 10 ms, about 5 s, and leaves as soon as the glove reports the
            // connection.
            for (int w = 0; w < 500 && b->glove->getConnectionState() != Glove::networkConnected; ++w)
                pumpFor (10);

            if (auto conn = b->glove->getConnection())
                conn->addQuaternionCallback (b->arrivals.cpuProbe);
            gloves.push_back (std::move (b));
        }

        pumpFor (300);   // version reads and the ping are out of the way

        // At 200 per second for 4 s this is 800 datagrams per glove, one every 5,000,000 ns.
        const int total = (int) (seconds * rate);
        const auto period = std::chrono::nanoseconds ((juce::int64) (1e9 / rate));
        const double cpuBefore = processCpuSeconds();
        const auto wallStart = Clock::now();

        std::thread sender ([&]
        {
            auto next = Clock::now();
            for (int n = 0; n < total; ++n)
            {
                for (auto& b : gloves)
                {
                    char line[96];
                    // The counter is the one field that changes between datagrams; the quaternion
                    // stays the same.
                    const int length = std::snprintf (line, sizeof (line), "Q,%d,0.9238795,0,0.3826834,0\n", n);
                    sockaddr_in to {};
                    to.sin_family = AF_INET;
                    to.sin_port = htons ((uint16_t) b->streamPort);
                    to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
                    // Stamped before sendto, so the latency includes the send call itself.
                    b->sent.push_back (nowNs());
                    ::sendto (b->moduleFd, line, (size_t) length, 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
                }
                // Counted on from the previous due time and not from now, so one late wake-up does
                // not shift all later datagrams.
                next += period;
                std::this_thread::sleep_until (next);
            }
        });

        // A thread stays joinable until it is joined, even when its function has returned, so it
        // is the break that ends this loop: after about 4.2 s in a 4 s run.
        while (sender.joinable())
        {
            pumpFor (50);
            if (Clock::now() - wallStart > std::chrono::duration<double> (seconds + 0.2))
                break;
        }
        sender.join();
        pumpFor (500);

        // Covers the same span as the process CPU, including the half second of draining, so the
        // two can be divided.
        const double wall = std::chrono::duration<double> (Clock::now() - wallStart).count();
        const double cpu = processCpuSeconds() - cpuBefore;

        std::vector<double> latencies;
        int arrived = 0;
        double dispatcherCpu = 0.0;
        for (auto& b : gloves)
        {
            std::lock_guard<std::mutex> l (b->arrivals.lock);
            arrived += (int) b->arrivals.times.size();
            // The k-th arrival is paired with the k-th send, which matches them as long as nothing
            // is lost or reordered; the printed arrival count helps to judge that. The smaller
            // size keeps k inside both lists.
            const auto n = std::min (b->arrivals.times.size(), b->sent.size());
            for (size_t k = 0; k < n; ++k)
                latencies.push_back ((double) (b->arrivals.times[k] - b->sent[k]) * 1e-3);
            dispatcherCpu += std::max (0.0, b->arrivals.lastCpu.load() - b->arrivals.firstCpu.load());
        }

        std::sort (latencies.begin(), latencies.end());
        // With 800 latencies, p = 0.99 gives 0.99 x 799 = 791.01, so index 791. An empty list
        // prints 0.
        auto percentile = [&] (double p) { return latencies.empty() ? 0.0 : latencies[(size_t) (p * (double) (latencies.size() - 1))]; };

        std::printf ("%d glove(s) at %3d/s each: arrived %d/%d  latency p50 %7.1f us  p99 %8.1f us  "
                     "dispatcher CPU %.3f ms/s per glove  process CPU %.2f ms/s per glove\n",
                     numGloves, rate, arrived, total * numGloves, percentile (0.5), percentile (0.99),
                     dispatcherCpu / numGloves / seconds * 1000.0, cpu / numGloves / wall * 1000.0);

        for (auto& b : gloves)
        {
            b->glove->disconnect();
            ::close (b->moduleFd);
            finished.push_back (std::move (b));   // listeners live until the devices are gone
        }
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 4.0;

    juce::ScopedJuceInitialiser_GUI juce;
    VantorDeviceManager::setAnnouncementPortForTesting ((std::uint16_t) freeUdpPort());

    // An empty project, so the bench's gloves are not joined by devices from a saved list.
    juce::ValueTree project ("VORLET");
    DeviceManager::getInstance()->loadDeviceList (project);

    std::printf ("bench_CurrentGlove: %.0f s per run, quaternion datagrams on loopback UDP\n", seconds);
    for (int gloves : { 1, 4 })
        for (int rate : { 50, 200 })
            run (gloves, rate, seconds);

    DeviceManager::deleteInstance();
    finished.clear();
    return 0;
}
