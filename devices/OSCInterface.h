#pragma once

#include "devices/Device.h"
#include "model/RangeMapper.h"
#include "osc/OscReceiver.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <string>

/** Node types and property names of an OSC interface and its inputs. */
namespace OscInterfaceIds
{
    inline const juce::Identifier receivePort   { "ReceivePort" };
    inline const juce::Identifier OSCINPUTSET   { "OSCINPUTSET" };
    inline const juce::Identifier OSCINPUT      { "OSCINPUT" };

    inline const juce::Identifier addressPattern         { "AddressPattern" };
    inline const juce::Identifier argument               { "Argument" };
    inline const juce::Identifier inputType              { "InputType" };
    inline const juce::Identifier inputName              { "InputName" };
    inline const juce::Identifier inputSet               { "InputSet" };
    inline const juce::Identifier inputMinValue          { "InputMinValue" };
    inline const juce::Identifier inputMaxValue          { "InputMaxValue" };
    inline const juce::Identifier qualifierSetItemNames  { "QualifierSetItemNames" };
    inline const juce::Identifier identifier             { "Identifier" };

    // Commands: sent as property changes on an "OSCINPUT" node, never stored values.
    inline const juce::Identifier setInputMinValueToLatestValue { "SetInputMinValueToLatestValue" };
    inline const juce::Identifier setInputMaxValueToLatestValue { "SetInputMaxValueToLatestValue" };

    // Sent on the device's node after its inputs were rebuilt.
    inline const juce::Identifier deviceInputsUpdated    { "DeviceInputsUpdated" };

    constexpr int defaultReceivePort = 7050;
}

/** One user-defined input of an OSC interface, bound to an "OSCINPUT" node: which
    address feeds it, which argument is read and what kind of device input it becomes.

    The members mirror the node. They are read by the interface's receive thread and
    written on the message thread (tree changes) and the device-manager thread
    (itemIdentifiers); all of that happens under the lock handed to the constructor
    (the owning interface's), when there is one.
*/
class OSCInput : public PropertyOwner
{
public:
    enum Type : int
    {
        event        = 1,
        qualifier    = 2,
        movement     = 3,
        qualifierSet = 4
    };

    /** Registers the node's properties (with a fresh "Identifier" as default) and binds
        the input to `tree`. Message thread. */
    explicit OSCInput (const juce::ValueTree& tree, const juce::CriticalSection* lockToUse = nullptr);
    ~OSCInput() override;

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** The input's name, or its address when the name is empty or only spaces. */
    juce::String getDisplayName() const;

    /** The input set it is listed in: the set's own name (or "Unnamed Set [xxxxxx]")
        for a qualifier set, the "InputSet" text for every other kind. */
    juce::String getInputSetName() const;

    /** "Event", "Qualifier", "Movement", "Qualifier Set"; "NAME ERROR" for any other type. */
    static juce::String getInputTypeName (int type);

    /** A fresh identifier: "OSC_" and a random UUID as 32 lower-case hex digits. */
    static juce::String createIdentifier();

    /** Stops following the node and lets go of it (message thread). Used once the node
        has been removed, so the object can then be deleted on any thread. */
    void detachFromTree();

    juce::String addressPattern;
    std::string addressUtf8;           // the same text, as the receive thread compares it
    juce::String inputName;
    juce::Identifier identifier;
    int argumentIndex = 0;
    juce::String inputSet;
    int inputType = movement;
    juce::String itemNames;
    juce::Array<juce::Identifier> itemIdentifiers;   // filled by OSCInterface::rebuildInputs
    std::atomic<int> removed { 0 };
    RangeMapper range;
    std::atomic<float> latestValue { 0.0f };

private:
    void readProperty (const juce::Identifier& property);
    void updateRange();

    const juce::CriticalSection* lock;

    JUCE_DECLARE_NON_COPYABLE (OSCInput)
};

/** A device whose inputs the user defines, fed by any program that sends OSC over UDP
    to the device's "ReceivePort".

    Every received message is matched, by exact address, against the inputs on the
    receive thread; inputs are rebuilt on the device-manager thread whenever one of them
    changes or goes, keeping their identifiers so mappings survive. A receive port that
    cannot be bound is retried every 1.5 s.

    Threads: the receive thread matches and sets device inputs; the device-manager thread
    rebuilds the inputs; the message thread reads the tree and runs the timers. One lock
    (inputsLock) covers the input objects and the device inputs for matching and rebuild.
*/
class OSCInterface : public Device,
                     public OscReceiver::Listener,
                     public juce::AsyncUpdater,
                     public juce::MultiTimer
{
public:
    explicit OSCInterface (const juce::ValueTree& deviceTree);
    ~OSCInterface() override;

    /** Fills the factory row of "OscInterfaceDevice". */
    static void registerDeviceKind();

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void refreshFromTree() override;
    void rebuildInputs() override;
    juce::String getIconName() override                     { return "OSC"; }
    DeviceComponent* createDeviceComponent() override;
    void outputValueReceived (juce::Identifier&, juce::var, float) override {}
    void deviceCreated() override;
    bool inputsAreUserDefined() override                    { return true; }

    void handleAsyncUpdate() override;
    void oscMessageReceived (const OscMessage& message) override;
    void timerCallback (int timerID) override;

    //==============================================================================
    /** The inspector's add action: a new "OSCINPUT" node with every default, appended to
        "OSCINPUTSET" (no undo), then the inputs are rebuilt. Returns the new node.
        Removing an input is removing its node. Message thread. */
    juce::ValueTree addNewInput();

    /** The port the receiver is bound to, or is being bound to. */
    int getReceivePort() const noexcept                     { return receivePort.load(); }

    /** The local port actually bound (differs from getReceivePort() only for port 0);
        -1 while nothing is bound. */
    int getBoundPort() const noexcept                       { return receiver.getBoundPort(); }

    /** The receive socket's kernel buffer as granted (diagnostics), or -1. */
    int getReceiveBufferSize() const noexcept               { return receiver.getReceiveBufferSize(); }

    bool isReceiving() const                                { return receiver.isConnected(); }

    /** The number of input objects (one per "OSCINPUT" child that has not gone yet). */
    int getNumOscInputs() const;

    static constexpr int retryTimerId = 1;
    static constexpr int watchTimerId = 2;
    static constexpr int retryIntervalMs = 1500;

private:
    void connectReceiver();
    void matchMessage (const OscMessage& message);

    OscReceiver receiver;
    std::atomic<int> receivePort { 7000 };
    juce::OwnedArray<OSCInput> oscInputs;
    juce::CriticalSection inputsLock;

    JUCE_DECLARE_NON_COPYABLE (OSCInterface)
};
