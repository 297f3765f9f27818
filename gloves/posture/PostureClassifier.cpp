#include "gloves/posture/PostureClassifier.h"

#include "devices/BlockText.h"

#include <libsvm/svm.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr const char* trainingDataVersion = "2.0.3";

    // The largest training-data block read from a text: far above any real training
    // set (a glove example is 36 bytes), far below what would hurt to allocate.
    constexpr size_t maxTrainingDataBytes = 64 * 1024 * 1024;

    void quiet (const char*) {}

    void appendInt (juce::MemoryOutputStream& out, int v)      { out.writeInt (v); }        // little-endian
    void appendFloat (juce::MemoryOutputStream& out, float v)  { out.writeFloat (v); }

    juce::int32 readInt (const juce::uint8* p) noexcept
    {
        return (juce::int32) juce::ByteOrder::littleEndianInt (p);
    }

    float readFloat (const juce::uint8* p) noexcept
    {
        const auto bits = juce::ByteOrder::littleEndianInt (p);
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }
}

//==============================================================================
PatternClassifier::PatternClassifier (int n)
    : numFeatures (juce::jmax (0, n))
{
}

juce::MemoryBlock PatternClassifier::serialiseTrainingData() const
{
    juce::MemoryOutputStream out;
    const int versionBytes = (int) std::strlen (trainingDataVersion);

    appendInt (out, versionBytes);
    out.write (trainingDataVersion, (size_t) versionBytes);
    appendInt (out, (int) examples.size());
    appendInt (out, numFeatures);

    for (auto& e : examples)
    {
        for (int i = 0; i < numFeatures; ++i)
            appendFloat (out, i < (int) e.features.size() ? e.features[(size_t) i] : 0.0f);
        appendInt (out, e.label);
    }

    return out.getMemoryBlock();
}

bool PatternClassifier::readTrainingData (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const juce::uint8*> (block.getData());
    const auto size = (juce::int64) block.getSize();

    if (size < 4)
        return false;

    const juce::int64 versionBytes = readInt (data);
    if (versionBytes < 0 || 12 + versionBytes > size)
        return false;

    const juce::int64 count = readInt (data + 4 + versionBytes);
    const juce::int64 exampleBytes = 4 * (juce::int64) numFeatures + 4;

    // Every length is checked against the bytes present before anything is allocated.
    if (count < 0 || 12 + versionBytes + count * exampleBytes > size)
        return false;

    std::vector<TrainingExample> read ((size_t) count);
    const auto* p = data + 12 + versionBytes;

    for (auto& e : read)
    {
        e.features.resize ((size_t) numFeatures);
        for (auto& f : e.features)
        {
            f = readFloat (p);
            p += 4;
            if (! std::isfinite (f))
                return false;
        }
        e.label = readInt (p);
        p += 4;
    }

    examples = std::move (read);
    return true;
}

//==============================================================================
struct SVMPatternClassifier::Libsvm
{
    Libsvm()
    {
        // libsvm writes its progress to standard output unless told otherwise.
        static const bool silenced = [] { svm_set_print_string_function (quiet); return true; }();
        juce::ignoreUnused (silenced);

        std::memset (&parameter, 0, sizeof (parameter));
        parameter.svm_type = C_SVC;
        parameter.kernel_type = RBF;
        parameter.degree = 3;
        parameter.gamma = 7.0;
        parameter.coef0 = 0.0;
        parameter.cache_size = 100;
        parameter.eps = 0.001;
        parameter.C = 100.0;
        parameter.nr_weight = 0;
        parameter.weight_label = nullptr;
        parameter.weight = nullptr;
        parameter.nu = 0.5;
        parameter.p = 0.1;
        parameter.shrinking = 1;
        parameter.probability = 0;
    }

    ~Libsvm()
    {
        freeModel();
        svm_destroy_param (&parameter);
    }

