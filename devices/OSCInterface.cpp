/*
 * Binds a UDP port and turns received OSC messages into values of device inputs that the user
 * defines in a value tree. An OSCInput mirrors one tree node; a property change updates the
 * mirror, and the interface also requests a rebuild, which lays out the device inputs again from
 * the mirrors. A message goes from oscMessageReceived() to matchMessage(), which compares
 * addresses, picks one argument, converts it by input type and sets the device input by
 * identifier. The interface and its OSCInput objects share inputsLock, which keeps matching out
 * while the list is rebuilt or an input's text is rewritten.
 */
#include "devices/OSCInterface.h"

#include "devices/DeviceFactory.h"
#include "devices/DeviceManager.h"
#include "devices/DeviceTileMakers.h"

#include <cmath>
#include <limits>

namespace ids = OscInterfaceIds;

namespace
{
    /** Holds a lock that may be absent. */
    struct OptionalLock
    {
        explicit OptionalLock (const juce::CriticalSection* l) : lock (l) { if (lock != nullptr) lock->enter(); }
        ~OptionalLock()                                                   { if (lock != nullptr) lock->exit(); }
        const juce::CriticalSection* lock;
    };

    /** The argument at `index` as a float: int32 converted, float32 unchanged, any other type 0. */
    float argumentAsFloat (const OscArgument& a)
    {
        // An int32 beyond 2^24 can lose precision here: 16777217 becomes 16777216. A string or
        // other tag yields 0, so the message still sets a value instead of being skipped.
        switch (a.typeTag)
        {
            case 'i': return (float) a.value.i32;
            case 'f': return a.value.f32;
            default:  return 0.0f;
        }
    }

    /** x truncated towards zero, with NaN as 0 and values beyond the int range at its ends. */
    int truncateToInt (float x)
    {
        // Casting NaN or an out-of-range float to int is undefined behaviour, so those cases are
        // sorted out first. The upper test uses 2147483648 because the largest int, 2147483647,
        // has no exact float. In range, 1.9 gives 1 and -1.9 gives -1.
        if (std::isnan (x))
            return 0;
        if (x >= 2147483648.0f)
            return std::numeric_limits<int>::max();
        if (x <= -2147483648.0f)
            return std::numeric_limits<int>::min();
        return (int) x;
    }
}

//==============================================================================
OSCInput::OSCInput (const juce::ValueTree& tree, const juce::CriticalSection* lockToUse)
    : PropertyOwner (ids::OSCINPUT), lock (lockToUse)
{
    registerProperty (ids::addressPattern, "/address");
    registerProperty (ids::argument, 0);
    registerProperty (ids::inputType, (int) movement);
    registerProperty (ids::inputName, juce::String());
    registerProperty (ids::inputSet, "OSC Inputs");
    registerProperty (ids::inputMinValue, 0.0);
    registerProperty (ids::inputMaxValue, 1.0);
    registerProperty (ids::qualifierSetItemNames, "Item 1, Item 2, Item 3");
    registerProperty (ids::identifier, createIdentifier());

    setValueTree (tree);
}

OSCInput::~OSCInput()
{
    // After detachFromTree() this is an empty tree, so destruction no longer touches the node.
    valueTree.removeListener (this);
}

void OSCInput::detachFromTree()
{
    // The listener has to go first: assigning to a ValueTree that still has listeners sends them a
    // redirect callback.
    valueTree.removeListener (this);
    valueTree = juce::ValueTree();
}

juce::String OSCInput::createIdentifier()
{
    return "OSC_" + juce::Uuid().toString();
}

void OSCInput::refreshFromTree()
{
    {
        const OptionalLock sl (lock);

        // The two range bounds are not in this list because updateRange() reads them.
        for (auto* p : { &ids::addressPattern, &ids::argument, &ids::inputType, &ids::inputName, &ids::inputSet,
                         &ids::qualifierSetItemNames, &ids::identifier })
            readProperty (*p);
    }

    updateRange();
}

