// The LED garment's road: frames out to the board, board messages in.
//
// Prints:
//  1. frames/s and the period jitter (standard deviation and p99 of |period - nominal|)
//     that a loopback receiver (a fake Tavo board) sees at 20 frames/s ("Solid Colour")
//     and 100 frames/s ("Fade", 800 datagrams/s per garment), with one and with four
//     garments running; beside it the floor: a plain thread that sleeps one period and
//     sends eight datagrams, seen by the same kind of receiver;
//  2. board message to listener latency, p50 and p99, at 100 and 1000 messages/s
//     ("/battery" carrying its sequence number, from sendto() to the board link's
//     listener on its receive thread); beside it the floor: the same datagrams read by
//     a plain thread from a bare socket.
//
// Usage: bench_KelmarFrames [seconds per run, default 4]

#include "devices/DeviceManager.h"
#include "devices/drivers/KelmarDevice.h"
#include "platform/Network.h"
#include "tests/devices/drivers/FakeTavoBoard.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace vorlet::test;
using Clock = std::chrono::steady_clock;

namespace
{
    // The length of a run, shared by the frame, floor and message runs. main() sets it before the
    // first of them.
    double seconds = 4.0;

    struct Periods
    {
        double framesPerSecond = 0, stdDevMs = 0, p99DeviationMs = 0;
    };

    // Works on the gaps between successive frame starts. Fewer than three starts give fewer than
    // two gaps, too few for a spread, and the result stays at zero.
    Periods measure (const std::vector<Clock::time_point>& starts, double nominalMs)
    {
        Periods p;
        if (starts.size() < 3)
            return p;

        std::vector<double> periods, deviations;
        for (size_t i = 1; i < starts.size(); ++i)
        {
            const double ms = std::chrono::duration<double, std::milli> (starts[i] - starts[i - 1]).count();
            periods.push_back (ms);
            deviations.push_back (std::abs (ms - nominalMs));
        }

        const double total = std::chrono::duration<double> (starts.back() - starts.front()).count();
        // Counts gaps, not starts: 81 starts spread over 4 s are 80 gaps, so 20 frames/s.
        p.framesPerSecond = (double) periods.size() / total;
        double mean = 0;
        for (auto v : periods)
            mean += v;
        mean /= (double) periods.size();
        double var = 0;
        for (auto v : periods)
            var += (v - mean) * (v - mean);
        // The spread is taken around the measured mean, while the deviations are taken from the
        // nominal period. A sender that is steady but too slow therefore shows a small deviation
        // here and a large p99.
        p.stdDevMs = std::sqrt (var / (double) periods.size());
        std::sort (deviations.begin(), deviations.end());
        // With 400 gaps this reads element 396 of the sorted list. The min keeps the index inside
        // the list.
        p.p99DeviationMs = deviations[std::min (deviations.size() - 1, (size_t) ((double) deviations.size() * 0.99))];
        return p;
    }

    std::vector<Clock::time_point> frameStarts (const FakeTavoBoard& board, Clock::time_point from)
    {
        std::vector<Clock::time_point> t;
        // A frame is eight datagrams, one per strip, so the first strip's address alone marks
        // where a frame begins. Frames from before the measuring window are dropped.
        for (auto& f : board.frames())
            if (f.address == "/outputs/rgb/1" && f.when >= from)
                t.push_back (f.when);
        return t;
    }

