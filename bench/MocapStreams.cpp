// The motion-capture drivers' road: datagram to device input.
//
// Prints, for the IMU motion-capture stream at 50 and 500 datagrams/s and the Xsens suit
// at 200 and 2000 poses/s, each device with its posture classifiers trained:
//  - latency from the sender's sendto() to the value reaching an input listener on the
//    device-manager thread, p50 and p99;
//  - datagrams/s taken in (decoded) against datagrams/s sent;
//  - beside it, the floor: the same datagrams at the same rate into a bare socket read
//    by a plain thread (sendto() to recv()).
// Every datagram carries its sequence number in one value (IMU "hands_distance", the
// suit's right hand x and so "HandsDistance"), which identifies it at the listener.
//
// Usage: bench_MocapStreams [seconds per run, default 4]

#include "devices/DeviceManager.h"
#include "devices/drivers/IMUMocap.h"
#include "devices/drivers/XsensController.h"
#include "platform/Network.h"
#include "tests/devices/drivers/MocapPeers.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using vorlet::test::LoopbackPeer;
using vorlet::test::PoseBuilder;
using Clock = std::chrono::steady_clock;

namespace
{
    // Each run sends rate * seconds datagrams. main raises an argument below one second to 1.0,
    // which also covers text that atof reads as 0, so n is never zero.
    double seconds = 4.0;

    // Times of one run, indexed by sequence number. Both vectors get their full size here and are
    // never resized, because the sending thread fills sent while another thread fills received. A
    // default time_point in received means "not arrived".
    struct Arrivals
    {
        explicit Arrivals (size_t n) : sent (n), received (n) {}
        std::vector<Clock::time_point> sent, received;
        // In the floor run this is also the index of the next datagram to arrive.
        std::atomic<long> count { 0 };
    };

    /** Records when each sequence number reaches one input (device-manager thread). */
    class ArrivalListener : public DeviceInput::Listener
    {
    public:
        explicit ArrivalListener (Arrivals& a) : arrivals (a) {}

        void inputValueReceived (int, const juce::String&, const InputChangeRecord& r) override
        {
            // The cast drops any fraction. A float holds whole numbers exactly up to 2^24, far
            // above the 8000 datagrams of the largest default run.
            const auto i = (size_t) r.value;
            // Only the first arrival of a number counts; a repeated value must not overwrite its
            // time, and values outside the run are ignored.
            if (r.value >= 0.0f && i < arrivals.received.size() && arrivals.received[i] == Clock::time_point())
            {
                arrivals.received[i] = Clock::now();
                ++arrivals.count;
            }
        }

        void deviceRemoved (int) override {}
        void deviceInputsShouldBeRebuilt() override {}

    private:
        Arrivals& arrivals;
    };

    struct Result
    {
        double p50 = 0, p99 = 0, sentRate = 0, takenRate = 0;
        long lost = 0;
    };

    // Turns the times into latencies of the datagrams that arrived; the others only add to lost.
    // Call it once nothing writes to the Arrivals any more.
    Result summarise (const Arrivals& a, size_t n, double elapsed)
    {
        std::vector<double> us;
        for (size_t i = 0; i < n; ++i)
            if (a.received[i] != Clock::time_point())
                us.push_back (std::chrono::duration<double, std::micro> (a.received[i] - a.sent[i]).count());

        Result r;
        std::sort (us.begin(), us.end());
        if (! us.empty())
        {
            r.p50 = us[us.size() / 2];
            // With 200 arrivals, p50 is sorted element 100 and p99 is element 198. A single
            // arrival gives index 0 for both.
            r.p99 = us[std::min (us.size() - 1, (size_t) ((double) us.size() * 0.99))];
        }
        // Both rates divide by the sending time alone, without the drain afterwards, so they are
        // equal exactly when nothing was lost.
        r.sentRate = (double) n / elapsed;
        r.takenRate = (double) us.size() / elapsed;
        r.lost = (long) (n - us.size());
        return r;
    }