    void freeModel()
    {
        if (model != nullptr)
            svm_free_and_destroy_model (&model);
        model = nullptr;
        nodes.clear();
        nodes.shrink_to_fit();
    }

    svm_parameter parameter;
    svm_model* model = nullptr;
    std::vector<svm_node> nodes;   // the problem's node arrays, which the model points into
    std::vector<svm_node> probe;   // one classification's nodes
};

SVMPatternClassifier::SVMPatternClassifier (int n)
    : PatternClassifier (n), svm (std::make_unique<Libsvm>())
{
    svm->probe.resize ((size_t) numFeatures + 1);
}

SVMPatternClassifier::~SVMPatternClassifier() = default;

void SVMPatternClassifier::setDefaultParameters()
{
    svm->parameter.kernel_type = RBF;
    svm->parameter.C = 100.0;
    svm->parameter.gamma = 7.0;
}

bool SVMPatternClassifier::hasModel() const noexcept
{
    return svm->model != nullptr;
}

void SVMPatternClassifier::train()
{
    svm->freeModel();

    if (examples.empty())
        return;

    const size_t width = examples.front().features.size();
    const size_t stride = width + 1;

    std::vector<svm_node> nodes (examples.size() * stride);
    std::vector<svm_node*> rows (examples.size());
    std::vector<double> labels (examples.size());

    for (size_t i = 0; i < examples.size(); ++i)
    {
        auto& e = examples[i];
        auto* row = nodes.data() + i * stride;

        for (size_t k = 0; k < width; ++k)
            row[k] = { (int) k, k < e.features.size() ? (double) e.features[k] : 0.0 };

        row[width] = { -1, 0.0 };
        rows[i] = row;
        labels[i] = (double) e.label;
    }

    svm_problem problem;
    problem.l = (int) examples.size();
    problem.y = labels.data();
    problem.x = rows.data();

    svm->model = svm_train (&problem, &svm->parameter);
    svm->nodes = std::move (nodes);   // the buffer moves, the model's pointers stay valid
}

void SVMPatternClassifier::freeModel()
{
    svm->freeModel();
}

int SVMPatternClassifier::classify (const float* features, int count)
{
    if (svm->model == nullptr)
        return -1;

    auto& probe = svm->probe;
    const int n = juce::jmax (0, count);

    if ((size_t) n + 1 > probe.size())
        probe.resize ((size_t) n + 1);

    for (int k = 0; k < n; ++k)
        probe[(size_t) k] = { k, (double) features[k] };

    probe[(size_t) n] = { -1, 0.0 };
    return (int) svm_predict (svm->model, probe.data());
}

//==============================================================================
PostureClassifier::PostureClassifier (int n, PostureClassifierOwner* o)
    : numFeatures (juce::jmax (0, n)),
      currentFeatures (new std::atomic<float>[(size_t) juce::jmax (1, n)]),
      frame ((size_t) juce::jmax (0, n), 0.0f),
      owner (o)
{
    for (int i = 0; i < numFeatures; ++i)
        currentFeatures[(size_t) i].store (0.0f);

    const std::lock_guard<std::mutex> sl (lock);
    patternClassifier = std::make_unique<SVMPatternClassifier> (numFeatures);
}

PostureClassifier::~PostureClassifier() = default;

void PostureClassifier::setCurrentFeatures (const float* values, int count) noexcept
{
    for (int i = 0; i < numFeatures; ++i)
        currentFeatures[(size_t) i].store (i < count ? values[i] : 0.0f, std::memory_order_relaxed);
}

