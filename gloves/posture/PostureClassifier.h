#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PostureClassifier;

/** A device that recognises postures: it owns one PostureClassifier per recognised body
    part and keeps the training data and the posture names in its device tree. */
class PostureClassifierOwner
{
public:
    virtual ~PostureClassifierOwner() = default;

    /** The device's tree. */
    virtual juce::ValueTree getDeviceState() = 0;

    /** A training produced new training data (message thread, or the thread that called
        retrain()): the owner stores the text as its "PostureTrainingSet". */
    virtual void postureTrainingDataChanged (PostureClassifier& classifier, const juce::String& text) = 0;

    /** The name property of posture `index` + 1 ("PostureName1" for 0), as a value. */
    virtual juce::Value getPostureNameValue (PostureClassifier& classifier, int index) = 0;
};

//==============================================================================
/** One labelled feature vector. */
struct TrainingExample
{
    std::vector<float> features;
    int label = 0;
    bool usedInModel = false;   // the current model was trained with it
};

/** The store of examples and a model trained from them. Not thread-safe: the
    PostureClassifier that owns it guards it with its mutex. */
class PatternClassifier
{
public:
    explicit PatternClassifier (int numFeatures);
    virtual ~PatternClassifier() = default;

    virtual void setDefaultParameters() = 0;

    /** Builds a new model from every example. */
    virtual void train() = 0;
    virtual void freeModel() = 0;

    /** The model's label for `count` features; -1 without a model. */
    virtual int classify (const float* features, int count) = 0;
    int classify (const juce::Array<float>& features)   { return classify (features.begin(), features.size()); }

    /** The training-data block: version text, example count, feature count, then per
        example its features and its label (little-endian 32-bit fields). */
    juce::MemoryBlock serialiseTrainingData() const;

    /** The training-data block of `examples`, each written with `numFeatures` features.
        Reads nothing but its arguments: any thread. */
    static juce::MemoryBlock serialiseTrainingData (const std::vector<TrainingExample>& examples, int numFeatures);

    /** Replaces the examples from a training-data block, each read with this store's
        feature count, all unused by a model. Returns false and keeps the examples when
        the block's length fields do not fit its size or a feature is not finite. */
    bool readTrainingData (const juce::MemoryBlock& block);

    static constexpr int classLimit = 12;   // labels 0..11
    const int numFeatures;
    std::vector<TrainingExample> examples;
};

/** libsvm C-SVC with an RBF kernel (gamma 7, C 100). The model points into the node
    arrays of the problem it was trained on, so those arrays are kept with the model
    and released together with it. */
class SVMPatternClassifier final : public PatternClassifier
{
public:
    explicit SVMPatternClassifier (int numFeatures);
    ~SVMPatternClassifier() override;

    /** A trained libsvm model with the node arrays it points into. Whoever holds it owns
        it; it touches nothing outside itself. */
    class Model;

    void setDefaultParameters() override;
    void train() override;
    void freeModel() override;
    int classify (const float* features, int count) override;
    using PatternClassifier::classify;

    bool hasModel() const noexcept;

    /** Builds a model from `examples` with the default parameters (nullptr when there
        are none) on the calling thread, for as long as svm_train takes: minutes for
        tens of thousands of examples, and it cannot be interrupted. Reads nothing but
        its argument: any thread. */
    static std::unique_ptr<Model> buildModel (const std::vector<TrainingExample>& examples);

    /** Puts `model` in place (nullptr: none) and hands back the one it replaces, for the
        caller to free outside its lock. */
    std::unique_ptr<Model> exchangeModel (std::unique_ptr<Model> model);

private:
    struct Libsvm;   // parameters, the model, nodes of one classification
    std::unique_ptr<Libsvm> svm;

    JUCE_DECLARE_NON_COPYABLE (SVMPatternClassifier)
};

//==============================================================================
/** Recognises taught postures from a device's feature vector.

    Owned by its device, which destroys it on the message thread. The owner's data
    thread calls setCurrentFeatures() and classifyCurrentFeatures() for every frame; the
    message thread does everything else (adding and removing examples, trainings,
    loadTrainingData()). The mutex guards the examples and the model and is only held
    for moments: a new model is built apart and swapped in. Classification never waits
    for it: a frame that meets it held answers -2, "nothing changed". Callbacks and the
    owner call run on the thread of the change (the message thread; retrain()'s caller)
    after the mutex is released, and may call back in.

    Training. svm_train takes minutes for tens of thousands of examples and cannot be
    interrupted, so startTraining() (and loadTrainingData()) train on a thread of the
    training's own, detached, that holds nothing but its own copy of the examples and
    the model it builds: the model in place keeps recognising meanwhile, and the new one
    replaces it on the message thread. A training is stopped by the next one, by
    dropModel(), stopTraining() and the classifier's destruction: nobody waits for it;
    its thread finds itself stopped once svm_train returns, frees what it built and
    ends. At the program's end such a thread is ended with the process: it touches no
    object of the program, so nothing it uses goes away under it.
*/
class PostureClassifier
{
public:
    PostureClassifier (int numFeatures, PostureClassifierOwner* owner);
    ~PostureClassifier();

