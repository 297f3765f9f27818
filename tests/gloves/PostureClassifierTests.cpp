#include "devices/BlockText.h"
#include "gloves/posture/PostureClassifier.h"
#include "gloves/PostureTrainingGate.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace vorlet::test;

namespace
{
    /** Records what a classifier hands its owner. */
    struct RecordingOwner : PostureClassifierOwner
    {
        juce::ValueTree getDeviceState() override                          { return tree; }
        void postureTrainingDataChanged (PostureClassifier&, const juce::String& text) override { texts.add (text); }
        juce::Value getPostureNameValue (PostureClassifier&, int index) override
        {
            return tree.getPropertyAsValue ("PostureName" + juce::String (index + 1), nullptr);
        }

        juce::ValueTree tree { "DEVICE" };
        juce::StringArray texts;
    };

    /** A callback log of one classifier. */
    struct CallbackLog
    {
        explicit CallbackLog (PostureClassifier& c)
        {
            c.onTrained = [this] { calls.add ("trained"); };
            c.onModelDropped = [this] { calls.add ("dropped"); };
            c.onExamplesCleared = [this] { calls.add ("cleared"); };
            c.onExampleRemoved = [this] { calls.add ("removed"); };
            c.onExampleAdded = [this] { calls.add ("added"); };
            c.onTrainingChanged = [this, &c] { calls.add (c.isTraining() ? "training" : "idle"); };
        }

        juce::String take()   { auto s = calls.joinIntoString (","); calls.clear(); return s; }
        juce::StringArray calls;
    };

    std::vector<float> point (std::initializer_list<float> v) { return v; }

    void addExample (PostureClassifier& c, const std::vector<float>& features, int label)
    {
        c.setCurrentFeatures (features.data(), (int) features.size());
        c.addExample (label);
    }

    int classify (PostureClassifier& c, const std::vector<float>& features)
    {
        c.setCurrentFeatures (features.data(), (int) features.size());
        return c.classifyCurrentFeatures();
    }

    /** A block as the classifier writes it, with every field chosen by the test. */
    juce::MemoryBlock makeBlock (int versionBytes, const char* version, int count, int features,
                                 const std::vector<float>& values, const std::vector<int>& labels)
    {
        juce::MemoryOutputStream out;
        out.writeInt (versionBytes);
        out.write (version, std::strlen (version));
        out.writeInt (count);
        out.writeInt (features);
        const size_t perExample = labels.empty() ? 0 : values.size() / labels.size();
        for (size_t e = 0; e < labels.size(); ++e)
        {
            for (size_t f = 0; f < perExample; ++f)
                out.writeFloat (values[e * perExample + f]);
            out.writeInt (labels[e]);
        }
        return out.getMemoryBlock();
    }

    /** Nine well-apart clusters of eight features with a little noise. */
    struct Clusters
    {
        explicit Clusters (int numClasses, int numFeatures = 8, juce::int64 seed = 7)
            : random (seed), features (numFeatures)
        {
            for (int c = 0; c < numClasses; ++c)
            {
                std::vector<float> centre;
                for (int f = 0; f < numFeatures; ++f)
                    centre.push_back (random.nextFloat());
                centres.push_back (centre);
            }
        }

        std::vector<float> sample (int label, float noise = 0.03f)
        {
            auto v = centres[(size_t) label];
            for (auto& x : v)
                x += (random.nextFloat() * 2.0f - 1.0f) * noise;
            return v;
        }

        juce::Random random;
        int features;
        std::vector<std::vector<float>> centres;
    };
}

