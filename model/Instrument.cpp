/*
 * Holds the base of the scene's instruments and the parameters that device input can drive. A
 * movement reaches a parameter through its input combination, is mapped through the parameter's
 * range, stored, and handed to the owner's callback. Tree changes run the other way: they are
 * copied into members that playing code reads without touching the tree. Parameters are added
 * first, then missing nodes are created, then each parameter is bound to its node. Removal has two
 * steps: flags are raised first, then listeners and device inputs are taken away. The factory at
 * the end picks the concrete kind from the node's type text.
 */
#include "model/Instrument.h"

#include "devices/MidiOutputManager.h"
#include "model/ChordMachine.h"
#include "model/NoteMatrix.h"
#include "model/NoteMatrixLegacy.h"
#include "model/ValueConversion.h"

#include <cmath>

namespace ids = InstrumentIds;

//==============================================================================
InstrumentParameter::InstrumentParameter (const juce::Identifier& id, const juce::String& displayName,
                                          float outputMin, float outputMax)
    : PropertyOwner (ids::INSTRUMENTPARAMETER),
      parameterId (id)
{
    // The output limits passed in go only into the registered properties. The range itself maps
    // 0..1 to 0..1 until refreshFromTree() reads the limits from the tree.
    range.setRanges (0.0f, 1.0f, 0.0f, 1.0f);
    range.WarpFactor = 0.0f;

    registerProperty (ids::parameterName, displayName);
    registerProperty (ids::parameterId, id.toString());
    registerProperty (ids::inputMin, 0.0);
    registerProperty (ids::inputMax, 1.0);
    registerProperty (ids::outputMin, (double) outputMin);
    registerProperty (ids::outputMax, (double) outputMax);
    registerProperty (ids::warpFactor, 0.0);
    registerChildType (InputCombinationIds::INPUTCOMBINATION);

    combination = std::make_shared<InputCombination>();
    combination->addListener (this);
}

// getCombination() hands out shared ownership, so the combination may outlive the parameter and
// must not keep this raw listener pointer.
InstrumentParameter::~InstrumentParameter()
{
    valueTree.removeListener (this);
    combination->removeListener (this);
}

void InstrumentParameter::refreshFromTree()
{
    const auto& t = valueTree;

    // An Identifier must not be empty, so a node without id text leaves the parameter with the id
    // it already has.
    if (t.isValid())
        parameterId = juce::Identifier (t[ids::parameterId].toString().isNotEmpty() ? t[ids::parameterId].toString()
                                                                                     : parameterId.toString());

    combination->setValueTree (t.getChildWithName (InputCombinationIds::INPUTCOMBINATION));

    // Each limit is followed by updateDerivedValues(), so the derived values match the limits
    // after every step. The stored warp is tripled: 0.5 in the tree becomes 1.5 in the range.
    // valueTreePropertyChanged() must use the same factor.
    range.InputMin  = varToFloat (t[ids::inputMin]);   range.updateDerivedValues();
    range.InputMax  = varToFloat (t[ids::inputMax]);   range.updateDerivedValues();
    range.OutputMin = varToFloat (t[ids::outputMin]);  range.updateDerivedValues();
    range.OutputMax = varToFloat (t[ids::outputMax]);  range.updateDerivedValues();
    range.WarpFactor = varToFloat (t[ids::warpFactor]) * 3.0f;
}

void InstrumentParameter::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in child nodes, such as those of the input combination.
    // Without this test a child's property could be taken for one of the parameter's own.
    if (tree != valueTree)
        return;

    const auto value = tree[property];

    if      (property == ids::inputMin)   { range.InputMin  = varToFloat (value); range.updateDerivedValues(); }
    else if (property == ids::inputMax)   { range.InputMax  = varToFloat (value); range.updateDerivedValues(); }
    else if (property == ids::outputMin)  { range.OutputMin = varToFloat (value); range.updateDerivedValues(); }
    else if (property == ids::outputMax)  { range.OutputMax = varToFloat (value); range.updateDerivedValues(); }
    else if (property == ids::warpFactor) { range.WarpFactor = varToFloat (value) * 3.0f; }
    else if (property == ids::selectedAsCurrentMovementSignalSource)
        SignalMonitor::getInstance().selectedMovementSource.exchange (this);
}

void InstrumentParameter::movementInputReceived (const std::shared_ptr<InputCombination>& source, float x)
{
    if (source.get() != combination.get())
        return;

    // A value that is not a number changes nothing.
    if (std::isnan (x))
        return;

    // Stored before onValueChanged runs, so a callback that asks getCurrentValue() already gets
    // the new value.
    const float value = range.map (x);
    currentValue = value;

    auto& monitor = SignalMonitor::getInstance();
    if (monitor.selectedMovementSource.load() == static_cast<const SignalSource*> (this))
    {
        monitor.latestMovementInput = x;

        // The lambda copies the number and does not capture this, so it may still run after the
        // parameter is gone. The check also keeps this thread from creating a MessageManager.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([value] { SignalMonitor::getInstance().appendOutputValue (value); });
    }

    if (onValueChanged)
        onValueChanged (value);
}

//==============================================================================
Instrument::Instrument (const juce::Identifier& type, const juce::String& name,
                        std::shared_ptr<const SceneActivity> sceneActivity)
    : PropertyOwner (ids::INSTRUMENT),
      scene (std::move (sceneActivity))
{
    registerProperty (ids::labelColour, nextDefaultLabelColour());
    registerProperty (ids::mute, false);
    registerProperty (ids::solo, false);
    registerProperty (ids::name, name);
    registerProperty (ids::type, type.toString());
    registerProperty (ids::midiOutputPort, MidiOutputManager::virtualOutputName());
    registerProperty (ids::midiChannel, 1);
    registerChildType (ids::INSTRUMENTPARAMETERS);
}

