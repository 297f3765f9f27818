#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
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

    /** A retrain produced new training data (message thread): the owner stores the
        text as its "PostureTrainingSet". */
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

    void setDefaultParameters() override;
    void train() override;
    void freeModel() override;
    int classify (const float* features, int count) override;
    using PatternClassifier::classify;

    bool hasModel() const noexcept;

private:
    struct Libsvm;   // parameters, model with its node arrays, nodes of one classification
    std::unique_ptr<Libsvm> svm;

    JUCE_DECLARE_NON_COPYABLE (SVMPatternClassifier)
};

//==============================================================================
/** Recognises taught postures from a device's feature vector.

    The owner's data thread calls setCurrentFeatures() and classifyCurrentFeatures()
    for every frame; the message thread does everything else (adding and removing
    examples, retrain(), loadTrainingData()). The mutex guards the examples and the
    model; classification never waits for it: while a retrain holds it (svm_train may
    take a long time), a frame answers -2, "nothing changed". Callbacks and the owner
    call run on the calling thread after the mutex is released, and may call back in.
*/
class PostureClassifier
{
public:
    PostureClassifier (int numFeatures, PostureClassifierOwner* owner);
    ~PostureClassifier();

    /** Fired after a retrain that built a model. */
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

    /** Rebuilds the model from every example and hands the training data to the owner. */
    void retrain();

    /** Replaces the examples from a training-data text and retrains. An empty text
        changes nothing; a text that is not a valid block drops the model and keeps the
        examples. */
    void loadTrainingData (const juce::String& text);

    /** The training data as text (what retrain() hands to the owner). */
    juce::String getTrainingDataText() const;

    int getNumFeatures() const noexcept                     { return numFeatures; }
    PostureClassifierOwner* getOwner() const noexcept       { return owner; }

    std::atomic<bool> isTrained { false };
    std::atomic<int> currentPosture { -1 };

    static constexpr int voteLength = 2;

private:
    static void fire (const std::function<void()>& callback)   { if (callback) callback(); }

    mutable std::mutex lock;
    const int numFeatures;
    std::unique_ptr<std::atomic<float>[]> currentFeatures;
    std::vector<float> frame;   // the copy classified, data thread only
    std::unique_ptr<PatternClassifier> patternClassifier;
    std::array<int, voteLength> voteHistory { -1, -1 };
    int voteIndex = 0;
    PostureClassifierOwner* owner;

    JUCE_DECLARE_NON_COPYABLE (PostureClassifier)
};
