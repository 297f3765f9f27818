/*
 * Turns the device inputs gathered in one combination into values on two send ports. Movements are
 * mapped through a range, or reduced to threshold crossings, and leave on port 0; events leave on
 * port 0 or on the alternative port 1, depending on the toggle mode. Each of these values passes
 * through send(), which holds it back unless the scene may act. The tree's settings are copied
 * into members by refreshFromTree() and kept up to date by valueTreePropertyChanged(), so the
 * input callbacks do not read the tree. When a movement ends, a reset value can follow, at once or
 * as a timed ramp.
 */
#include "model/MappingInput.h"

#include "devices/DeviceManager.h"
#include "model/InputIdentifier.h"
#include "model/ReleaseOnMessageThread.h"
#include "model/ValueConversion.h"
#include "model/ValueRamp.h"

#include <cmath>

namespace ids = MappingInputIds;

MappingInput::MappingInput (const juce::ValueTree& tree, std::shared_ptr<const SceneActivity> sceneActivity)
    : PropertyOwner (ids::MAPPINGINPUT),
      scene (std::move (sceneActivity))
{
    // No receive ports and two send ports: 0 for the normal output, 1 for the alternative one.
    createPorts (0, 2);
    range.setRanges (0.0f, 1.0f, 0.0f, 1.0f);
    range.WarpFactor = 0.0f;
    combination = std::make_shared<InputCombination>();

    registerProperty (ids::uniqueId, createUniqueId());
    registerProperty (ids::labelColour, nextDefaultLabelColour());
    registerProperty (ids::inputMin, 0.0);
    registerProperty (ids::inputMax, 1.0);
    registerProperty (ids::outputMin, 0.0);
    registerProperty (ids::outputMax, 127.0);
    registerProperty (ids::warpFactor, 0.0);
    registerProperty (ids::outputValue, 127);
    registerProperty (ids::altOutputValue, 0);
    registerProperty (ids::outputVelocitySensitive, true);
    registerProperty (ids::altOutputVelocitySensitive, true);
    registerProperty (ids::toggleMode, 0);
    registerProperty (ids::movementThreshold, 0.5);
    registerProperty (ids::movementThresholdEnabled, false);
    registerProperty (ids::thresholdOnsetValue, 127);
    registerProperty (ids::thresholdReleaseValue, 0);
    registerProperty (ids::shouldSendValueOnThresholdOnset, true);
    registerProperty (ids::shouldSendValueOnThresholdRelease, false);
    registerProperty (ids::inputValueMode, 0);
    registerProperty (ids::shouldSendResetMessages, false);
    registerProperty (ids::resetMessageValue, 0);
    registerProperty (ids::resetMessageRampTime, 0);
    registerProperty (ids::name, "New Mapping Input");
    registerProperty (ids::shouldAutoGenerateName, true);
    registerProperty (ids::type, 1);
    registerChildType (InputCombinationIds::INPUTCOMBINATION);

    // An invalid tree is replaced by a new empty node, so the object always has one of its own to
    // work on.
    setValueTree (tree.isValid() ? tree : juce::ValueTree (ids::MAPPINGINPUT));

    // Added last, so no input callback can arrive before the tree is bound.
    combination->addListener (this);
}

MappingInput::~MappingInput()
{
    detachFromPorts();
    valueTree.removeListener (this);

    // Waits for a callback in progress; none reaches this object afterwards.
    combination->removeListener (this);
}

bool MappingInput::isSceneActiveForOutput() const
{
    return sceneMayAct (scene.get());
}

// The scene is checked at the moment of sending, so a ramp or a queued button press that outlasts
// its scene is held back too.
void MappingInput::send (int port, float value)
{
    if (isSceneActiveForOutput())
        sendOutputValue (port, value);
}

//==============================================================================
void MappingInput::cancelResetRamp()
{
    // The ramp is held weakly here, so one that has already gone needs no work. A running one is
    // marked finished before the device manager is asked to clean up its timers.
    if (auto ramp = resetRamp.lock())
    {
        ramp->finished = true;
        resetRamp.reset();

        if (auto* dm = DeviceManager::getInstanceWithoutCreating())
            dm->cleanUpTimers();
    }
}

