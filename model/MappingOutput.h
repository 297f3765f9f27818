#pragma once

#include "devices/OutputDevice.h"
#include "model/PropertyOwner.h"
#include "model/SafeDeleter.h"
#include "model/SceneNode.h"

#include <atomic>
#include <memory>
#include <vector>

/** Node types and property names of mapping outputs. */
namespace MappingOutputIds
{
    inline const juce::Identifier MAPPINGOUTPUT      { "MAPPINGOUTPUT" };
    inline const juce::Identifier MAPPINGOUTPUTLIST  { "MAPPINGOUTPUTLIST" };
    inline const juce::Identifier SCENE              { "SCENE" };
    inline const juce::Identifier ARRANGEMENT        { "ARRANGEMENT" };

    inline const juce::Identifier uniqueId           { "UniqueId" };
    inline const juce::Identifier labelColour        { "LabelColour" };
    inline const juce::Identifier mute               { "Mute" };
    inline const juce::Identifier solo               { "Solo" };
    inline const juce::Identifier name               { "Name" };
    inline const juce::Identifier initialiser        { "Initialiser" };
    inline const juce::Identifier exitMessage        { "ExitMessage" };
    inline const juce::Identifier outputValue        { "OutputValue" };
    inline const juce::Identifier viewIsExpanded     { "ViewIsExpanded" };

    /** Notification from the editor: send "OutputValue" once (never stored). */
    inline const juce::Identifier sendMessageButtonPressed { "SendMessageButtonPressed" };

    // Properties of MIDI output children that the fresh-output rule reads and sets.
    inline const juce::Identifier messageType        { "MessageType" };
    inline const juce::Identifier channel            { "Channel" };
    inline const juce::Identifier midiNumber         { "MIDINumber" };
}

/** The last node of a mapping chain: one receive port, and one output device per
    output child of its "MAPPINGOUTPUT" node. Every value that arrives is handed to the
    devices, subject to mute, solo and the global mute (handleReceivedValue).

    Devices are kept per child node, matched to the children by node identity (also for
    children that build no device), so a removal always releases the device of the
    removed child.

    Threads: construction and tree callbacks on the message thread; the gate and
    prepareForRemoval on the device-manager thread. Always created with std::make_shared;
    released through SafeDeleter.
*/
class MappingOutput : public PropertyOwner,
                      public SceneNode,
                      public std::enable_shared_from_this<MappingOutput>,
                      public SafelyDeleted
{
public:
    /** Binds the node (an invalid tree gets a new node). A node without properties and
        children first gets the initial content the setting "MappingOutputInitialContent"
        asks for: 1 a MIDI output, 2 an OSC output, anything else nothing. */
    explicit MappingOutput (const juce::ValueTree& tree);
    ~MappingOutput() override;

    juce::int64 getUniqueId() const override     { return uniqueId.load(); }

    /** Every value arriving on the receive port goes to the gate, whatever the port. */
    void valueReceived (int portNumber, float value) override;

    /** The gate (device-manager thread): passes the value to each output device that may
        send under mute, solo and the global mute. Allocates nothing; never holds the
        device lock while a device sends. */
    void handleReceivedValue (float value);

    /** Device-manager thread: prepares every output device for removal, in order. */
    void prepareForRemoval() override;

    /** Message thread: true when no child is a scene switch; otherwise tells the user
        why it cannot be an initialiser or exit message and returns false. */
    static bool canBeInitialiserOrExitMessage (const juce::ValueTree& mappingOutputTree);

    bool isMuted() const noexcept                { return muted.load(); }
    bool isSoloed() const noexcept               { return soloed.load(); }
    bool hasSoloedOutputDevice() const noexcept  { return anyOutputDeviceSoloed.load(); }
    bool isInitialiser() const noexcept          { return initialiser.load(); }
    bool isExitMessage() const noexcept          { return exitMessage.load(); }
    double getOutputValue() const noexcept       { return outputValue.load(); }

    /** Number of output children (an entry per child, also for those without a device). */
    int getNumOutputEntries() const;

    /** The device of the child at that index among the output entries; null when the
        child builds none or the index is out of range. */
    std::shared_ptr<OutputDevice> getOutputDevice (int index) const;

    /** The device built for that child node; null when none. */
    std::shared_ptr<OutputDevice> getOutputDeviceForNode (const juce::ValueTree& child) const;

    // PropertyOwner (message thread).
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    /** The controller a fresh MIDI output child gets on `channel`: the first of
        controllerChoices() that no other control-change MIDI output in the child's
        arrangement uses on that channel (20 when the child is in no arrangement or all
        are used). Outputs count on the channel and with the number they send with
        (channel limited to 1..16, number modulo 128). */
    static int chooseFreshMidiController (const juce::ValueTree& midiOutputChild, int channel);

private:
    struct Entry
    {
        juce::ValueTree node;
        std::shared_ptr<OutputDevice> device;   // null for a child that builds none
    };

    void updateAnyOutputDeviceSoloed();
    void addInitialContent();
    void removeAllEntries();

    /** Prepares a device that left the mapping output on the device-manager thread and
        lets the message thread release it (after any send that was holding it). */
    static void retire (std::shared_ptr<OutputDevice> device);

    std::atomic<juce::int64> uniqueId { 0 };
    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };
    std::atomic<bool> anyOutputDeviceSoloed { false };
    std::atomic<bool> initialiser { false };
    std::atomic<bool> exitMessage { false };
    std::atomic<double> outputValue { 1.0 };

    std::vector<Entry> outputDevices;            // one per output child, in child order
    juce::CriticalSection outputDevicesLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MappingOutput)
    JUCE_DECLARE_NON_COPYABLE (MappingOutput)
};