Instrument::~Instrument()
{
    valueTree.removeListener (this);
    stopListening();
}

std::shared_ptr<InstrumentParameter> Instrument::addParameter (const juce::Identifier& id, const juce::String& displayName,
                                                               float outputMin, float outputMax)
{
    auto parameter = std::make_shared<InstrumentParameter> (id, displayName, outputMin, outputMax);
    parameters.push_back (parameter);
    return parameter;
}

// The first match wins, so ids should be unique within an instrument. An unknown id gives null.
std::shared_ptr<InstrumentParameter> Instrument::getParameter (const juce::Identifier& id) const
{
    for (auto& p : parameters)
        if (p->getParameterId() == id)
            return p;
    return {};
}

// Must run before bindParameters(), which skips a parameter that has no node. Running it again
// adds nothing, because nodes are looked up by id: with two parameters and one stored node, one
// node is appended.
void Instrument::createMissingParameterNodes()
{
    auto list = valueTree.getChildWithName (ids::INSTRUMENTPARAMETERS);
    if (! list.isValid())
        return;

    for (auto& p : parameters)
    {
        const auto idText = p->getParameterId().toString();

        if (! list.getChildWithProperty (ids::parameterId, idText).isValid())
        {
            // The id is set before the node joins the list, so listeners told of the new child can
            // already read it.
            juce::ValueTree node (ids::INSTRUMENTPARAMETER);
            node.setProperty (ids::parameterId, idText, nullptr);
            list.appendChild (node, nullptr);
        }
    }
}

void Instrument::bindParameters()
{
    auto list = valueTree.getChildWithName (ids::INSTRUMENTPARAMETERS);
    if (! list.isValid())
        return;

    for (auto& p : parameters)
    {
        // Matched by id and not by position, so the stored order of the nodes does not matter.
        auto node = list.getChildWithProperty (ids::parameterId, p->getParameterId().toString());
        if (node.isValid())
            p->setValueTree (node);
    }
}

bool Instrument::isScenePlaying() const
{
    return sceneMayAct (scene.get());
}

// Mute wins over solo. With globalSoloCount at 1, an instrument that is not soloed is closed, a
// soloed one is open, and a soloed one that is also muted is closed.
bool Instrument::gateIsOpen() const
{
    if (muted.load() || globalMuteEnabled.load())
        return false;

    return soloed.load() || globalSoloCount.load() == 0;
}

// For example, 0 becomes 1 and 20 becomes 16.
int Instrument::channelFromVar (const juce::var& value)
{
    // Limited before anything subtracts 1 from it for a status byte.
    return juce::jlimit (1, 16, varToInt (value, 1));
}

void Instrument::readCommonProperties()
{
    muted = static_cast<bool> (valueTree[ids::mute]);
    soloed = static_cast<bool> (valueTree[ids::solo]);
    channel = channelFromVar (valueTree[ids::midiChannel]);
}

// Returning true tells the kind that the property is dealt with. Storing a new solo flag leaves
// globalSoloCount as it is.
bool Instrument::cacheCommonProperty (const juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != valueTree)
        return false;

    if (property == ids::mute)        { muted = static_cast<bool> (tree[property]); return true; }
    if (property == ids::solo)        { soloed = static_cast<bool> (tree[property]); return true; }
    if (property == ids::midiChannel) { channel = channelFromVar (tree[property]); return true; }
    return false;
}

// Expects to be called once: a second call would replace the list without removing the listener
// from the earlier combinations. The listener is kept because removal needs the same pointer.
void Instrument::setOwnCombinations (std::vector<std::shared_ptr<InputCombination>> combinations,
                                     InputCombination::Listener* listener)
{
    ownCombinations = std::move (combinations);
    ownListener = listener;

    for (auto& c : ownCombinations)
        c->addListener (ownListener);
}

void Instrument::stopListening()
{
    for (auto& c : ownCombinations)
        c->removeListener (ownListener);

    for (auto& p : parameters)
        p->getCombination()->removeListener (p.get());
}

// Raises flags only; the listeners stay registered until prepareForRemoval().
void Instrument::markForRemoval()
{
    deletionState.exchange (markedForRemoval);

    for (auto& p : parameters)
        p->getCombination()->beingRemoved.exchange (true);

    for (auto& c : ownCombinations)
        c->beingRemoved.exchange (true);
}

void Instrument::prepareForRemoval()
{
    for (auto& p : parameters)
    {
        auto& c = p->getCombination();
        // The listener goes first, so nothing that emptying the combination sets off can call back
        // into the parameter.
        c->removeListener (p.get());
        c->removeAllInputIdentifiers();
    }

    for (auto& c : ownCombinations)
    {
        c->removeListener (ownListener);
        c->removeAllInputIdentifiers();
    }
}

//==============================================================================
std::shared_ptr<Instrument> createInstrument (juce::ValueTree& tree, std::shared_ptr<const SceneActivity> scene)
{
    // The text is compared exactly, including case. At most one branch runs, so moving the scene
    // pointer in each of them is fine.
    const auto type = tree[ids::type].toString();

    if (type == ids::noteMatrixType.toString())
        return std::make_shared<NoteMatrix> (tree, std::move (scene));

    if (type == ids::chordMachineType.toString())
        return std::make_shared<ChordMachine> (tree, std::move (scene));

    if (type == ids::noteMatrixLegacyType.toString())
        return std::make_shared<NoteMatrixLegacy> (tree, std::move (scene));

    return {};
}