void MappingInput::movementInputReceived (const std::shared_ptr<InputCombination>&, float v)
{
    // A new movement takes over from a reset still under way; otherwise both would write to port 0
    // in turn.
    cancelResetRamp();

    float x = v;
    if (inputValueMode.load() == 1)
    {
        // In this mode the size of the change counts, not the position: going from 0.25 to 0.75,
        // or back, gives 0.5 times changeModeScale. previousInput is 0 after a refresh, so the
        // first input is measured from 0.
        x = std::abs (v - previousInput.load()) * changeModeScale;
        previousInput = v;
    }

    const float m = range.map (x);

    auto& monitor = SignalMonitor::getInstance();
    if (monitor.selectedMovementSource.load() == static_cast<const SignalSource*> (this))
    {
        monitor.latestMovementInput = x;
        juce::MessageManager::callAsync ([m] { SignalMonitor::getInstance().appendOutputValue (m); });
    }

    if (thresholdEnabled.load())
    {
        // The test uses the input x, not the mapped m, because the threshold lies in the input
        // range. NaN fails it and counts as below.
        if (x >= threshold.load())
        {
            // exchange() returns the former side, so only a crossing gets past here. With a
            // threshold of 0.5, the inputs 0.4, 0.6, 0.7, 0.3 give one onset at 0.6 and one
            // release at 0.3.
            if (aboveThreshold.exchange (true))
                return;

            if (sendOnOnset.load() && scene != nullptr)
                send (0, thresholdOnsetValue.load());
        }
        else
        {
            if (! aboveThreshold.exchange (false))
                return;

            if (sendOnRelease.load() && scene != nullptr)
                send (0, thresholdReleaseValue.load());
        }
        // With the threshold enabled the mapped value is not sent, and lastSentValue keeps its
        // earlier value.
        return;
    }

    // Repeats are dropped. lastSentValue is 0 after a refresh, so a first mapped value of exactly
    // 0 counts as a repeat as well. NaN does not equal itself and therefore goes through.
    const float last = lastSentValue.load();
    if (m == last && ! std::isnan (m) && ! std::isnan (last))
        return;

    send (0, m);
    // Also the starting point of the ramp that movementEnded() may create.
    lastSentValue = m;
}

void MappingInput::movementEnded (const std::shared_ptr<InputCombination>&)
{
    if (! shouldSendResetMessages.load())
        return;

    const int rampMs = resetRampTimeMs.load();
    const float target = resetMessageValue.load();

    // Without a ramp time the target goes out directly and no timer is needed.
    if (rampMs == 0)
    {
        send (0, target);
        return;
    }

    auto* dm = DeviceManager::getInstanceWithoutCreating();
    if (dm == nullptr)
        return;

    // resetRamp can refer to one ramp only, so an earlier one must be stopped before it is
    // replaced.
    cancelResetRamp();

    // With a last value of 100, a target of 0 and a time of 500, the ramp leads from 100 to 0 over
    // 500 ms. A negative time gets past the zero test above and is limited to 0 here.
    auto ramp = std::make_shared<ValueRamp> (lastSentValue.load(), target, juce::jmax (0, rampMs));
    // The ramp may outlive this object, so its callback holds a weak pointer and does nothing once
    // the object is gone.
    std::weak_ptr<MappingInput> weak = weak_from_this();

    ramp->callback = [weak] (float value)
    {
        if (auto self = weak.lock())
        {
            self->send (0, value);
            // This may be the last reference. Handing it over keeps the destructor, which touches
            // the value tree, off this thread.
            releaseOnMessageThread (std::move (self));
        }
    };

    // Must come before the next line, which moves the pointer away.
    resetRamp = ramp;
    dm->addIntervalTimer (std::move (ramp));
}

