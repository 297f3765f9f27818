/*
 * Turns a device's feature vectors into posture labels with a libsvm classifier and retrains that
 * classifier in the background from taught examples. The data thread stores features and
 * classifies them, while edits and trainings work on the examples and swap a finished model in
 * under the same mutex. A background training gets its own copy of the examples, builds the model
 * and the training-data text on a detached thread, then posts itself to the message thread, which
 * installs the model, tells the owner and fires the callbacks. Stopping a training just marks the
 * run as stopped and cuts its link to the classifier, so a late result is discarded. A change
 * counter decides whether a finished model may mark the stored examples as used.
 */
#include "gloves/posture/PostureClassifier.h"

#include "devices/BlockText.h"

#include <libsvm/svm.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <cmath>
#include <cstring>

namespace
{
    constexpr const char* trainingDataVersion = "2.0.3";

    // The largest training-data block read from a text: far above any real training
    // set (a glove example is 36 bytes), far below what would hurt to allocate.
    constexpr size_t maxTrainingDataBytes = 64 * 1024 * 1024;

    // Handed to libsvm as its print function, so that progress text is swallowed.
    void quiet (const char*) {}

    void appendInt (juce::MemoryOutputStream& out, int v)      { out.writeInt (v); }        // little-endian
    void appendFloat (juce::MemoryOutputStream& out, float v)  { out.writeFloat (v); }

    juce::int32 readInt (const juce::uint8* p) noexcept
    {
        return (juce::int32) juce::ByteOrder::littleEndianInt (p);
    }

    // The bits go through memcpy because the fields in the block need not be aligned for a float,
    // and a pointer cast would break the aliasing rules.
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
    return serialiseTrainingData (examples, numFeatures);
}