//==============================================================================
TEST (PostureClassifierTest, TwoAgreeingAnswersMakeAPostureAndOneDifferentAnswerLosesIt)
{
    PostureClassifier c (2, nullptr);
    const auto a = point ({ 0.1f, 0.1f }), b = point ({ 0.9f, 0.9f });

    // Untrained: the model answers -1, which is what the vote already holds.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (classify (c, a), -2);

    addExample (c, a, 3);
    addExample (c, b, 5);
    c.retrain();
    ASSERT_TRUE (c.isTrained.load());

    // The last two answers vote; a posture needs both.
    struct Step { char frame; int expected; };
    const Step steps[] = {
        { 'a', -2 },   // {3, -1}: half the votes are not enough
        { 'a', 3 },    // {3, 3}
        { 'a', -2 },   // still 3
        { 'b', -1 },   // {3, 5}: one differing answer loses the posture
        { 'b', 5 },    // {5, 5}
        { 'a', -1 },   // {5, 3}
        { 'a', 3 },    // {3, 3}
        { 'b', -1 },   // {3, 5}
        { 'a', -2 },   // {3, 5} again: still none
    };

    for (size_t i = 0; i < std::size (steps); ++i)
        EXPECT_EQ (classify (c, steps[i].frame == 'a' ? a : b), steps[i].expected) << "step " << i;

    EXPECT_EQ (c.currentPosture.load(), -1);
}

TEST (PostureClassifierTest, CallbacksFireInTheirOrder)
{
    RecordingOwner owner;
    PostureClassifier c (2, &owner);
    CallbackLog log (c);

    const auto a = point ({ 0.1f, 0.2f }), b = point ({ 0.8f, 0.7f });

    // Steps that start a training run the message loop until it ends.
    struct Step { std::function<void()> op; const char* callbacks; bool trained; int examples; };
    const Step steps[] = {
        { [&] { c.retrain(); },              "dropped",               false, 0 },   // nothing to train
        { [&] { c.startTraining(); },        "dropped",               false, 0 },
        { [&] { c.removeLastExample(); },    "removed",               false, 0 },
        { [&] { addExample (c, a, 0); },     "added",                 false, 1 },
        { [&] { c.retrain(); },              "dropped,trained",       true,  1 },
        { [&] { c.removeLastExample(); },    "removed",               true,  0 },   // the only example: model kept
        { [&] { addExample (c, a, 0); },     "added",                 true,  1 },
        { [&] { addExample (c, b, 1); },     "added",                 true,  2 },
        { [&] { c.removeLastExample(); },    "removed,dropped",       false, 1 },
        { [&] { c.startTraining(); },        "training,trained,idle", true,  1 },
        { [&] { c.clearExamples(); },        "cleared",               true,  0 },   // the model stays
        { [&] { c.loadTrainingData (""); },  "",                      true,  0 },
        { [&] { c.loadTrainingData ("x"); }, "dropped",               false, 0 },   // does not decode
        { [&] { c.loadTrainingData (owner.texts[0]); }, "training,trained,idle", true, 1 },
        { [&] { c.dropModel(); },            "dropped",               false, 1 },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        steps[i].op();
        ASSERT_TRUE (pumpUntil ([&] { return ! c.isTraining(); })) << "step " << i;
        EXPECT_EQ (log.take(), steps[i].callbacks) << "step " << i;
        EXPECT_EQ (c.isTrained.load(), steps[i].trained) << "step " << i;
        EXPECT_EQ (c.getNumExamples(), steps[i].examples) << "step " << i;
    }

    // Examples added after a training are untrained until the next one (dropping the
    // model leaves the marks).
    addExample (c, b, 1);
    EXPECT_EQ (c.getNumUntrainedExamples(), 1);
    c.retrain();
    EXPECT_EQ (c.getNumUntrainedExamples(), 0);
    addExample (c, a, 0);
    EXPECT_EQ (c.getNumUntrainedExamples(), 1);
    EXPECT_EQ (c.getNumExamples (0), 2);
    c.removeExamplesOfPosture (0);
    EXPECT_EQ (c.getNumExamples (0), 0);
    EXPECT_EQ (c.getNumExamples (1), 1);
}