void MappingInput::eventTriggered (const std::shared_ptr<InputCombination>& source, float value)
{
    auto& monitor = SignalMonitor::getInstance();
    // Recorded before the threshold test, so the monitor also gets events too weak to send
    // anything.
    if (monitor.selectedEventSource.load() == static_cast<const SignalSource*> (this))
        monitor.latestEventValue = value;

    const auto& c = source != nullptr ? source : combination;
    // Written as a negated >= so that NaN is rejected too; a plain < would let it through.
    if (! (value >= c->eventThreshold.load()))
        return;

    // Mode 1 alternates: the first event after a refresh goes to port 0, the second to port 1, the
    // third to port 0 again. With an output value of 127 and velocity sensitivity on, an event of
    // 0.5 sends 63.5; with it off, 127.
    if (toggleMode.load() == 1)
    {
        if (! toggleState.load())
            send (0, outputValue.load() * (outputVelocitySensitive.load() ? value : 1.0f));
        else
            send (1, altOutputValue.load() * (altOutputVelocitySensitive.load() ? value : 1.0f));

        toggleState = ! toggleState.load();
        return;
    }

    // Any other mode sends each accepted event to port 0. In mode 2, eventReleased() then adds the
    // alternative value on port 1.
    send (0, outputValue.load() * (outputVelocitySensitive.load() ? value : 1.0f));
}

// A release carries no velocity, so the alternative value goes out unscaled whatever its
// sensitivity setting.
void MappingInput::eventReleased (const std::shared_ptr<InputCombination>&)
{
    if (toggleMode.load() == 2)
        send (1, altOutputValue.load());
}

//==============================================================================
void MappingInput::markForRemoval()
{
    deletionState.exchange (markedForRemoval);
    combination->beingRemoved.exchange (true);
}

void MappingInput::prepareForRemoval()
{
    disconnectAllSendPorts();
    // The listener is removed before the ramp is cancelled, so no late movementEnded() can start
    // another ramp afterwards.
    combination->removeListener (this);
    combination->removeAllInputIdentifiers();
    cancelResetRamp();
}

// Notifies the tree's listeners without storing anything. This object hears the message too, but
// valueTreePropertyChanged() has no branch for these properties.
void MappingInput::sendPortActivityChanged (int portNumber, bool isActive)
{
    if (portNumber == 0)
        valueTree.sendPropertyChangeMessage (isActive ? ids::inputMessageSent : ids::inputMessageEnd);
    else if (portNumber == 1)
        valueTree.sendPropertyChangeMessage (isActive ? ids::altInputMessageSent : ids::altInputMessageEnded);
}

//==============================================================================
float MappingInput::computeThreshold (float a, float b, float f)
{
    // Equal limits leave no span, and the result is 0 rather than the shared limit.
    if (b - a == 0.0f)
        return 0.0f;
    // Limits of 0.2 and 0.8 with a fraction of 0.5 give 0.2 + 0.6 * 0.5 = 0.5. The minimum and the
    // absolute span make swapped limits give the same result.
    return juce::jmin (a, b) + std::abs (b - a) * f;
}

// Depends on three properties, so it has to run again after a change to either input limit or to
// the fraction.
void MappingInput::recomputeThreshold()
{
    threshold = computeThreshold (varToFloat (valueTree[ids::inputMin]),
                                  varToFloat (valueTree[ids::inputMax]),
                                  varToFloat (valueTree[ids::movementThreshold]));
}

