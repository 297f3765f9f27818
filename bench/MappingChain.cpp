// One device input through the whole mapping chain on the real device-manager thread:
// device input -> input combination -> mapping input -> "invert" signal processor ->
// mapping output -> output device.
//
// Prints:
//  1. values per second reaching the output device at saturation (a producer thread
//     setting the input as fast as it can; records the device's queue cannot take are
//     dropped there);
//  2. latency from Device::setInputValue to OutputDevice::sendValueToOutput at fixed
//     rates (p50, p99, max).
//
// Usage: bench_MappingChain [seconds per phase, default 3]

#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/OutputDevice.h"
#include "devices/OutputDeviceFactory.h"
#include "model/InvertProcessor.h"
#include "model/MappingInput.h"
#include "model/MappingOutput.h"
#include "model/ProcessorFactory.h"
#include "model/SignalProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    juce::int64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
    }

    // The device registers its input under this name, the input combination refers to it, and the
    // producers set it, so all three must use the same identifier.
    const juce::Identifier benchInput { "in0" };
    // Serves both as the key the factory registers in main and as the type of the child tree in
    // Chain; the two must match for a BenchOutput to be made.
    const juce::Identifier benchOutputType { "BENCHOUTPUT" };

    // A device with a single input and no hardware behind it; the producer threads feed it through
    // setInputValue.
    class BenchDevice : public Device
    {
    public:
        explicit BenchDevice (juce::ValueTree tree) : Device ("BenchDevice", "Bench")
        {
            addInput (benchInput, "Input", InputKind::movement, -1);
            setValueTree (tree);
        }

        juce::String getIconName() override { return {}; }
        DeviceComponent* createDeviceComponent() override { return nullptr; }
        void outputValueReceived (juce::Identifier&, juce::var, float) override {}
        void deviceCreated() override {}
        void refreshFromTree() override {}
    };

    /** Counts values; with push times set, the value is a sequence number whose push time
        gives the latency. Device-manager thread only, apart from the atomic count. */
    class BenchOutput : public OutputDevice
    {
    public:
        BenchOutput() : PropertyOwner (benchOutputType), OutputDevice (benchOutputType) {}

        void sendValueToOutput (float value) override
        {
            // Relaxed order is enough, as the count guards no other data.
            received.fetch_add (1, std::memory_order_relaxed);

            if (pushTimes != nullptr)
            {
                // The float holds the sequence number exactly up to 2^24. The check below keeps a
                // value beyond the table from reading past its end.
                const auto seq = (size_t) value;
                // The acquire load pairs with the producer's release store of the push time.
                if (seq < pushTimes->size())
                    latenciesNs.push_back (nowNs() - (*pushTimes)[seq].load (std::memory_order_acquire));
            }
        }

        void refreshFromTree() override { bindMuteAndSolo (valueTree); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

        std::atomic<juce::int64> received { 0 };
        // Not owned. It stays null in the saturation run, which only counts; latency() points it
        // at its own table before its producer starts.
        std::vector<std::atomic<juce::int64>>* pushTimes = nullptr;
        // A plain vector that grows on the device thread, so other threads may read it only once
        // settle() has returned and no more values are being sent.
        std::vector<juce::int64> latenciesNs;
    };

    /** Waits until two jobs in a row have run: everything queued before is through. */
    void settle()
    {
        for (int i = 0; i < 2; ++i)
        {
            std::atomic<bool> done { false };
            // The call returns false when the job was not accepted, so it is tried again until it
            // is. The job refers to the local flag, which is sound because the loop below can't
            // end before the job has set it.
            while (! DeviceManager::getInstance()->callOnDeviceThread ([&] { done = true; }))
                std::this_thread::yield();
            // Dispatches messages while waiting instead of blocking, so settle() must be called on
            // the message thread.
            while (! done)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    // Builds and wires the whole chain for one measurement. Constructor and destructor both call
    // settle(), so a Chain must be made and destroyed on the message thread.
    struct Chain
    {
        Chain()
        {
            auto* dm = DeviceManager::getInstance();
            device = std::make_shared<BenchDevice> (juce::ValueTree (DeviceIds::DEVICE));
            dm->addCreatedDevice (device);

            // The mapping input maps 0 .. 2^24 onto itself, so a sequence number survives.
            juce::ValueTree inputTree ("MAPPINGINPUT");
            // 2^24 is the last point up to which a float holds every whole number. At 100000
            // values/s, sequence numbers stay within it for about 167 s per phase.
            inputTree.setProperty ("InputMax", 16777216.0, nullptr);
            inputTree.setProperty ("OutputMax", 16777216.0, nullptr);
            juce::ValueTree combination ("INPUTCOMBINATION");
            // A ValueTree is a handle to shared data, so the device input added to combination
            // afterwards also shows up in inputTree.
            inputTree.appendChild (combination, nullptr);
            InputCombination::addDeviceInput (combination, device->getUniqueId(), benchInput.toString(), InputKind::movement);

            scene->active = true;
            input = std::make_shared<MappingInput> (inputTree, scene);

            juce::ValueTree processorTree ("SIGNALPROCESSOR");
            processorTree.setProperty ("ProcessorId", "invert", nullptr);
            invert = std::make_unique<SignalProcessor> (processorTree);

            juce::ValueTree outputTree ("MAPPINGOUTPUT");
            outputTree.appendChild (juce::ValueTree (benchOutputType), nullptr);
            output = std::make_shared<MappingOutput> (outputTree);
            // The cast gives null unless the factory built a BenchOutput, which is why main
            // registers that kind before the first Chain.
            sink = std::dynamic_pointer_cast<BenchOutput> (output->getOutputDevice (0));

            input->getSendPort (0)->addReceivePort (invert->getReceivePort (0));
            invert->getSendPort (0)->addReceivePort (output->getReceivePort (0));
            settle();   // the combination subscribes on the device thread
        }

        // Queued values drain first, then the mapping input is prepared for removal and that work
        // gets time to finish while the device still exists. Only then is the device destroyed;
        // the members follow in reverse order of declaration.
        ~Chain()
        {
            settle();
            input->prepareForRemoval();
            settle();
            DeviceManager::getInstance()->destroyDevice (device->getUniqueId());
        }

        std::shared_ptr<SceneActivity> scene = std::make_shared<SceneActivity>();
        std::shared_ptr<BenchDevice> device;
        std::shared_ptr<MappingInput> input;
        std::unique_ptr<SignalProcessor> invert;
        std::shared_ptr<MappingOutput> output;
        std::shared_ptr<BenchOutput> sink;
    };

    void saturation (double seconds)
    {
        Chain chain;
        std::atomic<bool> stop { false };
        // Not atomic: the producer writes it once before it ends, and it is read only after
        // join().
        juce::int64 offered = 0;

        const auto start = Clock::now();
        std::thread producer ([&]
        {
            // Counts every call for the offered total, while the value sent wraps after 999999 and
            // so stays in the range a float holds exactly.
            juce::int64 seq = 0;
            while (! stop.load (std::memory_order_relaxed))
            {
                // Consecutive values differ, so the mapping input sends every one.
                chain.device->setInputValue (benchInput, (float) (seq % 1000000));
                ++seq;
            }
            offered = seq;
        });

        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        stop = true;
        producer.join();
        // Taken before settle(), so it leaves out the values still queued when the producer
        // stopped.
        const auto atStop = chain.sink->received.load();
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        settle();

        // After settle() the queue has drained, so what is still missing was dropped: 10 million
        // offered and 8 million delivered print 20.0%. The elapsed time was taken before the
        // drain, so the second rate includes values that arrived after it.
        const auto delivered = chain.sink->received.load();
        std::printf ("  offered %6.2f M/s, through the chain %6.2f M/s (%.2f M/s while producing), "
                     "dropped at the device queue %.1f%%\n",
                     (double) offered / elapsed * 1e-6, (double) delivered / elapsed * 1e-6,
                     (double) atStop / elapsed * 1e-6,
                     100.0 * (double) (offered - delivered) / (double) juce::jmax<juce::int64> (1, offered));
    }

    void latency (int rate, double seconds)
    {
        Chain chain;
        const auto count = (size_t) (seconds * rate);
        // Sequence numbers start at 1, hence one slot more than count.
        std::vector<std::atomic<juce::int64>> pushTimes (count + 1);
        // Room for all values up front, so that push_back doesn't reallocate on the device thread
        // and add to the latencies.
        chain.sink->latenciesNs.reserve (count);
        chain.sink->pushTimes = &pushTimes;
        settle();

        std::thread producer ([&]
        {
            // Whole nanoseconds: 12000 values/s gives 83333, the fraction being cut off.
            const auto period = std::chrono::nanoseconds (1000000000 / rate);
            auto due = Clock::now();
            for (size_t seq = 1; seq <= count; ++seq)   // 0 is the mapping input's last value
            {
                std::this_thread::sleep_until (due);
                // The due time moves on by one period however late the thread woke. After a delay,
                // sleep_until returns at once until the producer has caught up, which keeps the
                // average rate.
                due += period;
                // Stored before the value is set, so the output finds the stamp in place, and the
                // cost of setInputValue is part of the latency.
                pushTimes[seq].store (nowNs(), std::memory_order_release);
                chain.device->setInputValue (benchInput, (float) seq);
            }
        });
        producer.join();
        settle();

        auto all = chain.sink->latenciesNs;
        std::sort (all.begin(), all.end());
        // Truncates to the lower rank and turns nanoseconds into microseconds: with 3000 values,
        // p99 is index 2969.
        auto pct = [&] (double p) { return all.empty() ? 0.0 : (double) all[(size_t) (p * (double) (all.size() - 1))] * 1e-3; };

        std::printf ("  %6d values/s: %zu of %zu arrived; p50 %6.1f us, p99 %6.1f us, max %7.1f us\n",
                     rate, all.size(), count, pct (0.5), pct (0.99), all.empty() ? 0.0 : (double) all.back() * 1e-3);
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jmax (0.5, std::atof (argv[1])) : 3.0;

    juce::ScopedJuceInitialiser_GUI juce;   // this thread is the message thread
    // Both registrations must come before the first Chain, which asks for the "invert" processor
    // and the bench output by name.
    ProcessorFactory::getInstance()->registerCoreProcessor<InvertProcessor>();
    OutputDeviceFactory::registerKind<BenchOutput> (benchOutputType);

    std::printf ("Mapping chain: device input -> mapping input -> invert -> mapping output -> output device\n"
                 "(%u hardware threads, wake on input %s)\n",
                 std::thread::hardware_concurrency(), DeviceManager::wakesOnInput() ? "on" : "off");

    std::printf ("1. Saturation\n");
    saturation (seconds);

    std::printf ("2. Latency from setInputValue to sendValueToOutput\n");
    for (int rate : { 1000, 12000, 100000 })
        latency (rate, seconds);

    // Comes after the last run because the Chain destructor still uses the device manager.
    DeviceManager::deleteInstance();
    ProcessorFactory::deleteInstance();
    return 0;
}