TEST (PostureClassifierTest, FeaturesBeyondTheGivenValuesAreZeroAndExtraValuesIgnored)
{
    PostureClassifier c (3, nullptr);
    const float two[] = { 1.0f, 2.0f };
    c.setCurrentFeatures (two, 2);
    c.addExample (4);
    const float four[] = { 5.0f, 6.0f, 7.0f, 8.0f };
    c.setCurrentFeatures (four, 4);
    c.addExample (2);

    auto examples = c.getExamples();
    ASSERT_EQ (examples.size(), 2u);
    EXPECT_EQ (examples[0].features, (std::vector<float> { 1.0f, 2.0f, 0.0f }));
    EXPECT_EQ (examples[0].label, 4);
    EXPECT_FALSE (examples[0].usedInModel);
    EXPECT_EQ (examples[1].features, (std::vector<float> { 5.0f, 6.0f, 7.0f }));
}

//==============================================================================
namespace
{
    /** The posture a classifier settles on for a held frame (the vote takes two), -1 for none. */
    int recognised (PostureClassifier& c, const std::vector<float>& features)
    {
        classify (c, features);
        classify (c, features);
        return c.currentPosture.load();
    }

    juce::String twoExamples (int labelOfLow, int labelOfHigh)
    {
        return BlockText::encode (makeBlock (5, "2.0.3", 2, 2, { 0.1f, 0.1f, 0.9f, 0.9f }, { labelOfLow, labelOfHigh }));
    }
}

// A training runs on a thread of its own (held at the gate here, as svm_train holds it
// for minutes with tens of thousands of examples): the model in place keeps recognising
// meanwhile, and the new model replaces it once it is done, on the message thread.
TEST (PostureClassifierTest, TheModelInPlaceRecognisesUntilTheTrainingsModelReplacesIt)
{
    PostureTrainingGate gate;
    RecordingOwner owner;
    PostureClassifier c (2, &owner);
    CallbackLog log (c);
    const auto low = point ({ 0.1f, 0.1f }), high = point ({ 0.9f, 0.9f });

    addExample (c, low, 3);
    addExample (c, high, 5);
    c.retrain();   // on this thread: the gate holds training threads only
    ASSERT_EQ (recognised (c, low), 3);
    log.take();

    const auto loaded = twoExamples (7, 1);
    c.loadTrainingData (loaded);
    ASSERT_TRUE (gate.waitUntilHeld (1));
    EXPECT_TRUE (c.isTraining());
    EXPECT_EQ (log.take(), "training");
    EXPECT_TRUE (c.isTrained.load());
    EXPECT_EQ (recognised (c, low), 3);
    EXPECT_EQ (recognised (c, high), 5);
    EXPECT_EQ (c.getNumUntrainedExamples(), 2) << "the loaded examples wait for their model";
    EXPECT_EQ (owner.texts.size(), 1);

    // An example added meanwhile is not in the training: it stays untrained.
    addExample (c, high, 1);
    gate.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! c.isTraining(); }));
    EXPECT_EQ (log.take(), "added,trained,idle");
    EXPECT_EQ (recognised (c, low), 7);
    EXPECT_EQ (recognised (c, high), 1);
    EXPECT_EQ (c.getNumUntrainedExamples(), 1);
    ASSERT_EQ (owner.texts.size(), 2);
    EXPECT_EQ (owner.texts[1], loaded);
}