void MappingInput::refreshFromTree()
{
    const auto& t = valueTree;

    toggleMode = varToInt (t[ids::toggleMode]);
    uniqueId = static_cast<juce::int64> (t[ids::uniqueId]);
    outputVelocitySensitive = static_cast<bool> (t[ids::outputVelocitySensitive]);
    altOutputVelocitySensitive = static_cast<bool> (t[ids::altOutputVelocitySensitive]);

    range.InputMin = varToFloat (t[ids::inputMin]);    range.updateDerivedValues();
    range.InputMax = varToFloat (t[ids::inputMax]);    range.updateDerivedValues();
    range.OutputMin = varToFloat (t[ids::outputMin]);  range.updateDerivedValues();
    range.OutputMax = varToFloat (t[ids::outputMax]);  range.updateDerivedValues();
    range.WarpFactor = varToFloat (t[ids::warpFactor]) * 3.0f;

    outputValue = varToFloat (t[ids::outputValue]);
    altOutputValue = varToFloat (t[ids::altOutputValue]);
    // Alternation starts over, so the next event in mode 1 goes to port 0.
    toggleState = false;

    shouldSendResetMessages = static_cast<bool> (t[ids::shouldSendResetMessages]);
    resetMessageValue = varToFloat (t[ids::resetMessageValue]);
    resetRampTimeMs = varToInt (t[ids::resetMessageRampTime]);

    combination->setValueTree (t.getChildWithName (InputCombinationIds::INPUTCOMBINATION));

    thresholdEnabled = static_cast<bool> (t[ids::movementThresholdEnabled]);
    recomputeThreshold();
    thresholdOnsetValue = varToFloat (t[ids::thresholdOnsetValue]);
    thresholdReleaseValue = varToFloat (t[ids::thresholdReleaseValue]);
    sendOnOnset = static_cast<bool> (t[ids::shouldSendValueOnThresholdOnset]);
    sendOnRelease = static_cast<bool> (t[ids::shouldSendValueOnThresholdRelease]);
    inputValueMode = varToInt (t[ids::inputValueMode]);

    // Clears what earlier inputs left behind, so neither the change mode nor the repeat test
    // compares against values from before the refresh.
    previousInput = 0.0f;
    lastSentValue = 0.0f;

    for (int i = 0; i < getNumSendPorts(); ++i)
        if (auto port = getSendPort (i))
            port->isActive = false;
}

// Sends the stored value in full, without velocity, and leaves toggleState alone, so a button
// press does not disturb the alternation.
void MappingInput::queueSendNow (bool alternative)
{
    auto* dm = DeviceManager::getInstance();
    if (dm == nullptr)
        return;

    // The object may be deleted before the queued call runs, so the call holds it weakly and sends
    // nothing in that case.
    std::weak_ptr<MappingInput> weak = weak_from_this();
    dm->callOnDeviceThread ([weak, alternative]
    {
        if (auto self = weak.lock())
        {
            if (alternative)
                self->send (1, self->altOutputValue.load());
            else
                self->send (0, self->outputValue.load());

            releaseOnMessageThread (std::move (self));
        }
    });
}

void MappingInput::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in child nodes arrive here as well. One of them matters: a new input type can change
    // whether this mapping counts as a movement or an event mapping.
    if (tree != valueTree)
    {
        if (tree.hasType (InputIdentifierIds::INPUTIDENTIFIER) && property == InputIdentifierIds::inputType)
            updateType (valueTree);
        return;
    }

    // The button and selection properties are signals: their arrival is what counts, and the value
    // read here is not used for them.
    const auto value = tree[property];

    if (property == ids::inputMin || property == ids::inputMax)
    {
        (property == ids::inputMin ? range.InputMin : range.InputMax) = varToFloat (value);
        range.updateDerivedValues();
        // The threshold is a fraction of the input span, so moving either limit moves it too.
        recomputeThreshold();
    }
    else if (property == ids::outputMin || property == ids::outputMax)
    {
        (property == ids::outputMin ? range.OutputMin : range.OutputMax) = varToFloat (value);
        range.updateDerivedValues();
    }
    else if (property == ids::warpFactor)                         range.WarpFactor = varToFloat (value) * 3.0f;
    else if (property == ids::outputValue)                        outputValue = varToFloat (value);
    else if (property == ids::altOutputValue)                     altOutputValue = varToFloat (value);
    else if (property == ids::toggleMode)                         toggleMode = varToInt (value);
    else if (property == ids::outputVelocitySensitive)            outputVelocitySensitive = static_cast<bool> (value);
    else if (property == ids::altOutputVelocitySensitive)         altOutputVelocitySensitive = static_cast<bool> (value);
    else if (property == ids::shouldSendResetMessages)            shouldSendResetMessages = static_cast<bool> (value);
    else if (property == ids::resetMessageValue)                  resetMessageValue = varToFloat (value);
    else if (property == ids::resetMessageRampTime)               resetRampTimeMs = varToInt (value);
    else if (property == ids::movementThresholdEnabled)           thresholdEnabled = static_cast<bool> (value);
    else if (property == ids::shouldSendValueOnThresholdOnset)    sendOnOnset = static_cast<bool> (value);
    else if (property == ids::shouldSendValueOnThresholdRelease)  sendOnRelease = static_cast<bool> (value);
    else if (property == ids::thresholdOnsetValue)                thresholdOnsetValue = varToFloat (value);
    else if (property == ids::thresholdReleaseValue)              thresholdReleaseValue = varToFloat (value);
    else if (property == ids::inputValueMode)                     inputValueMode = varToInt (value);
    else if (property == ids::movementThreshold)                  recomputeThreshold();
    else if (property == ids::sendMessageButtonPressed)           queueSendNow (false);
    else if (property == ids::sendAltMessageButtonPressed)        queueSendNow (true);
    else if (property == ids::selectedAsCurrentMovementSignalSource)
        SignalMonitor::getInstance().selectedMovementSource.exchange (this);
    else if (property == ids::selectedAsCurrentEventSignalSource)
        SignalMonitor::getInstance().selectedEventSource.exchange (this);
}

