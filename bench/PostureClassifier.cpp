// Posture classifier and the glove's flex path.
//
// Prints:
//  1. training time for 9 postures x 10, 50 and 200 examples of 8 features, and for
//     6 postures x 50 examples of 14 features;
//  2. latency of one classification (features set, model asked, vote), p50 and p99;
//  3. the data thread during a retrain: how long a frame's classification took at most
//     while svm_train ran on another thread (the model is built apart and swapped in;
//     a frame that meets the lock answers "no change" instead of waiting), next to the
//     training time itself;
//  4. the cost of one flex packet through the glove (classification, calibration,
//     nine flex inputs, posture inputs, packet count).
//
// Usage: bench_PostureClassifier

#include "gloves/Glove.h"
#include "gloves/posture/PostureClassifier.h"
#include "devices/DeviceManager.h"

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

    double msSince (Clock::time_point t)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - t).count();
    }

    // Only fills the example set; the caller must still call retrain(). Each posture gets a random
    // centre with features between 0 and 1, and its examples scatter around that centre by up to
    // 0.05 per feature, so a value can fall slightly outside 0 to 1.
    void train (PostureClassifier& c, int postures, int perPosture, int features, juce::Random& random)
    {
        std::vector<std::vector<float>> centres;
        for (int p = 0; p < postures; ++p)
        {
            std::vector<float> centre;
            for (int f = 0; f < features; ++f)
                centre.push_back (random.nextFloat());
            centres.push_back (centre);
        }

        for (int i = 0; i < postures * perPosture; ++i)
        {
            // Goes round the postures instead of finishing one first: with 9 postures, example 10
            // belongs to posture 1. Each posture still ends up with perPosture examples.
            auto v = centres[(size_t) (i % postures)];
            for (auto& x : v)
                x += (random.nextFloat() - 0.5f) * 0.1f;
            // addExample() is given only the label, so the features have to be set just before it.
            c.setCurrentFeatures (v.data(), (int) v.size());
            c.addExample (i % postures);
        }
    }

    // A glove without hardware: the overrides do nothing or return fixed values, so part 4 times
    // the flex code of the base class and no device traffic.
    class BenchGlove : public Glove
    {
    public:
        // setValueTree() is called in the body, after the base constructor has finished, so
        // virtual calls made from it reach the overrides below.
        explicit BenchGlove (juce::ValueTree tree) : Glove (tree, "BenchGlove", "Bench Glove", 1, {}) { setValueTree (tree); }
        void refreshGloveFromTree() override {}
        void gloveTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
        void connect (bool) override {}
        void disconnect() override {}
        void setForwards() override {}
        int getDefaultVibrationPattern() override { return 14; }
        void triggerVibrationMotor (int) override {}
        GloveInfo& getDeviceVersions (bool) override { return info; }
        void updateLedColour (juce::Colour) override {}
        void rampLedColour (juce::Colour, float) override {}
        void flashLedColour (juce::Colour, float) override {}
        void blinkLedColour (juce::Colour, float) override {}
        GloveInfo info;
    };
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The fixed seed repeats the same number sequence on each run. All parts draw from this one
    // generator in turn, so changing the draws in one part changes the data of the parts after it.
    juce::Random random (42);

    std::printf ("1. Training time\n");
    struct Size { int postures, perPosture, features; };
    for (auto s : { Size { 9, 10, 8 }, Size { 9, 50, 8 }, Size { 9, 200, 8 }, Size { 6, 50, 14 } })
    {
        PostureClassifier c (s.features, nullptr);
        train (c, s.postures, s.perPosture, s.features, random);
        // The clock starts after the examples are added, so only retrain() is timed.
        const auto t = Clock::now();
        c.retrain();
        std::printf ("  %d postures x %3d examples, %2d features: %8.2f ms\n", s.postures, s.perPosture, s.features, msSince (t));
    }

    std::printf ("2. Classification latency (9 x 50 examples, 8 features)\n");
    PostureClassifier c (8, nullptr);
    train (c, 9, 50, 8, random);
    c.retrain();
    std::vector<double> us;
    float v[8];
    for (int i = 0; i < 20000; ++i)
    {
        for (auto& x : v)
            x = random.nextFloat();
        // The random features are drawn before the clock starts, which keeps the generator out of
        // the latency.
        const auto t = Clock::now();
        c.setCurrentFeatures (v, 8);
        c.classifyCurrentFeatures();
        us.push_back (msSince (t) * 1000.0);
    }
    std::sort (us.begin(), us.end());
    // With 20,000 sorted samples, p50 is index 10,000 and p99 is index 19,800.
    std::printf ("  p50 %.2f us, p99 %.2f us, max %.2f us\n", us[us.size() / 2], us[us.size() * 99 / 100], us.back());

    std::printf ("3. Data thread during a retrain (9 x 200 examples)\n");
    {
        PostureClassifier big (8, nullptr);
        train (big, 9, 200, 8, random);
        // Trains once before the data thread starts, so its frames have a model to ask from the
        // beginning.
        big.retrain();

        std::atomic<bool> stop { false };
        std::atomic<int> frames { 0 };
        // A plain double is enough: only the data thread writes it, and it is read after the join.
        double longestMs = 0.0;
        std::thread data ([&]
        {
            float f[8] = {};
            while (! stop)
            {
                const auto t = Clock::now();
                big.setCurrentFeatures (f, 8);
                big.classifyCurrentFeatures();
                longestMs = std::max (longestMs, msSince (t));
                ++frames;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        const auto t = Clock::now();
        // Five retrains in a row give the data thread more chances to meet a model swap, and
        // average the training time.
        for (int i = 0; i < 5; ++i)
            big.retrain();
        const double trainMs = msSince (t) / 5.0;
        stop = true;
        data.join();
        std::printf ("  retrain %.2f ms each (the lock is held only to swap the model); longest frame meanwhile %.3f ms over %d frames\n",
                     trainMs, longestMs, frames.load());
    }

    std::printf ("4. Flex packet through the glove (trained, calibrated by default entries)\n");
    {
        juce::ValueTree node ("DEVICE");
        node.setProperty ("Hand", 0, nullptr);
        auto glove = std::make_shared<BenchGlove> (node);
        // Eight features, to match the eight values of each packet below.
        train (glove->getPostureClassifier(), 9, 50, 8, random);
        glove->getPostureClassifier().retrain();

        juce::Array<float> packet;
        // setUnchecked() does not check its index, so the array needs its eight elements first.
        packet.resize (8);
        const int n = 20000;
        const auto t = Clock::now();
        for (int i = 0; i < n; ++i)
        {
            // These draws fall inside the timed loop, so the figure per packet includes them.
            for (int k = 0; k < 8; ++k)
                packet.setUnchecked (k, random.nextFloat());
            glove->flexSensorValuesReceived (packet);
        }
        std::printf ("  %.2f us per packet (%d packets)\n", msSince (t) * 1000.0 / n, n);
    }

    DeviceManager::deleteInstance();
    return 0;
}