// The next load, a training on the calling thread, dropping the model, stopTraining() and
// the classifier's end each stop a training in progress at once, without waiting for its
// thread (held at the gate, as in svm_train); what the stopped training builds never
// arrives.
TEST (PostureClassifierTest, ALoadADropOrTheClassifiersEndStopsATrainingWithoutWaitingForIt)
{
    const auto low = point ({ 0.1f, 0.1f });
    const auto first = twoExamples (7, 1), second = twoExamples (2, 4);

    struct Case
    {
        const char* name;
        std::function<void (std::unique_ptr<PostureClassifier>&)> stop;
        int recognisedAfter;          // for the low frame; -1 no model
        bool trainingAfterStop;       // the stop started a training of its own
        juce::StringArray textsAfter;
    };
    const Case cases[] = {
        { "a second load",      [&] (auto& c) { c->loadTrainingData (second); }, 2,  true,  { "initial", second } },
        { "a retrain",          [&] (auto& c) { c->retrain(); },                 7,  false, { "initial", first } },
        { "dropping the model", [&] (auto& c) { c->dropModel(); },               -1, false, { "initial" } },
        { "stopTraining",       [&] (auto& c) { c->stopTraining(); },            3,  false, { "initial" } },
        { "the classifier's end", [&] (auto& c) { c.reset(); },                  0,  false, { "initial" } },
    };

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        RecordingOwner owner;
        auto c = std::make_unique<PostureClassifier> (2, &owner);
        addExample (*c, low, 3);
        addExample (*c, point ({ 0.9f, 0.9f }), 5);
        c->retrain();
        owner.texts.set (0, "initial");

        {
            PostureTrainingGate gate;
            c->loadTrainingData (first);
            ASSERT_TRUE (gate.waitUntilHeld (1));

            k.stop (c);
            // Back here while the stopped training's thread is still held.
            EXPECT_EQ (c != nullptr && c->isTraining(), k.trainingAfterStop);
            gate.release();
        }   // every training thread has ended, and posted what it was going to post

        ASSERT_TRUE (deliverPostedMessages());
        EXPECT_EQ (owner.texts.joinIntoString ("|"), k.textsAfter.joinIntoString ("|"));

        if (c != nullptr)
        {
            EXPECT_FALSE (c->isTraining());
            EXPECT_EQ (recognised (*c, low), k.recognisedAfter);
        }
    }
}

//==============================================================================
// The block of ten glove examples: 12 + 5 + 10 * 36 bytes, and its text as an
// independent encoder of JUCE's alphabet writes it.
TEST (PostureClassifierTest, TrainingDataBlockAndTextRoundTrip)
{
    RecordingOwner owner;
    PostureClassifier c (8, &owner);
    Clusters clusters (3);

    for (int i = 0; i < 10; ++i)
        addExample (c, clusters.sample (i % 3), i % 3);

    c.retrain();
    ASSERT_EQ (owner.texts.size(), 1);
    const auto text = owner.texts[0];
    EXPECT_TRUE (text.startsWith ("377.")) << text;

    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (text));
    ASSERT_EQ (block.getSize(), 377u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 5u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes + 4, 5), "2.0.3");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 9), 10u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 13), 8u);

    // python3 encodes the same bytes with the alphabet, low bits first.
    TempFolder folder;
    auto raw = folder / "block.bin";
    ASSERT_TRUE (raw.replaceWithData (block.getData(), block.getSize()));
    const std::string script =
        "import sys\n"
        "a='.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "n=int.from_bytes(d,'little')\n"
        "k=(len(d)*8+5)//6\n"
        "sys.stdout.write(str(len(d))+'.'+''.join(a[(n>>(6*i))&63] for i in range(k)))\n";
    const auto encoded = ChildProcess::run ({ "python3", "-c", script, raw.getFullPathName().toStdString() });
    EXPECT_EQ (juce::String (encoded), text);

    // Loading gives back the same examples, all used, and a byte-identical block.
    const auto before = c.getExamples();
    PostureClassifier other (8, &owner);
    other.loadTrainingData (text);
    ASSERT_TRUE (pumpUntil ([&] { return owner.texts.size() == 2; }));
    EXPECT_EQ (owner.texts[1], text);
    const auto after = other.getExamples();
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_EQ (after[i].features, before[i].features) << i;
        EXPECT_EQ (after[i].label, before[i].label) << i;
        EXPECT_TRUE (after[i].usedInModel) << i;
    }
}