void OSCInput::readProperty (const juce::Identifier& property)
{
    const auto& v = valueTree[property];

    if (property == ids::addressPattern)
    {
        addressPattern = v.toString();
        // The UTF-8 copy is made once here, so matchMessage() compares bytes without converting
        // text for every message.
        addressUtf8 = addressPattern.toStdString();
    }
    else if (property == ids::argument)                 argumentIndex = (int) v;
    else if (property == ids::inputType)                inputType = (int) v;
    else if (property == ids::inputName)                inputName = v.toString();
    else if (property == ids::inputSet)                 inputSet = v.toString();
    else if (property == ids::qualifierSetItemNames)    itemNames = v.toString();
    else if (property == ids::identifier)
    {
        const auto text = v.toString();
        // JUCE asserts when an Identifier is built from empty text, so an empty property gives the
        // null identifier instead.
        identifier = text.isNotEmpty() ? juce::Identifier (text) : juce::Identifier();
    }
}

void OSCInput::updateRange()
{
    // The bounds are single atomics; a receive thread mapping meanwhile sees old or new ones.
    range.WarpFactor = 0.0f;
    range.setRanges ((float) (double) valueTree[ids::inputMinValue],
                     (float) (double) valueTree[ids::inputMaxValue],
                     0.0f, 1.0f);
}

void OSCInput::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // This compares node identity, not contents, so another node with equal properties does not
    // pass.
    if (tree != valueTree)
        return;

    if (property == ids::inputMinValue || property == ids::inputMaxValue)
    {
        updateRange();
    }
    else if (property == ids::setInputMinValueToLatestValue)
    {
        // Writing the bound calls this listener again with InputMinValue, and that nested call
        // updates the range. A latest value of 37.5 is stored as 37.5; if the node already holds
        // it, nothing is sent.
        valueTree.setProperty (ids::inputMinValue, (double) latestValue.load(), nullptr);
    }
    else if (property == ids::setInputMaxValueToLatestValue)
    {
        valueTree.setProperty (ids::inputMaxValue, (double) latestValue.load(), nullptr);
    }
    else
    {
        // Strings and identifiers cannot be replaced atomically, so the write waits until a
        // running match has finished. A property that readProperty() does not know has no effect
        // there.
        const OptionalLock sl (lock);
        readProperty (property);
    }
}

juce::String OSCInput::getDisplayName() const
{
    if (inputName.isEmpty() || inputName.containsOnly (" "))
        return addressPattern;
    return inputName;
}

juce::String OSCInput::getInputSetName() const
{
    if (inputType == qualifierSet)
    {
        if (inputName.isNotEmpty())
            return inputName;
        // An identifier ending in "3fa9c1" gives "Unnamed Set [3fa9c1]", which keeps several
        // unnamed sets apart in the list.
        return "Unnamed Set [" + identifier.toString().getLastCharacters (6) + "]";
    }

    return inputSet;
}

juce::String OSCInput::getInputTypeName (int type)
{
    switch (type)
    {
        case event:         return "Event";
        case qualifier:     return "Qualifier";
        case movement:      return "Movement";
        case qualifierSet:  return "Qualifier Set";
        default:            return "NAME ERROR";
    }
}

//==============================================================================
void OSCInterface::registerDeviceKind()
{
    DeviceFactory::registerDeviceClass<OSCInterface> (DeviceTypes::oscInterface);
}

OSCInterface::OSCInterface (const juce::ValueTree& deviceTree)
    : Device (DeviceTypes::oscInterface, "OSC Device")
{
    registerProperty (ids::receivePort, ids::defaultReceivePort);
    registerChildType (ids::OSCINPUTSET);

    setValueTree (deviceTree);
    receiver.addListener (this);
}

OSCInterface::~OSCInterface()
{
    // Disconnecting comes first because oscInputs is cleared below without inputsLock, which needs
    // the receive thread to have ended. The pending update is cancelled because its callback would
    // still use the device's tree.
    receiver.disconnect();
    receiver.removeListener (this);

    stopTimer (retryTimerId);
    stopTimer (watchTimerId);
    cancelPendingUpdate();

    valueTree.removeListener (this);

    // Nothing else reaches the inputs now: the receive thread has ended, and a rebuild
    // holds the device alive while it runs.
    oscInputs.clear();
}

DeviceComponent* OSCInterface::createDeviceComponent()
{
    return DeviceTileMakers::make (*this);   // the tile, registered by the device panels
}

//==============================================================================
void OSCInterface::refreshFromTree()
{
    receivePort = (int) valueTree[ids::receivePort];

    {
        // The lock spans clearing and refilling, so no message is matched against half a list. It
        // is released before connectReceiver(), so the bind does not hold up a receive thread
        // waiting for it. A missing set node yields an empty tree and thus no inputs.
        const juce::ScopedLock sl (inputsLock);
        oscInputs.clear();

        for (auto child : valueTree.getChildWithName (ids::OSCINPUTSET))
            if (child.hasType (ids::OSCINPUT))
                oscInputs.add (new OSCInput (child, &inputsLock));
    }

    connectReceiver();
}