// Each record has the same length, 4 * numFeatures + 4 bytes, because missing features are written
// as 0 and surplus ones are left out. The reader relies on this to find the next example without a
// length per record.
juce::MemoryBlock PatternClassifier::serialiseTrainingData (const std::vector<TrainingExample>& examples, int numFeatures)
{
    juce::MemoryOutputStream out;
    // The length excludes the terminating NUL; the reader needs the number to find the fields
    // behind the text.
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

// Walks the block by offsets. With the 5-byte version text the example count is at byte 9, the
// feature count at 13 and the first example at 17; two examples of 8 features then need 17 + 2 *
// 36 = 89 bytes. The version text and the stored feature count are stepped over. Bytes beyond the
// last example are ignored.
bool PatternClassifier::readTrainingData (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const juce::uint8*> (block.getData());
    const auto size = (juce::int64) block.getSize();

    // The first length field must be present before it can be read; this also keeps an empty block
    // from being dereferenced.
    if (size < 4)
        return false;

    // Held in 64 bits, so that adding the header's 12 bytes to a length near the 32-bit limit
    // cannot overflow. The 12 bytes are the three integer fields around the version text.
    const juce::int64 versionBytes = readInt (data);
    if (versionBytes < 0 || 12 + versionBytes > size)
        return false;

    const juce::int64 count = readInt (data + 4 + versionBytes);
    const juce::int64 exampleBytes = 4 * (juce::int64) numFeatures + 4;

    // Every length is checked against the bytes present before anything is allocated.
    if (count < 0 || 12 + versionBytes + count * exampleBytes > size)
        return false;

    // Filled apart from the store, so a bad feature halfway through leaves the old examples
    // untouched.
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
namespace
{
    // For C_SVC with an RBF kernel the values that count are gamma, C, cache_size, eps and
    // shrinking; degree, coef0, nu and p belong to other kernels or SVM types. The weight pointers
    // stay null, so the struct owns no heap memory and may be copied freely.
    svm_parameter defaultParameters()
    {
        // libsvm writes its progress to standard output unless told otherwise.
        static const bool silenced = [] { svm_set_print_string_function (quiet); return true; }();
        juce::ignoreUnused (silenced);

        svm_parameter parameter;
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
        return parameter;
    }
}

class SVMPatternClassifier::Model
{
public:
    Model (svm_model* m, std::vector<svm_node> n) : model (m), nodes (std::move (n)) {}

    ~Model()
    {
        // A model fresh from svm_train does not own its support vectors, so this call leaves the
        // node arrays alone. They are released afterwards as a member, once nothing points into
        // them.
        if (model != nullptr)
            svm_free_and_destroy_model (&model);
    }

    int classify (const svm_node* probe) const   { return (int) svm_predict (model, probe); }

private:
    svm_model* model;
    std::vector<svm_node> nodes;   // the problem's node arrays, which the model points into

    JUCE_DECLARE_NON_COPYABLE (Model)
};

struct SVMPatternClassifier::Libsvm
{
    Libsvm() : parameter (defaultParameters()) {}
    ~Libsvm()   { svm_destroy_param (&parameter); }

    svm_parameter parameter;
    std::unique_ptr<Model> model;
    std::vector<svm_node> probe;   // one classification's nodes
};

SVMPatternClassifier::SVMPatternClassifier (int n)
    : PatternClassifier (n), svm (std::make_unique<Libsvm>())
{
    // One node more than there are features, for the terminator. A call with the store's own
    // feature count therefore never allocates.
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

// Lays the examples out in libsvm's sparse format: one row of index and value nodes per example,
// closed by a node with index -1. All rows share one buffer; with 8 features the stride is 9, so
// the third example starts at node 18. The first example sets the width; shorter ones are padded
// with 0 and longer ones cut.
std::unique_ptr<SVMPatternClassifier::Model> SVMPatternClassifier::buildModel (const std::vector<TrainingExample>& examples)
{
    if (examples.empty())
        return {};

    const size_t width = examples.front().features.size();
    const size_t stride = width + 1;

    // Sized once and not grown afterwards, because rows and later the model hold raw pointers into
    // it.
    std::vector<svm_node> nodes (examples.size() * stride);
    std::vector<svm_node*> rows (examples.size());
    std::vector<double> labels (examples.size());

    for (size_t i = 0; i < examples.size(); ++i)
    {
        auto& e = examples[i];
        auto* row = nodes.data() + i * stride;

        // Indices count from 0 and rise, as they do in classify(). The two must agree, or the
        // kernel would compare different features with each other.
        for (size_t k = 0; k < width; ++k)
            row[k] = { (int) k, k < e.features.size() ? (double) e.features[k] : 0.0 };

        row[width] = { -1, 0.0 };
        rows[i] = row;
        labels[i] = (double) e.label;
    }

    // The labels and the row table are needed just during training; of the problem's arrays the
    // model keeps pointing only at the nodes.
    svm_problem problem;
    problem.l = (int) examples.size();
    problem.y = labels.data();
    problem.x = rows.data();

    auto parameter = defaultParameters();
    auto* model = svm_train (&problem, &parameter);
    return std::make_unique<Model> (model, std::move (nodes));   // the buffer moves, the model's pointers stay valid
}

// After the swap the parameter holds the previous model, so returning it passes ownership to the
// caller.
std::unique_ptr<SVMPatternClassifier::Model> SVMPatternClassifier::exchangeModel (std::unique_ptr<Model> model)
{
    std::swap (model, svm->model);
    return model;
}

void SVMPatternClassifier::train()
{
    svm->model.reset();
    svm->model = buildModel (examples);
}

void SVMPatternClassifier::freeModel()
{
    svm->model.reset();
}

// Uses the shared probe buffer, so calls must not overlap; PostureClassifier makes them under its
// mutex.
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

    // Ends the row for svm_predict. The buffer may be longer than this call needs, so the
    // terminator goes right behind the last feature and not at the buffer's end.
    probe[(size_t) n] = { -1, 0.0 };
    return svm->model->classify (probe.data());
}

//==============================================================================
namespace
{
    // These three are shared by all classifiers in the process, hence a lock apart from the
    // classifiers' own.
    std::mutex holdLock;
    std::function<void()> trainingHold;   // under holdLock
    std::atomic<int> trainingThreads { 0 };
}

/** Shared by the classifier and the training's thread. The thread reads only the
    examples and writes only the result; `stopped` and `classifier` are under `lock`. */
struct PostureClassifier::TrainingRun
{
    std::vector<TrainingExample> examples;
    int numFeatures = 0;
    std::uint64_t changeCount = 0;
    std::function<void()> hold;

    std::mutex lock;
    bool stopped = false;
    PostureClassifier* classifier = nullptr;

    // Written by the thread before it posts the run to the message thread.
    std::unique_ptr<SVMPatternClassifier::Model> model;
    juce::String text;

    bool isStopped()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return stopped;
    }

    // Takes the shared pointer by value, which keeps the run alive on this thread after the
    // classifier has let go of it or is gone.
    static void train (std::shared_ptr<TrainingRun> run)
    {
        // Counted from before the thread starts (startTraining) to its last step here.
        struct Counted
        {
            // Runs on each way out of train(), the early returns included, and so balances the
            // increment made before the thread was started.
            ~Counted() { --trainingThreads; }
        } counted;

        juce::Thread::setCurrentThreadName ("Posture trainer");   // at most 15 characters: the kernel's limit

        if (run->hold)
            run->hold();

        if (run->isStopped())
            return;

        // The costly step, done without a lock. If the run was stopped meanwhile, the local model
        // is freed here on the training thread.
        auto model = SVMPatternClassifier::buildModel (run->examples);
        if (run->isStopped())
            return;

        auto text = BlockText::encode (PatternClassifier::serialiseTrainingData (run->examples, run->numFeatures));

        // Posted under the lock: whoever stops the run either comes first, and nothing
        // is posted, or after, and the message finds the run stopped.
        const std::lock_guard<std::mutex> sl (run->lock);
        if (run->stopped)
            return;

        run->model = std::move (model);
        run->text = std::move (text);
        juce::MessageManager::callAsync ([run]
        {
            // The pointer is taken under the lock but used after its release, because
            // finishTraining() locks the same non-recursive mutex. It stays valid in between: the
            // classifier is destroyed on the message thread, which is busy with this callback.
            PostureClassifier* c = nullptr;
            {
                const std::lock_guard<std::mutex> l (run->lock);
                if (! run->stopped)
                    c = run->classifier;
            }

            if (c != nullptr && c->run == run)
                c->finishTraining (run);
        });
    }
};

void PostureClassifier::setTrainingHold (std::function<void()> hold)
{
    const std::lock_guard<std::mutex> sl (holdLock);
    // Affects trainings started from now on; a run already started keeps the copy it took.
    trainingHold = std::move (hold);
}

int PostureClassifier::getNumTrainingThreads() noexcept
{
    return trainingThreads.load();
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

PostureClassifier::~PostureClassifier()
{
    // Cuts the run's pointer to this object before the members go, so a result already posted
    // finds no classifier to call. No callback fires from here.
    stopRun (false);
}

// The index check comes before the read, so values may hold fewer than numFeatures entries.
// Relaxed order is enough for classification, as the same thread stores the features and
// classifies them.
void PostureClassifier::setCurrentFeatures (const float* values, int count) noexcept
{
    for (int i = 0; i < numFeatures; ++i)
        currentFeatures[(size_t) i].store (i < count ? values[i] : 0.0f, std::memory_order_relaxed);
}

int PostureClassifier::classifyCurrentFeatures()
{
    int answer = -1;
    {
        // The lock is held only for moments; the frame is skipped instead of
        // stalling the data thread.
        std::unique_lock<std::mutex> sl (lock, std::try_to_lock);
        // Returns before the vote is recorded, so a skipped frame neither adds to the history nor
        // pushes out an older answer.
        if (! sl.owns_lock())
            return -2;

        for (int i = 0; i < numFeatures; ++i)
            frame[(size_t) i] = currentFeatures[(size_t) i].load (std::memory_order_relaxed);

        answer = patternClassifier->classify (frame.data(), numFeatures);
    }

    // A ring of the last voteLength answers. An answer of -1 takes a place too, but wins no votes
    // because the count below starts at label 0.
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

    // With two votes the share is 0, 0.5 or 1, so the 0.8 limit asks for both. Starting from no
    // posture, the answers 3, 3, 5, 5 return -2, 3, -1 and 5: the first 3 stands alone, the second
    // confirms it, the first 5 breaks the agreement and the second confirms the new posture.
    const float share = (float) bestCount / (float) voteLength;
    const int result = share < 0.8f ? -1 : best;

    if (result == currentPosture.load())
        return -2;

    currentPosture = result;
    return result;
}

// Appends without raising examplesChanged: the older examples keep their positions, so a training
// in progress can still mark the ones it used. The new example counts as untrained until a model
// built with it is installed.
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
        // Positions no longer match the copy a running training holds, so its install() must not
        // mark examples by index.
        ++examplesChanged;
    }

    fire (onExamplesCleared);
}

