#pragma once

#include "model/EngineValues.h"
#include "model/InputCombination.h"
#include "model/PropertyOwner.h"
#include "model/RangeMapper.h"
#include "model/SafeDeleter.h"
#include "model/SignalMonitor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Node types and property names shared by every instrument kind. */
namespace InstrumentIds
{
    inline const juce::Identifier INSTRUMENT           { "INSTRUMENT" };
    inline const juce::Identifier INSTRUMENTPARAMETERS { "INSTRUMENTPARAMETERS" };
    inline const juce::Identifier INSTRUMENTPARAMETER  { "INSTRUMENTPARAMETER" };

    inline const juce::Identifier labelColour    { "LabelColour" };
    inline const juce::Identifier mute           { "Mute" };
    inline const juce::Identifier solo           { "Solo" };
    inline const juce::Identifier name           { "Name" };
    inline const juce::Identifier type           { "Type" };
    inline const juce::Identifier midiOutputPort { "MidiOutputPort" };
    inline const juce::Identifier midiChannel    { "MidiChannel" };

    // Of "INSTRUMENTPARAMETER" (these two begin with a lower-case letter).
    inline const juce::Identifier parameterName  { "name" };
    inline const juce::Identifier parameterId    { "parameterId" };
    inline const juce::Identifier inputMin       { "InputMin" };
    inline const juce::Identifier inputMax       { "InputMax" };
    inline const juce::Identifier outputMin      { "OutputMin" };
    inline const juce::Identifier outputMax      { "OutputMax" };
    inline const juce::Identifier warpFactor     { "WarpFactor" };

    // Sent by the editors, never stored.
    inline const juce::Identifier selectedAsCurrentMovementSignalSource { "SelectedAsCurrentMovementSignalSource" };

    // The kinds' "Type" texts.
    inline const juce::Identifier chordMachineType     { "CHORDMACHINE" };
    inline const juce::Identifier noteMatrixType       { "NOTEMATRIX" };
    inline const juce::Identifier noteMatrixLegacyType { "NOTEMATRIXLEGACY" };
}

//==============================================================================
/** A continuously driven value of an instrument (a velocity, a note length, a spread):
    its own input combination, mapped through its own range.

    While its combination holds at least one device input the parameter is "driven" and
    the instrument uses its last mapped value instead of the value stored in the tree.

    Threads: tree work on the message thread; movementInputReceived on the
    device-manager thread. The range and the current value are atomics; onValueChanged
    is set once by the owning instrument's constructor and emptied by its destructor.
*/
class InstrumentParameter : public PropertyOwner,
                            public InputCombination::Listener,
                            public SignalSource
{
public:
    InstrumentParameter (const juce::Identifier& id, const juce::String& displayName,
                         float outputMin, float outputMax);
    ~InstrumentParameter() override;

    /** Called on the device-manager thread with every newly mapped value. */
    std::function<void (float)> onValueChanged;

    /** True while the combination holds at least one device input. Any thread. */
    bool isDriven() const noexcept          { return combination->getNumIdentifiers() > 0; }
    float getCurrentValue() const noexcept  { return currentValue.load(); }

    const juce::Identifier& getParameterId() const noexcept               { return parameterId; }
    const std::shared_ptr<InputCombination>& getCombination() const noexcept { return combination; }
    const RangeMapper& getRange() const noexcept                           { return range; }

    // PropertyOwner (message thread).
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // InputCombination::Listener (device-manager thread).
    void movementInputReceived (const std::shared_ptr<InputCombination>& combination, float value) override;
    void movementEnded (const std::shared_ptr<InputCombination>&) override {}
    void eventTriggered (const std::shared_ptr<InputCombination>&, float) override {}
    void eventReleased (const std::shared_ptr<InputCombination>&) override {}

private:
    juce::Identifier parameterId;   // message thread
    std::shared_ptr<InputCombination> combination;
    std::atomic<float> currentValue { 0.0f };
    RangeMapper range;

    JUCE_DECLARE_NON_COPYABLE (InstrumentParameter)
};