    /** Sends n datagrams at the rate, datagram i made by make(i). */
    template <typename Make>
    double sendAtRate (int port, double rate, size_t n, Arrivals& a, Make&& make)
    {
        LoopbackPeer peer;
        const auto start = Clock::now();
        auto next = start;
        // 500/s gives 2,000,000 ns between datagrams.
        const auto period = std::chrono::nanoseconds ((long long) (1.0e9 / rate));

        for (size_t i = 0; i < n; ++i)
        {
            // Built before the sleep, so the cost of making the datagram stays out of the latency.
            const auto bytes = make (i);
            // The deadlines are absolute: a late wake-up does not shift later datagrams, and after
            // a stall the overdue ones go out back to back until the schedule is met again.
            std::this_thread::sleep_until (next);
            // Stamped before the send, so the latency includes the sendto() itself.
            a.sent[i] = Clock::now();
            peer.send (port, bytes.data(), bytes.size());
            next += period;
        }
        // There is no wait after the last datagram, so the time covers about n - 1 periods: 200
        // datagrams at 50/s take about 3.98 s and print as roughly 50.3/s.
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** The floor: a bare socket read by a plain thread. */
    template <typename Make>
    Result floorRun (double rate, Make&& make)
    {
        const size_t n = (size_t) (rate * seconds);
        Arrivals a (n);
        LoopbackPeer receiver;
        std::atomic<bool> stop { false };

        std::thread reader ([&]
        {
            while (! stop)
                if (auto d = receiver.receive (50))
                {
                    (void) d;
                    // The datagram is not decoded; the order of arrival stands in for the sequence
                    // number. The pairing with sent[i] therefore holds only while datagrams arrive
                    // complete and in order.
                    const auto i = (size_t) a.count.load();
                    if (i < n)
                    {
                        a.received[i] = Clock::now();
                        ++a.count;
                    }
                }
        });

        const double elapsed = sendAtRate (receiver.port(), rate, n, a, make);
        // Gives datagrams still under way time to be read before the reader is told to stop.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        stop = true;
        // The reader uses this function's locals by reference, and summarise reads what it wrote,
        // so it has to end first.
        reader.join();
        return summarise (a, n, elapsed);
    }

    void print (const char* what, double rate, const Result& device, const Result& floor)
    {
        std::printf ("%-6s %6.0f/s | device: p50 %7.1f us  p99 %8.1f us  taken %7.1f/s of %7.1f/s  lost %ld"
                     " | floor: p50 %6.1f us  p99 %7.1f us  lost %ld\n",
                     what, rate, device.p50, device.p99, device.takenRate, device.sentRate, device.lost,
                     floor.p50, floor.p99, floor.lost);
        std::fflush (stdout);
    }

    // Posts a job to the device-manager thread and blocks until it has run, for at most five
    // seconds.
    void waitForDeviceThread (DeviceManager& manager)
    {
        juce::WaitableEvent done;
        manager.callOnDeviceThread ([&] { done.signal(); });
        done.wait (5000);
    }

    // Makes three separate clusters of 20 examples: features lie in 0.00 to 0.05 for label 0, 0.30
    // to 0.35 for label 1 and 0.60 to 0.65 for label 2.
    void train (PostureClassifier& classifier, int features, juce::Random& random)
    {
        std::vector<float> f ((size_t) features);
        for (int label = 0; label < 3; ++label)
            for (int k = 0; k < 20; ++k)
            {
                for (auto& v : f)
                    v = (float) label * 0.3f + random.nextFloat() * 0.05f;
                // addExample is given only the label, so the features must be set before it.
                classifier.setCurrentFeatures (f.data(), features);
                classifier.addExample (label);
            }
        classifier.retrain();
    }

    std::string imuDatagram (size_t i)
    {
        return "{\"neck\":{\"alpha\":10,\"beta\":-5,\"gamma\":30},\"torso\":{\"alpha\":0,\"beta\":2,\"gamma\":0},"
               "\"left_shoulder\":{\"alpha\":40,\"beta\":10,\"gamma\":0},\"right_shoulder\":{\"alpha\":-40,\"beta\":-10,\"gamma\":0},"
               "\"left_elbow\":{\"alpha\":90,\"gamma\":3},\"right_elbow\":{\"alpha\":-90,\"gamma\":-3},"
               "\"left_hand_xyz\":[0.1,0.3,0.8],\"right_hand_xyz\":[-0.1,0.3,0.7],"
               "\"left_glove\":[0.9,0.1,0.3,0.1],\"right_glove\":[0.95,0,0.2,0.1],"
               "\"left_hand_distance\":0.5,\"right_hand_distance\":0.4,\"hands_distance\":" + std::to_string (i) + "}";
    }

    std::vector<uint8_t> suitDatagram (size_t i)
    {
        PoseBuilder b;
        for (int k = 1; k < 23; ++k)
            b.position (k, 0.01f * (float) k, 0.02f * (float) k, 0.05f * (float) k);
        b.quaternion (0, 0.0f, 0.0f, 0.1f, 0.99f);
        b.position (0, 0.0f, 0.0f, 0.0f).quaternion (0, 0.0f, 0.0f, 0.0f, 1.0f);
        // The two points lie i apart in x and 0.6 apart in y. Their straight-line distance for i =
        // 1 is about 1.17, which the listener's cast turns back into 1.
        b.position (17, 0.0f, 0.3f, 1.0f).position (18, (float) i, -0.3f, 1.0f);
        return b.bytes;
    }

    Result deviceRun (DeviceManager& manager, Device& device, int port, const char* input, double rate,
                      const std::function<std::vector<uint8_t> (size_t)>& make)
    {
        const size_t n = (size_t) (rate * seconds);
        Arrivals a (n);
        ArrivalListener listener (a);
        manager.addDeviceInputListener (device.getUniqueId(), input, &listener);
        waitForDeviceThread (manager);

        const double elapsed = sendAtRate (port, rate, n, a, make);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        waitForDeviceThread (manager);

        // The listener and its Arrivals live on this stack frame, so the listener is detached on
        // the thread that calls it, and the wait comes before the results are read.
        juce::WaitableEvent removed;
        manager.callOnDeviceThread ([&] { device.removeListenerFromAllInputs (&listener); removed.signal(); });
        removed.wait (5000);
        return summarise (a, n, elapsed);
    }
}

int main (int argc, char** argv)
{
    if (argc > 1)
        seconds = std::max (1.0, std::atof (argv[1]));

    juce::ScopedJuceInitialiser_GUI juce;
    vorlet::Network::setLoopbackOnlyForTesting (1);

    auto* manager = DeviceManager::getInstance();
    juce::ValueTree project ("VORLET");
    project.appendChild (juce::ValueTree (DeviceManagerIds::DEVICEMANGER), nullptr);
    manager->loadDeviceList (project);
    // The fixed seed repeats the same training data in every run, as long as the train calls keep
    // their order.
    juce::Random random (7);

    std::printf ("bench_MocapStreams: %.0f s per run, classifiers trained (3 postures x 20 examples)\n", seconds);

    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", "IMUMocapDevice", nullptr);
        auto imu = std::make_shared<IMUMocap> (node, 0);
        manager->addCreatedDevice (imu);
        train (imu->postureClassifier, IMUMocapStream::numFeatures, random);

        auto makeImu = [] (size_t i) { auto s = imuDatagram (i); return std::vector<uint8_t> (s.begin(), s.end()); };
        // The device run and the floor run are arguments of one call: they never overlap, but C++
        // leaves open which goes first.
        for (double rate : { 50.0, 500.0 })
            print ("IMU", rate, deviceRun (*manager, *imu, imu->getBoundPort(), "HandsDistance", rate, makeImu),
                   floorRun (rate, makeImu));
        manager->destroyDevice (imu->getUniqueId());
    }

    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("DeviceType", "XsensSuitDevice", nullptr);
        auto suit = std::make_shared<XsensController> (node, 0, 9);
        manager->addCreatedDevice (suit);
        train (suit->lowerBodyClassifier, XsensPose::numLowerBodyFeatures, random);
        train (suit->upperBodyClassifier, XsensPose::numUpperBodyFeatures, random);
        // Has to come before getListeningPort() is read for the runs below.
        suit->startListening (0);

        for (double rate : { 200.0, 2000.0 })
            print ("Suit", rate, deviceRun (*manager, *suit, suit->getListeningPort(), "HandsDistance", rate, suitDatagram),
                   floorRun (rate, suitDatagram));
        manager->destroyDevice (suit->getUniqueId());
    }

    // Deleted while the JUCE initialiser above is still in scope.
    DeviceManager::deleteInstance();
    return 0;
}