void MappingInput::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        updateType (valueTree);
}

void MappingInput::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    // The child has already left the tree at this point, so only the remaining inputs are counted.
    if (child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
        updateType (valueTree);
}

//==============================================================================
void MappingInput::updateType (juce::ValueTree tree)
{
    // A single movement input makes the whole mapping type 1. With none, or with no inputs at all,
    // it becomes type 0.
    bool hasMovement = false;
    for (const auto& child : tree.getChildWithName (InputCombinationIds::INPUTCOMBINATION))
        if (child.hasType (InputIdentifierIds::INPUTIDENTIFIER)
             && varToInt (child[InputIdentifierIds::inputType]) == 3)
            hasMovement = true;

    // setProperty() does not notify when the value stays the same, so a type that is already 0 is
    // announced by hand. The fallback of -1 keeps an unreadable type from being taken for 0.
    if (hasMovement)
        tree.setProperty (ids::type, 1, nullptr);
    else if (tree.hasProperty (ids::type) && varToInt (tree[ids::type], -1) == 0)
        tree.sendPropertyChangeMessage (ids::type);
    else
        tree.setProperty (ids::type, 0, nullptr);
}

// Joins one part per input: an inverted "Pinch" with hand letter L and an input whose device is
// gone give "~Pinch L + [removed device input]". A name the user has taken over, with
// auto-generation off, is left alone.
void MappingInput::updateAutoGeneratedName (juce::ValueTree tree)
{
    if (! static_cast<bool> (tree[ids::shouldAutoGenerateName]))
        return;

    juce::String name;
    int k = 0;
    auto* dm = DeviceManager::getInstance();

    for (const auto& child : tree.getChildWithName (InputCombinationIds::INPUTCOMBINATION))
    {
        if (! child.hasType (InputIdentifierIds::INPUTIDENTIFIER))
            continue;

        // Counts inputs whose device is missing as well, so their placeholder is separated like
        // any other part.
        if (k++ > 0)
            name << " + ";

        auto device = dm != nullptr ? dm->getDeviceWithId (varToInt (child[InputIdentifierIds::deviceUniqueId])) : nullptr;
        if (device == nullptr)
        {
            name << "[removed device input]";
            continue;
        }

        juce::String text;
        const auto inputText = child[InputIdentifierIds::inputId].toString();
        // Empty id text is not searched for; -1 then stands for no input.
        const int index = inputText.isNotEmpty() ? device->findFirstInputIndex (identifierFromText (inputText)) : -1;

        if (auto* input = device->getInput (index))
        {
            text = input->displayName.isNotEmpty() ? input->displayName : input->identifier.toString();
            if (static_cast<bool> (child[InputIdentifierIds::inverted]))
                text = "~" + text;
        }
        else
        {
            text = "Invalid or Removed Device Input";
        }

        const char hand = device->getHandLetter();
        // A space means the device has no hand letter.
        if (hand != ' ')
            text << " " << juce::String::charToString ((juce::juce_wchar) (unsigned char) hand);

        name << text;
    }

    // Reached with an empty name when the combination is absent or holds no inputs.
    if (name.isEmpty())
        name = "Empty Mapping Input";

    tree.setProperty (ids::name, name, nullptr);
}