//==============================================================================
/** Base of the scene instruments: nodes that own their input combinations and play
    MIDI notes themselves, without cords.

    It keeps the properties every kind shares ("Mute", "Solo", "MidiChannel" are cached
    in atomics), the parameters, the gate (mute, global mute and solo) and the scene rule.
    The scene is known by its flag block, so the device-manager thread never reads the
    Scene object.

    Threads: construction, tree work, sceneDeactivated and markForRemoval on the
    message thread; the kinds' input callbacks, isScenePlaying and prepareForRemoval on
    the device-manager thread. Always created with std::make_shared by
    createInstrument() and released through SafeDeleter.
*/
class Instrument : public PropertyOwner,
                   public SafelyDeleted
{
public:
    ~Instrument() override;

    /** Adds a parameter (before the tree is bound). */
    std::shared_ptr<InstrumentParameter> addParameter (const juce::Identifier& id, const juce::String& displayName,
                                                       float outputMin, float outputMax);

    /** Appends an "INSTRUMENTPARAMETER" for every parameter that has no node yet. */
    void createMissingParameterNodes();

    /** Binds each parameter to the node with its "parameterId"; others stay unbound. */
    void bindParameters();

    /** The active-scene rule for the instrument's scene. Any thread. */
    bool isScenePlaying() const;

    /** Mute, global mute and solo allow playing from inputs. Any thread. */
    bool gateIsOpen() const;

    /** The scene was left (message thread, before its exit messages). */
    virtual void sceneDeactivated() {}

    const std::vector<std::shared_ptr<InstrumentParameter>>& getParameters() const noexcept { return parameters; }
    std::shared_ptr<InstrumentParameter> getParameter (const juce::Identifier& id) const;

    /** The cached "MidiChannel", already limited to 1..16. */
    int getChannel() const noexcept { return channel.load(); }

    /** Limits a stored channel to 1..16 (NaN and texts give 1). */
    static int channelFromVar (const juce::var& value);

    // SafelyDeleted: detaches the parameters' and the kind's own combinations.
    void markForRemoval() override;
    void prepareForRemoval() override;

protected:
    Instrument (const juce::Identifier& type, const juce::String& name, std::shared_ptr<const SceneActivity> scene);

    /** Reads "Mute", "Solo" and "MidiChannel". */
    void readCommonProperties();

    /** Caches "Mute", "Solo" or "MidiChannel" of the instrument's own node; false for
        any other property. */
    bool cacheCommonProperty (const juce::ValueTree& tree, const juce::Identifier& property);

    /** The combinations the kind owns besides those of its parameters, and the object
        that listens to them; set by the kind's constructor. */
    void setOwnCombinations (std::vector<std::shared_ptr<InputCombination>> combinations,
                             InputCombination::Listener* listener);

    /** Removes the kind and the parameters from the listeners of their combinations,
        waiting for a callback in progress. Each kind's destructor calls it first, so no
        callback reaches a half-destroyed object. */
    void stopListening();

    const std::shared_ptr<const SceneActivity> scene;
    std::vector<std::shared_ptr<InstrumentParameter>> parameters;

    std::atomic<bool> muted { false }, soloed { false };
    std::atomic<int> channel { 1 };

private:
    std::vector<std::shared_ptr<InputCombination>> ownCombinations;
    InputCombination::Listener* ownListener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Instrument)
};

/** The scene's instrument factory: builds the kind named by the node's "Type"
    ("NOTEMATRIX", "CHORDMACHINE", "NOTEMATRIXLEGACY") for a scene's flag block; any
    other type builds nothing (null). Message thread. */
std::shared_ptr<Instrument> createInstrument (juce::ValueTree& tree, std::shared_ptr<const SceneActivity> scene);
