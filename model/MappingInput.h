#pragma once

#include "model/EngineValues.h"
#include "model/InputCombination.h"
#include "model/PropertyOwner.h"
#include "model/RangeMapper.h"
#include "model/SafeDeleter.h"
#include "model/SceneNode.h"
#include "model/SignalMonitor.h"

#include <atomic>
#include <memory>

class ValueRamp;

/** Node types and property names of mapping inputs. */
namespace MappingInputIds
{
    inline const juce::Identifier MAPPINGINPUT     { "MAPPINGINPUT" };
    inline const juce::Identifier MAPPINGINPUTLIST { "MAPPINGINPUTLIST" };

    inline const juce::Identifier uniqueId                          { "UniqueId" };
    inline const juce::Identifier labelColour                       { "LabelColour" };
    inline const juce::Identifier inputMin                          { "InputMin" };
    inline const juce::Identifier inputMax                          { "InputMax" };
    inline const juce::Identifier outputMin                         { "OutputMin" };
    inline const juce::Identifier outputMax                         { "OutputMax" };
    inline const juce::Identifier warpFactor                        { "WarpFactor" };
    inline const juce::Identifier outputValue                       { "OutputValue" };
    inline const juce::Identifier altOutputValue                    { "AltOutputValue" };
    inline const juce::Identifier outputVelocitySensitive           { "OutputVelocitySensitive" };
    inline const juce::Identifier altOutputVelocitySensitive        { "AltOutputVelocitySensitive" };
    inline const juce::Identifier toggleMode                        { "ToggleMode" };
    inline const juce::Identifier movementThreshold                 { "MovementThreshold" };
    inline const juce::Identifier movementThresholdEnabled          { "MovementThresholdEnabled" };
    inline const juce::Identifier thresholdOnsetValue               { "ThresholdOnsetValue" };
    inline const juce::Identifier thresholdReleaseValue             { "ThresholdReleaseValue" };
    inline const juce::Identifier shouldSendValueOnThresholdOnset   { "ShouldSendValueOnThresholdOnset" };
    inline const juce::Identifier shouldSendValueOnThresholdRelease { "ShouldSendValueOnThresholdRelease" };
    inline const juce::Identifier inputValueMode                    { "InputValueMode" };
    inline const juce::Identifier shouldSendResetMessages           { "ShouldSendResetMessages" };
    inline const juce::Identifier resetMessageValue                 { "ResetMessageValue" };
    inline const juce::Identifier resetMessageRampTime              { "ResetMessageRampTimeInMilliseconds" };
    inline const juce::Identifier name                              { "Name" };
    inline const juce::Identifier shouldAutoGenerateName            { "ShouldAutoGenerateName" };
    inline const juce::Identifier type                              { "Type" };

    // Notifications from the editors (never stored).
    inline const juce::Identifier sendMessageButtonPressed              { "SendMessageButtonPressed" };
    inline const juce::Identifier sendAltMessageButtonPressed           { "SendAltMessageButtonPressed" };
    inline const juce::Identifier selectedAsCurrentMovementSignalSource { "SelectedAsCurrentMovementSignalSource" };
    inline const juce::Identifier selectedAsCurrentEventSignalSource    { "SelectedAsCurrentEventSignalSource" };

    // Notifications sent on the node for the canvas.
    inline const juce::Identifier inputMessageSent      { "InputMessageSent" };
    inline const juce::Identifier inputMessageEnd       { "InputMessageEnd" };
    inline const juce::Identifier altInputMessageSent   { "AltInputMessageSent" };
    inline const juce::Identifier altInputMessageEnded  { "AltInputMessageEnded" };
}