TEST (PostureClassifierTest, ABlockIsReadWithTheClassifiersOwnFeatureCount)
{
    RecordingOwner owner;
    PostureClassifier c (2, &owner);

    // F says 5, yet each example holds the classifier's 2 features and a label.
    auto block = makeBlock (5, "9.9.9", 2, 5, { 1.0f, 2.0f, 3.0f, 4.0f }, { 1, 7 });
    c.loadTrainingData (BlockText::encode (block));

    auto examples = c.getExamples();
    ASSERT_EQ (examples.size(), 2u);
    EXPECT_EQ (examples[0].features, (std::vector<float> { 1.0f, 2.0f }));
    EXPECT_EQ (examples[1].features, (std::vector<float> { 3.0f, 4.0f }));
    EXPECT_EQ (examples[1].label, 7);
    EXPECT_TRUE (pumpUntil ([&] { return c.isTrained.load(); }));

    // Written back with this classifier's version text and feature count.
    juce::MemoryBlock written;
    ASSERT_TRUE (written.fromBase64Encoding (owner.texts.strings.getLast()));
    EXPECT_EQ (written, makeBlock (5, "2.0.3", 2, 2, { 1.0f, 2.0f, 3.0f, 4.0f }, { 1, 7 }));
}

// Hostile or damaged training data is refused before anything is allocated for it: the
// model is dropped (as for any text that does not decode) and the examples stay.
TEST (PostureClassifierTest, HostileTrainingDataIsRefusedAndTheExamplesStay)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { const char* name; juce::String text; };
    const std::vector<float> two { 0.5f, 0.5f };
    const Case cases[] = {
        { "huge example count", BlockText::encode (makeBlock (5, "2.0.3", 0x7fffffff, 2, two, { 1 })) },
        { "negative example count", BlockText::encode (makeBlock (5, "2.0.3", -1, 2, two, { 1 })) },
        { "negative text length", BlockText::encode (makeBlock (-5, "2.0.3", 1, 2, two, { 1 })) },
        { "text length beyond the block", BlockText::encode (makeBlock (0x7ffffff0, "2.0.3", 1, 2, two, { 1 })) },
        { "one example short", BlockText::encode (makeBlock (5, "2.0.3", 2, 2, two, { 1 })) },
        { "cut inside the header", BlockText::encode (makeBlock (5, "2.0.3", 1, 2, {}, {})).substring (0, 8) },
        { "not a number", BlockText::encode (makeBlock (5, "2.0.3", 1, 2, { nan, 0.0f }, { 1 })) },
        { "infinite", BlockText::encode (makeBlock (5, "2.0.3", 1, 2, { 0.0f, inf }, { 1 })) },
        { "byte count of two gigabytes", "2000000000.AAAA" },
        { "negative byte count", "-5.AAAA" },
        { "byte count beyond 32 bits", "99999999999.AAAA" },
        { "no dot", "AAAA" },
        { "characters outside the alphabet", "3.AA*A" },
        { "fewer characters than bytes", "377.AAAA" },
    };

    for (auto& c : cases)
    {
        RecordingOwner owner;
        PostureClassifier classifier (2, &owner);
        CallbackLog log (classifier);
        addExample (classifier, { 0.25f, 0.75f }, 4);
        classifier.retrain();
        addExample (classifier, { 0.75f, 0.25f }, 6);
        log.take();

        classifier.loadTrainingData (c.text);

        EXPECT_EQ (log.take(), "dropped") << c.name;
        EXPECT_FALSE (classifier.isTrained.load()) << c.name;
        const auto examples = classifier.getExamples();
        ASSERT_EQ (examples.size(), 2u) << c.name;
        EXPECT_EQ (examples[0].label, 4) << c.name;
        EXPECT_TRUE (examples[0].usedInModel) << c.name;
        EXPECT_FALSE (examples[1].usedInModel) << c.name;
        EXPECT_EQ (owner.texts.size(), 1) << c.name;
    }
}