void OSCInterface::deviceCreated()
{
    // The first build runs directly in this call; later changes go through requestInputRebuild().
    rebuildInputs();
}

void OSCInterface::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (ids::OSCINPUT))
    {
        requestInputRebuild();
    }
    else if (tree == valueTree && property == ids::receivePort)
    {
        receivePort = (int) tree[ids::receivePort];
        connectReceiver();
    }
}

void OSCInterface::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    // New inputs are made by addNewInput(), which binds them itself.
}

void OSCInterface::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (! child.hasType (ids::OSCINPUT))
        return;

    {
        const juce::ScopedLock sl (inputsLock);
        for (auto* input : oscInputs)
            if (input->getValueTree() == child)
            {
                // The object stays in oscInputs, marked, until rebuildInputs() deletes it. Letting
                // go of the node here, on the thread that changes the tree, is what allows that
                // deletion to happen on another thread.
                input->removed = 1;
                input->detachFromTree();   // it may go on the device-manager thread
                break;
            }
    }

    requestInputRebuild();
}

juce::ValueTree OSCInterface::addNewInput()
{
    juce::ValueTree node (ids::OSCINPUT);
    // The input is bound while the node has no parent, so property changes made during binding do
    // not reach the device's own listener.
    auto input = std::make_unique<OSCInput> (node, &inputsLock);

    {
        const juce::ScopedLock sl (inputsLock);
        // The array takes ownership. The input joins the list before its node joins the tree, so
        // the object already exists when the tree reports the new child.
        oscInputs.add (input.release());
    }

    auto set = valueTree.getOrCreateChildWithName (ids::OSCINPUTSET, nullptr);
    set.appendChild (node, nullptr);

    requestInputRebuild();
    return node;
}

int OSCInterface::getNumOscInputs() const
{
    const juce::ScopedLock sl (inputsLock);
    return oscInputs.size();
}

//==============================================================================
void OSCInterface::connectReceiver()
{
    // Exactly one of the two timers runs afterwards: the watch timer when the port is bound, the
    // retry timer when it is not. A successful retry therefore ends its own timer.
    if (receiver.connect ((uint16_t) receivePort.load()))
    {
        stopTimer (retryTimerId);
        startTimer (watchTimerId, retryIntervalMs);
    }
    else
    {
        stopTimer (watchTimerId);
        startTimer (retryTimerId, retryIntervalMs);
    }
}

void OSCInterface::timerCallback (int timerID)
{
    if (timerID == retryTimerId)
    {
        connectReceiver();
    }
    else if (timerID == watchTimerId)
    {
        // A socket error ends the receive thread; bind again rather than stay deaf.
        if (! receiver.isConnected())
            connectReceiver();
    }
}