    void framesRun (int garments, int mode, double nominalFps)
    {
        std::vector<std::unique_ptr<FakeTavoBoard>> boards;
        std::vector<std::shared_ptr<KelmarDevice>> devices;

        for (int g = 0; g < garments; ++g)
        {
            // Supplies a port number together with its socket. The fake board is told the number,
            // and the device takes over the socket, so the port does not have to be opened a
            // second time.
            HeldReceivePort receive;
            boards.push_back (std::make_unique<FakeTavoBoard> (receive.port));

            juce::ValueTree node ("DEVICE");
            node.setProperty ("DeviceType", "KelmarDevice", nullptr);
            node.setProperty ("SendPort", boards.back()->port(), nullptr);
            node.setProperty ("ReceivePort", receive.port, nullptr);
            devices.push_back (std::make_shared<KelmarDevice> (node, KelmarDevice::WatchdogIntervals { 600000, 600000 },
                                                               std::move (receive.socket)));
        }

        for (auto& d : devices)
        {
            // Waits by running the message loop, so that work posted to this thread is still done
            // while the device connects.
            while (! d->getBoard().isConnected())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            juce::Identifier id ("KelmarMode");
            d->outputValueReceived (id, juce::var (mode), 0.0f);
        }

        // Half a second for the new mode to settle. Frames from this stretch fall before "from"
        // and are left out.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        const auto from = Clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000));

        for (size_t g = 0; g < boards.size(); ++g)
        {
            const auto p = measure (frameStarts (*boards[g], from), 1000.0 / nominalFps);
            std::printf ("frames  %3.0f/s  %d garment%s  #%zu: %6.1f frames/s  jitter sd %5.2f ms  p99 |dev| %5.2f ms\n",
                         nominalFps, garments, garments == 1 ? " " : "s", g + 1, p.framesPerSecond, p.stdDevMs, p.p99DeviationMs);
        }
        std::fflush (stdout);
        // Devices go before the boards, so that they stop sending while their receivers still
        // exist.
        devices.clear();
        boards.clear();
    }

    void framesFloor (double nominalFps)
    {
        FakeTavoBoard board (9);
        LoopbackPeer sender;
        std::vector<std::vector<uint8_t>> strips;
        // The eight strips are encoded once, before the clock starts, so the floor measures
        // sleeping and sending without the cost of building messages.
        for (int b = 1; b <= 8; ++b)
        {
            OscMessage m (("/outputs/rgb/" + std::to_string (b)).c_str());
            m.arguments.push_back (OscArgument::blob (std::vector<uint8_t> (18, 255)));
            strips.emplace_back ((size_t) m.getSize());
            m.encode (strips.back().data(), strips.back().size());
        }

        const auto from = Clock::now();
        const auto until = from + std::chrono::milliseconds ((int) (seconds * 1000));
        while (Clock::now() < until)
        {
            for (auto& strip : strips)
                sender.send (board.port(), strip);
            // 50 ms at 20 frames/s and 10 ms at 100. The sleep follows the sending, so the time to
            // send and any late wake-up add to the period.
            std::this_thread::sleep_for (std::chrono::milliseconds ((int) (1000.0 / nominalFps)));
        }
        // Gives the last datagrams time to reach the board before its frames are read.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto p = measure (frameStarts (board, from), 1000.0 / nominalFps);
        std::printf ("floor   %3.0f/s  plain thread       : %6.1f frames/s  jitter sd %5.2f ms  p99 |dev| %5.2f ms\n",
                     nominalFps, p.framesPerSecond, p.stdDevMs, p.p99DeviationMs);
        std::fflush (stdout);
    }

    /** Sequence numbers arriving at a board link's listener. */
    struct Arrivals : public Tavo::Listener
    {
        // Both lists are sized up front, so an arrival just fills its slot and no list grows while
        // messages are coming in.
        explicit Arrivals (size_t n) : sent (n), received (n) {}

        void batteryVoltageReceived (const Tavo*, float v) override
        {
            // The voltage is really the message's sequence number, sent as a float, which holds
            // whole numbers exactly up to 16,777,216. A number outside the list is ignored.
            const auto i = (size_t) v;
            if (v >= 0.0f && i < received.size())
                received[i] = Clock::now();
        }

        void analogueInputsReceived (const Tavo*, const float*) override {}
        void digitalInputsReceived (const Tavo*, const bool*) override {}
        void imuReceived (const Tavo*, const float*) override {}
        void serialDataReceived (const Tavo*, int, const juce::MemoryBlock&) override {}
        void connectionStateChanged (const Tavo*, const juce::String&) override {}
        void boardNotFound() override {}

        // Entry i of both lists belongs to message i. A received entry still at its default value
        // means that the message did not arrive.
        std::vector<Clock::time_point> sent, received;
    };