//==============================================================================
// libsvm's own tools, given the same examples (indices from 1; an RBF kernel does not
// see the shift), predict the same labels as the classifier on a grid of probes.
TEST (PostureClassifierTest, SvmTrainAndSvmPredictAgreeWithClassify)
{
    TempFolder folder;

    auto toolPredictions = [&] (const std::vector<std::pair<std::vector<float>, int>>& examples,
                                const std::vector<std::vector<float>>& probes)
    {
        auto line = [] (int label, const std::vector<float>& v)
        {
            juce::String s (label);
            char buf[64];
            for (size_t k = 0; k < v.size(); ++k)
            {
                std::snprintf (buf, sizeof (buf), " %d:%.17g", (int) k + 1, (double) v[k]);
                s << buf;
            }
            return s + "\n";
        };

        juce::String train, test;
        for (auto& e : examples)
            train << line (e.second, e.first);
        for (auto& p : probes)
            test << line (0, p);

        (folder / "train").replaceWithText (train);
        (folder / "test").replaceWithText (test);
        auto path = [&] (const char* name) { return (folder / name).getFullPathName().toStdString(); };

        ChildProcess::run ({ "svm-train", "-q", "-s", "0", "-t", "2", "-g", "7", "-c", "100", "-e", "0.001",
                             "-m", "100", path ("train"), path ("model") });
        ChildProcess::run ({ "svm-predict", "-q", path ("test"), path ("model"), path ("out") });

        juce::StringArray lines;
        lines.addLines ((folder / "out").loadFileAsString());
        lines.removeEmptyStrings();
        std::vector<int> labels;
        for (auto& l : lines)
            labels.push_back (l.getIntValue());
        return labels;
    };

    for (int numClasses : { 9, 1 })
    {
        SCOPED_TRACE (numClasses);
        Clusters clusters (numClasses, 8, 11);
        PostureClassifier c (8, nullptr);
        std::vector<std::pair<std::vector<float>, int>> examples;

        for (int i = 0; i < numClasses * 10; ++i)
        {
            const int label = i % numClasses;
            auto v = clusters.sample (label, 0.1f);
            examples.push_back ({ v, label });
            addExample (c, v, label);
        }
        c.retrain();

        std::vector<std::vector<float>> probes;
        juce::Random random (3);
        for (int i = 0; i < 300; ++i)
        {
            std::vector<float> v;
            for (int k = 0; k < 8; ++k)
                v.push_back (random.nextFloat() * 1.2f - 0.1f);
            probes.push_back (v);
        }
        for (int label = 0; label < numClasses; ++label)
            probes.push_back (clusters.centres[(size_t) label]);

        const auto expected = toolPredictions (examples, probes);
        ASSERT_EQ (expected.size(), probes.size());

        SVMPatternClassifier model (8);
        model.examples.clear();
        for (auto& e : examples)
            model.examples.push_back ({ e.first, e.second, false });
        model.train();

        int differences = 0;
        for (size_t i = 0; i < probes.size(); ++i)
        {
            const int mine = model.classify (probes[i].data(), 8);
            if (mine != expected[i])
                ++differences;
            if (numClasses == 1)
                EXPECT_EQ (mine, 0);
        }
        EXPECT_EQ (differences, 0);

        // The cluster centres are recognised as their own postures.
        for (int label = 0; label < numClasses; ++label)
            EXPECT_EQ (model.classify (clusters.centres[(size_t) label].data(), 8), label);
    }
}

// Retraining frees the old model together with the node arrays it points into, and
// classification then uses the new one (clean under the address sanitizer).
TEST (PostureClassifierTest, RetrainRetrainClassify)
{
    PostureClassifier c (8, nullptr);
    Clusters clusters (4);
    for (int i = 0; i < 40; ++i)
        addExample (c, clusters.sample (i % 4), i % 4);

    c.retrain();
    c.retrain();
    for (int i = 0; i < 4; ++i)
    {
        classify (c, clusters.centres[(size_t) i]);
        classify (c, clusters.centres[(size_t) i]);
        EXPECT_EQ (c.currentPosture.load(), i);
    }

    c.removeExamplesOfPosture (3);
    c.retrain();
    classify (c, clusters.centres[0]);
    EXPECT_EQ (classify (c, clusters.centres[0]), 0);
}