//==============================================================================
void OSCInterface::rebuildInputs()
{
    // Held to the end, so matching sees either the old layout or the finished new one. The device
    // list lock is taken inside it; code that needs both must keep this order or risk a deadlock.
    const juce::ScopedLock sl (inputsLock);

    // 1. inputs whose nodes were removed (they no longer touch their nodes)
    for (int i = oscInputs.size(); --i >= 0;)
        if (oscInputs.getUnchecked (i)->removed.load() == 1)
            oscInputs.remove (i);

    // With no manager there is no list lock to take, and the local dummy stands in for it.
    auto* manager = DeviceManager::getInstanceWithoutCreating();
    const juce::CriticalSection dummy;
    const juce::ScopedLock listLock (manager != nullptr ? manager->getDeviceListLock() : dummy);

    // Records still queued carry the old input indices: hand them on to the inputs they
    // were meant for before those go (the receive thread is held off by inputsLock).
    drainInputQueue();

    // 2. every listener of every input, once per input it listens to
    std::vector<DeviceInput::Listener*> listeners;
    // The listeners are collected before the inputs are cleared, because the lists are reached
    // through those inputs. One that follows three inputs is stored, and later called, three
    // times.
    for (auto* input : inputs)
        if (input != nullptr)
            for (auto* l : input->listeners.getListeners())
                listeners.push_back (l);

    // 3.
    inputIndexByName.clear();
    inputSetNames.clear();
    inputs.clear();

    // 4. the set names, each once, in code-point order
    juce::StringArray setNames;
    for (auto* input : oscInputs)
        setNames.addIfNotAlreadyThere (input->getInputSetName());
    // The sort is case-sensitive: "Zoom" comes before "arm", and "Hands" and "hands" are two sets.
    setNames.sort (false);

    // 5.
    for (int setIndex = 0; setIndex < setNames.size(); ++setIndex)
    {
        const auto& setName = setNames[setIndex];
        // The name lands at position setIndex, the number handed to addInput() below, so both must
        // advance together.
        inputSetNames.add (setName);

        for (auto* input : oscInputs)
        {
            if (input->getInputSetName() != setName)
                continue;

            switch (input->inputType)
            {
                case OSCInput::event:
                case OSCInput::qualifier:
                case OSCInput::movement:
                    // The type number is passed on unchanged as the kind, so renumbering Type
                    // would change what addInput() receives.
                    addInput (input->identifier, input->getDisplayName(), input->inputType, setIndex);
                    break;

                case OSCInput::qualifierSet:
                {
                    juce::StringArray items;
                    // Commas inside double quotes do not split, and the quotes and leading spaces
                    // stay in the names.
                    items.addTokens (input->itemNames, ",", "\"");
                    // Zero-length names go, names of only spaces stay. "A,,B" leaves two items, so
                    // B is number 2 and is selected by value 1.
                    items.removeEmptyStrings (false);

                    input->itemIdentifiers.clear();
                    for (int n = 0; n < items.size(); ++n)
                    {
                        // Suffixes count from 1 but matching counts from 0: a received 0 switches
                        // on the item ending in "_1".
                        const juce::Identifier itemId (input->identifier.toString() + "_" + juce::String (n + 1));
                        input->itemIdentifiers.add (itemId);
                        addInput (itemId, items[n], InputKind::qualifier, setIndex);
                    }

                    addInput (input->identifier, "State_" + input->identifier.toString());
                    break;
                }

                default:
                    break;
            }
        }
    }

    // 6.
    for (auto* l : listeners)
        l->deviceInputsShouldBeRebuilt();

    // 7.
    triggerAsyncUpdate();
}

void OSCInterface::handleAsyncUpdate()
{
    // Nothing is stored; this is a bare notification on the message thread. Several rebuilds
    // before it is delivered are merged into one.
    valueTree.sendPropertyChangeMessage (ids::deviceInputsUpdated);
}

//==============================================================================
void OSCInterface::oscMessageReceived (const OscMessage& message)
{
    const juce::ScopedLock sl (inputsLock);
    matchMessage (message);
}

void OSCInterface::matchMessage (const OscMessage& message)
{
    const int numArguments = (int) message.arguments.size();

    for (auto* input : oscInputs)
    {
        // The search goes on after a match, so several inputs can share an address, for instance
        // three that read arguments 0, 1 and 2.
        if (input->addressUtf8 != message.address)
            continue;

        const int index = input->argumentIndex;
        // A message with two arguments has no index 2; such an input is left as it was.
        if (index < 0 || index >= numArguments)
            continue;

        const float x = argumentAsFloat (message.arguments[(size_t) index]);

        switch (input->inputType)
        {
            case OSCInput::event:
                setInputValue (input->identifier, x);
                break;

            case OSCInput::qualifier:
                // Zero, negative numbers and NaN all switch it off.
                setInputValue (input->identifier, x > 0.0f ? 1 : 0);
                break;

            case OSCInput::movement:
                // NaN and infinities are not remembered, so the two latest-value commands cannot
                // write them into the node as a bound.
                if (std::isfinite (x))
                    input->latestValue = x;
                setInputValue (input->identifier, input->range.map (x));
                break;

            case OSCInput::qualifierSet:
            {
                // Truncation makes 1.9 select item 1 and -0.5 item 0, counted from zero. Every
                // item is written, so at most one is on; with three items a 5 switches all off,
                // while the set's own input still receives 5.
                const int d = truncateToInt (x);
                for (int j = 0; j < input->itemIdentifiers.size(); ++j)
                    setInputValue (input->itemIdentifiers.getReference (j), j == d ? 1 : 0);
                setInputValue (input->identifier, d);
                break;
            }

            default:
                break;
        }
    }
}