int PostureClassifier::classifyCurrentFeatures()
{
    int answer = -1;
    {
        // A retrain holds the lock while svm_train runs; the frame is skipped
        // instead of stalling the data thread.
        std::unique_lock<std::mutex> sl (lock, std::try_to_lock);
        if (! sl.owns_lock())
            return -2;

        for (int i = 0; i < numFeatures; ++i)
            frame[(size_t) i] = currentFeatures[(size_t) i].load (std::memory_order_relaxed);

        answer = patternClassifier->classify (frame.data(), numFeatures);
    }

    voteHistory[(size_t) voteIndex] = answer;
    voteIndex = (voteIndex + 1) % voteLength;

    int best = -1, bestCount = 0;
    for (int label = 0; label < PatternClassifier::classLimit; ++label)
    {
        int c = 0;
        for (auto v : voteHistory)
            if (v == label)
                ++c;

        if (c > bestCount)
        {
            best = label;
            bestCount = c;
        }
    }

    const float share = (float) bestCount / (float) voteLength;
    const int result = share < 0.8f ? -1 : best;

    if (result == currentPosture.load())
        return -2;

    currentPosture = result;
    return result;
}

void PostureClassifier::addExample (int label)
{
    TrainingExample e;
    e.features.resize ((size_t) numFeatures);
    for (int i = 0; i < numFeatures; ++i)
        e.features[(size_t) i] = currentFeatures[(size_t) i].load();
    e.label = label;

    {
        const std::lock_guard<std::mutex> sl (lock);
        patternClassifier->examples.push_back (std::move (e));
    }

    fire (onExampleAdded);
}

void PostureClassifier::clearExamples()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        patternClassifier->examples.clear();
    }

    fire (onExamplesCleared);
}

void PostureClassifier::removeLastExample()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (! patternClassifier->examples.empty())
            patternClassifier->examples.pop_back();
    }

    fire (onExampleRemoved);

    // With no example left the model stays: a trained classifier keeps working.
    if (getNumExamples() != 0)
        dropModel();
}

void PostureClassifier::removeExamplesOfPosture (int label)
{
    const std::lock_guard<std::mutex> sl (lock);
    auto& examples = patternClassifier->examples;
    examples.erase (std::remove_if (examples.begin(), examples.end(),
                                    [label] (const TrainingExample& e) { return e.label == label; }),
                    examples.end());
}

int PostureClassifier::getNumExamples (int label) const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) std::count_if (patternClassifier->examples.begin(), patternClassifier->examples.end(),
                                [label] (const TrainingExample& e) { return e.label == label; });
}

int PostureClassifier::getNumExamples() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) patternClassifier->examples.size();
}

int PostureClassifier::getNumUntrainedExamples() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) std::count_if (patternClassifier->examples.begin(), patternClassifier->examples.end(),
                                [] (const TrainingExample& e) { return ! e.usedInModel; });
}

std::vector<TrainingExample> PostureClassifier::getExamples() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return patternClassifier->examples;
}

void PostureClassifier::dropModel()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        patternClassifier->freeModel();
    }

    isTrained = false;
    fire (onModelDropped);
}

void PostureClassifier::retrain()
{
    const int count = getNumExamples();
    dropModel();

    if (count == 0)
        return;

    {
        const std::lock_guard<std::mutex> sl (lock);
        patternClassifier->train();
        for (auto& e : patternClassifier->examples)
            e.usedInModel = true;
    }

    isTrained = true;

    const auto text = getTrainingDataText();

    if (owner != nullptr)
        owner->postureTrainingDataChanged (*this, text);

    fire (onTrained);
}

juce::String PostureClassifier::getTrainingDataText() const
{
    juce::MemoryBlock block;
    {
        const std::lock_guard<std::mutex> sl (lock);
        block = patternClassifier->serialiseTrainingData();
    }
    return BlockText::encode (block);
}

void PostureClassifier::loadTrainingData (const juce::String& text)
{
    if (text.isEmpty())
        return;

    dropModel();

    juce::MemoryBlock block;
    if (! BlockText::decode (text, block, maxTrainingDataBytes))
        return;

    bool read = false;
    {
        const std::lock_guard<std::mutex> sl (lock);
        read = patternClassifier->readTrainingData (block);
    }

    if (read)
        retrain();
}