    void printLatency (const char* what, double rate, const Arrivals& a)
    {
        std::vector<double> us;
        // Lost messages are left out of the percentiles and reported as the difference between the
        // two counts.
        for (size_t i = 0; i < a.sent.size(); ++i)
            if (a.received[i] != Clock::time_point())
                us.push_back (std::chrono::duration<double, std::micro> (a.received[i] - a.sent[i]).count());
        std::sort (us.begin(), us.end());
        const double p50 = us.empty() ? 0 : us[us.size() / 2];
        const double p99 = us.empty() ? 0 : us[std::min (us.size() - 1, (size_t) ((double) us.size() * 0.99))];
        std::printf ("%-18s %5.0f/s: p50 %7.1f us  p99 %8.1f us  lost %zu of %zu\n",
                     what, rate, p50, p99, a.sent.size() - us.size(), a.sent.size());
        std::fflush (stdout);
    }

    template <typename Receiver>
    void sendBattery (int port, double rate, Arrivals& a, Receiver&&)
    {
        LoopbackPeer sender;
        // Send times follow a fixed schedule: "next" moves on by 1e9 / rate nanoseconds, 1,000,000
        // at 1000/s, whatever the last send took. A late send is thus caught up and does not shift
        // those after it.
        auto next = Clock::now();
        for (size_t i = 0; i < a.sent.size(); ++i)
        {
            OscMessage m ("/battery");
            m.addFloat32 ((float) i);
            std::vector<uint8_t> bytes ((size_t) m.getSize());
            m.encode (bytes.data(), bytes.size());
            std::this_thread::sleep_until (next);
            // Stamped after the encoding and the sleep, directly before the send, so neither
            // counts as latency.
            a.sent[i] = Clock::now();
            sender.send (port, bytes);
            next += std::chrono::nanoseconds ((long long) (1.0e9 / rate));
        }
    }

    void messagesRun (double rate)
    {
        // At the default 4 s this is 400 messages at 100/s and 4000 at 1000/s.
        const size_t n = (size_t) (rate * seconds);

        {
            HeldReceivePort receive;
            FakeTavoBoard board (receive.port);
            Tavo tavo;
            Arrivals a (n);
            // The listener is in place and the socket handed over before connect, so the link has
            // both when traffic begins.
            tavo.addListener (&a);
            tavo.adoptReceiveSocket (std::move (receive.socket));
            tavo.connect (board.port(), receive.port);
            while (! tavo.isConnected())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            std::atomic<bool> sent { false };
            // Sending has its own thread because this one has to keep the message loop running
            // meanwhile.
            std::thread sender ([&] { sendBattery (receive.port, rate, a, 0); sent = true; });
            while (! sent)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            sender.join();
            // Time for the last messages to arrive. The listener is then removed before the lists
            // are read for printing.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            tavo.removeListener (&a);
            printLatency ("board -> listener", rate, a);
        }

        {
            LoopbackPeer receiver;
            Arrivals a (n);
            std::atomic<bool> stop { false };
            // The reader records into the same kind of table through the same method, so both
            // figures are computed alike. The null link is fine because batteryVoltageReceived
            // does not use that argument.
            std::thread reader ([&]
            {
                while (! stop)
                    if (auto d = receiver.receive (50))
                    {
                        OscMessage m;
                        if (m.decode (d->data(), d->size()) == 0 && ! m.arguments.empty())
                            a.batteryVoltageReceived (nullptr, m.arguments[0].value.f32);
                    }
            });
            sendBattery (receiver.port(), rate, a, 0);
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            // The reader is joined before printing, so the lists are no longer being written when
            // they are read.
            stop = true;
            reader.join();
            printLatency ("floor (bare socket)", rate, a);
        }
    }
}

int main (int argc, char** argv)
{
    if (argc > 1)
        seconds = std::max (1.0, std::atof (argv[1]));

    juce::ScopedJuceInitialiser_GUI juce;
    // Set before the DeviceManager exists, so that it starts out under the loopback setting.
    vorlet::Network::setLoopbackOnlyForTesting (1);
    DeviceManager::getInstance();

    std::printf ("bench_KelmarFrames: %.0f s per run\n", seconds);
    for (int garments : { 1, 4 })
    {
        framesRun (garments, 0, 20.0);
        framesRun (garments, 5, 100.0);
    }
    framesFloor (20.0);
    framesFloor (100.0);

    for (double rate : { 100.0, 1000.0 })
        messagesRun (rate);

    // Deleted while the JUCE initialiser above is still in scope, so the manager goes down before
    // JUCE does.
    DeviceManager::deleteInstance();
    return 0;
}