void PostureClassifier::removeLastExample()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (! patternClassifier->examples.empty())
            patternClassifier->examples.pop_back();
        ++examplesChanged;
    }

    fire (onExampleRemoved);

    // With no example left the model stays: a trained classifier keeps working.
    if (getNumExamples() != 0)
        dropModel();
}

// Leaves the model in place and fires no callback. The counter is raised because removal shifts
// the positions of the examples behind.
void PostureClassifier::removeExamplesOfPosture (int label)
{
    const std::lock_guard<std::mutex> sl (lock);
    auto& examples = patternClassifier->examples;
    examples.erase (std::remove_if (examples.begin(), examples.end(),
                                    [label] (const TrainingExample& e) { return e.label == label; }),
                    examples.end());
    ++examplesChanged;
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

// Stops a training first, or its result would later bring a model back. The old model is swapped
// out under the lock and freed when this method ends, so the data thread does not lose frames to
// the clean-up. onModelDropped fires even if there was no model.
void PostureClassifier::dropModel()
{
    stopRun (true);

    std::unique_ptr<SVMPatternClassifier::Model> old;
    {
        const std::lock_guard<std::mutex> sl (lock);
        old = patternClassifier->exchangeModel (nullptr);
    }

    isTrained = false;
    fire (onModelDropped);
}

void PostureClassifier::install (std::unique_ptr<SVMPatternClassifier::Model> model, size_t count, std::uint64_t changeCount)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        model = patternClassifier->exchangeModel (std::move (model));

        auto& examples = patternClassifier->examples;
        // The trained examples are still the first ones in the store if there were only additions.
        // If 5 were copied and 2 added during the training, the first 5 are marked and the 2 stay
        // untrained. After a removal, clearing or reload the counter differs and none is marked.
        if (changeCount == examplesChanged)
            for (size_t i = 0; i < count && i < examples.size(); ++i)
                examples[i].usedInModel = true;
    }

    // The model replaced goes here, outside the lock.
    isTrained = true;
}