    /** Fired after a training that built a model. */
    std::function<void()> onTrained;
    /** Fired whenever the model is dropped. */
    std::function<void()> onModelDropped;
    std::function<void()> onExamplesCleared;
    std::function<void()> onExampleRemoved;
    std::function<void()> onExampleAdded;

    /** Feature i := values[i] (0 beyond the given values; extra values ignored).
        Lock-free. */
    void setCurrentFeatures (const float* values, int count) noexcept;
    void setCurrentFeatures (const juce::Array<float>& values) noexcept { setCurrentFeatures (values.begin(), values.size()); }

    /** A label 0..11 when a new posture is recognised, -1 when the posture is lost, -2
        when nothing changed. The last two answers of the model vote: a posture needs
        both. Allocation-free; data thread. */
    int classifyCurrentFeatures();

    void addExample (int label);
    void clearExamples();
    void removeLastExample();
    void removeExamplesOfPosture (int label);
    int getNumExamples (int label) const;
    int getNumExamples() const;
    int getNumUntrainedExamples() const;
    std::vector<TrainingExample> getExamples() const;

    void dropModel();

    /** Rebuilds the model from every example on the calling thread, for as long as
        svm_train takes, and hands the training data to the owner. A training in
        progress is stopped. The message thread starts a training instead. */
    void retrain();

    /** Message thread: rebuilds the model from a copy of every example on a training
        thread and returns at once. The model in place stays until the new one replaces
        it; then the owner is handed the training data and onTrained fires. A training
        in progress is stopped first. Without examples, the model is dropped at once. */
    void startTraining();

    /** Message thread: stops a training in progress (the model in place stays). */
    void stopTraining();

    /** True from startTraining() until its model is in place or it is stopped. Any thread. */
    bool isTraining() const noexcept                        { return training.load(); }

    /** Fired on the message thread when a training starts and when it ends, whether its
        model was put in place or it was stopped (but not by the classifier's end). */
    std::function<void()> onTrainingChanged;

    /** Replaces the examples from a training-data text and starts a training. An empty
        text changes nothing; a text that is not a valid block stops any training, drops
        the model and keeps the examples. */
    void loadTrainingData (const juce::String& text);

    /** The training data as text (what retrain() hands to the owner). */
    juce::String getTrainingDataText() const;

    /** Tests: each training thread calls `hold` (when set) before it trains, so a test
        can keep trainings in progress for as long as it needs. Any thread. */
    static void setTrainingHold (std::function<void()> hold);

    /** The training threads still alive in the process, stopped ones included. */
    static int getNumTrainingThreads() noexcept;

    int getNumFeatures() const noexcept                     { return numFeatures; }
    PostureClassifierOwner* getOwner() const noexcept       { return owner; }

    std::atomic<bool> isTrained { false };
    std::atomic<int> currentPosture { -1 };

    static constexpr int voteLength = 2;

private:
    struct TrainingRun;   // one training: its copy of the examples, the model it built

    static void fire (const std::function<void()>& callback)   { if (callback) callback(); }

    /** Puts the model built from the first `count` examples in place (message thread or
        the retraining thread); they are marked used when the examples were not changed
        otherwise than by additions since `changeCount`. */
    void install (std::unique_ptr<SVMPatternClassifier::Model> model, size_t count, std::uint64_t changeCount);
    void finishTraining (const std::shared_ptr<TrainingRun>& run);
    bool stopRun (bool tell);

    mutable std::mutex lock;
    const int numFeatures;
    std::unique_ptr<std::atomic<float>[]> currentFeatures;
    std::vector<float> frame;   // the copy classified, data thread only
    std::unique_ptr<SVMPatternClassifier> patternClassifier;
    std::uint64_t examplesChanged = 0;   // counts changes other than additions; under the lock
    std::shared_ptr<TrainingRun> run;     // the training in progress; message thread
    std::atomic<bool> training { false };
    std::array<int, voteLength> voteHistory { -1, -1 };
    int voteIndex = 0;
    PostureClassifierOwner* owner;

    JUCE_DECLARE_NON_COPYABLE (PostureClassifier)
};