/** The input side of a mapping: owns an input combination and turns what it reports into
    values on two send ports.

    A movement becomes a stream of mapped values (range, warp, optional change mode,
    optional threshold with onset and release values); an event becomes one value
    (fixed or velocity-scaled) in trigger, toggle or gate mode; the end of a movement can
    send a reset value, at once or as a ramp. Port 1 carries the alternative value of
    toggle and gate modes. A value leaves only while the node's scene may act (the
    active-scene rule on the scene's flag block).

    Threads: construction and tree work on the message thread; the combination's
    callbacks, the send-now jobs, the reset ramp and prepareForRemoval on the
    device-manager thread. Always created with std::make_shared; released through
    SafeDeleter.
*/
class MappingInput : public PropertyOwner,
                     public InputCombination::Listener,
                     public std::enable_shared_from_this<MappingInput>,
                     public SafelyDeleted,
                     public SignalSource,
                     public SceneNode
{
public:
    /** `scene` is the flag block of the owning scene (null: no scene, nothing is sent). */
    MappingInput (const juce::ValueTree& tree, std::shared_ptr<const SceneActivity> scene);
    ~MappingInput() override;

    juce::int64 getUniqueId() const override        { return uniqueId.load(); }

    /** The active-scene rule for this node's scene. */
    bool isSceneActiveForOutput() const;

    std::shared_ptr<InputCombination> getCombination() const noexcept { return combination; }
    std::shared_ptr<const SceneActivity> getSceneActivity() const noexcept { return scene; }

    // InputCombination::Listener (device-manager thread).
    void movementInputReceived (const std::shared_ptr<InputCombination>& combination, float value) override;
    void movementEnded (const std::shared_ptr<InputCombination>& combination) override;
    void eventTriggered (const std::shared_ptr<InputCombination>& combination, float value) override;
    void eventReleased (const std::shared_ptr<InputCombination>& combination) override;

    // SafelyDeleted.
    void markForRemoval() override;
    void prepareForRemoval() override;

    // SceneNode.
    void sendPortActivityChanged (int portNumber, bool isActive) override;

    // PropertyOwner (message thread).
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    /** Sets "Type": 1 when the combination has a movement input, otherwise 0 (when it is
        already 0 the notification "Type" is sent instead). Message thread. */
    static void updateType (juce::ValueTree mappingInputTree);

    /** Sets "Name" from the inputs of the combination ("Fist L + ~Point L") when
        "ShouldAutoGenerateName" is on. Message thread. */
    static void updateAutoGeneratedName (juce::ValueTree mappingInputTree);

    /** The absolute threshold for a range and a fraction of it. */
    static float computeThreshold (float inputMin, float inputMax, float fraction);

    /** Cached state, for tests and the inspectors. */
    float getThreshold() const noexcept             { return threshold.load(); }
    float getLastSentValue() const noexcept         { return lastSentValue.load(); }
    bool getToggleState() const noexcept            { return toggleState.load(); }

    static constexpr float changeModeScale = 10.0f;
    static constexpr int resetRampPeriodMs = 10;

private:
    void send (int port, float value);
    void recomputeThreshold();
    void cancelResetRamp();
    void queueSendNow (bool alternative);

    const std::shared_ptr<const SceneActivity> scene;
    RangeMapper range;
    std::shared_ptr<InputCombination> combination;

    std::atomic<juce::int64> uniqueId { 0 };
    std::atomic<float> outputValue { 0.0f };
    std::atomic<float> altOutputValue { 0.0f };
    std::atomic<bool> toggleState { false };
    std::atomic<bool> outputVelocitySensitive { false };
    std::atomic<bool> altOutputVelocitySensitive { false };
    std::atomic<int> toggleMode { 0 };
    std::atomic<float> previousInput { 0.0f };
    std::atomic<float> lastSentValue { 0.0f };
    std::atomic<bool> shouldSendResetMessages { false };
    std::atomic<float> resetMessageValue { 0.0f };
    std::atomic<int> resetRampTimeMs { 0 };
    std::atomic<int> inputValueMode { 0 };
    std::atomic<bool> thresholdEnabled { false };
    std::atomic<float> threshold { 0.0f };
    std::atomic<bool> aboveThreshold { false };
    std::atomic<float> thresholdOnsetValue { 0.0f };
    std::atomic<float> thresholdReleaseValue { 0.0f };
    std::atomic<bool> sendOnOnset { false };
    std::atomic<bool> sendOnRelease { false };

    std::weak_ptr<ValueRamp> resetRamp;   // device-manager thread only

    JUCE_DECLARE_NON_COPYABLE (MappingInput)
};