// Unlike startTraining(), this drops the model first, so classification answers -1 until the new
// one is installed. The build works on a copy and leaves the mutex free.
void PostureClassifier::retrain()
{
    dropModel();

    std::vector<TrainingExample> examples;
    std::uint64_t changeCount = 0;
    {
        const std::lock_guard<std::mutex> sl (lock);
        examples = patternClassifier->examples;
        changeCount = examplesChanged;
    }

    if (examples.empty())
        return;

    install (SVMPatternClassifier::buildModel (examples), examples.size(), changeCount);

    const auto text = BlockText::encode (PatternClassifier::serialiseTrainingData (examples, numFeatures));

    // The owner gets the text before onTrained fires, so a listener that looks at the owner's
    // stored data finds the new set.
    if (owner != nullptr)
        owner->postureTrainingDataChanged (*this, text);

    fire (onTrained);
}

void PostureClassifier::startTraining()
{
    // Stopped silently: if a new run follows, one onTrainingChanged at the end covers both. The
    // paths that start none fire it themselves when a training was ended.
    const bool wasTraining = stopRun (false);

    auto next = std::make_shared<TrainingRun>();
    {
        const std::lock_guard<std::mutex> sl (lock);
        next->examples = patternClassifier->examples;
        // Read under the same lock as the copy, so the number describes exactly these examples
        // when install() compares it later.
        next->changeCount = examplesChanged;
    }

    if (next->examples.empty())
    {
        if (wasTraining)
            fire (onTrainingChanged);

        dropModel();
        return;
    }

    next->numFeatures = numFeatures;
    next->classifier = this;
    {
        const std::lock_guard<std::mutex> sl (holdLock);
        next->hold = trainingHold;
    }

    // Raised before the thread exists, so getNumTrainingThreads() cannot miss one that is just
    // starting. If the thread cannot be created, the handler takes it back.
    ++trainingThreads;

    try
    {
        std::thread (TrainingRun::train, next).detach();
    }
    catch (const std::system_error&)
    {
        --trainingThreads;

        // No thread to be had: the model in place stays, as if the training were stopped.
        if (wasTraining)
            fire (onTrainingChanged);
        return;
    }

    // Set after the launch, yet in time: the thread's result arrives as a message, which the
    // message thread cannot handle before this method has returned.
    run = std::move (next);
    training = true;
    fire (onTrainingChanged);
}

void PostureClassifier::stopTraining()
{
    stopRun (true);
}

// Returns whether a training was in progress. The run is taken out of the member before the
// callback, so a listener that calls back in finds none and may start another.
bool PostureClassifier::stopRun (bool tell)
{
    auto stopped = std::move (run);
    run.reset();

    if (stopped == nullptr)
        return false;

    {
        const std::lock_guard<std::mutex> sl (stopped->lock);
        // Under the run's lock, which the thread also holds while it checks the flag and posts its
        // result.
        stopped->stopped = true;
        stopped->classifier = nullptr;
    }

    training = false;
    if (tell)
        fire (onTrainingChanged);

    return true;
}

void PostureClassifier::finishTraining (const std::shared_ptr<TrainingRun>& finished)
{
    {
        const std::lock_guard<std::mutex> sl (finished->lock);
        finished->stopped = true;   // done: later stops have nothing to end
        finished->classifier = nullptr;
    }
    // The caller's shared pointer keeps the finished run alive. Clearing the member and the
    // training flag before the owner and the listeners are called lets them start a new training
    // that is not undone here.
    run.reset();

    install (std::move (finished->model), finished->examples.size(), finished->changeCount);
    training = false;

    if (owner != nullptr)
        owner->postureTrainingDataChanged (*this, finished->text);

    fire (onTrained);
    fire (onTrainingChanged);
}

juce::String PostureClassifier::getTrainingDataText() const
{
    juce::MemoryBlock block;
    {
        const std::lock_guard<std::mutex> sl (lock);
        block = patternClassifier->serialiseTrainingData();
    }
    // Encoded after the lock is released, to keep the time the data thread might skip frames
    // short.
    return BlockText::encode (block);
}

void PostureClassifier::loadTrainingData (const juce::String& text)
{
    if (text.isEmpty())
        return;

    juce::MemoryBlock block;
    // The size limit bounds what a stored text can make the decoder allocate.
    bool read = BlockText::decode (text, block, maxTrainingDataBytes);

    if (read)
    {
        const std::lock_guard<std::mutex> sl (lock);
        read = patternClassifier->readTrainingData (block);
        // The whole set was replaced, so an older training still running must not mark the new
        // examples as used.
        if (read)
            ++examplesChanged;
    }

    // A valid block with no examples also ends without a model, because startTraining() drops it
    // when there is nothing to train on.
    if (read)
        startTraining();
    else
        dropModel();
}
