#pragma once

#include "model/EngineValues.h"
#include "model/PropertyOwner.h"
#include "model/SafeDeleter.h"
#include "model/SceneNode.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class MappingInput;
class MappingOutput;
class SignalProcessor;
class Instrument;
class Scene;

/** Node types and property names of scenes. */
namespace SceneIds
{
    inline const juce::Identifier SCENE               { "SCENE" };
    inline const juce::Identifier MAPPINGINPUTLIST    { "MAPPINGINPUTLIST" };
    inline const juce::Identifier MAPPINGINPUT        { "MAPPINGINPUT" };
    inline const juce::Identifier MAPPINGOUTPUTLIST   { "MAPPINGOUTPUTLIST" };
    inline const juce::Identifier MAPPINGOUTPUT       { "MAPPINGOUTPUT" };
    inline const juce::Identifier CONNECTEDNODELIST   { "CONNECTEDNODELIST" };
    inline const juce::Identifier CONNECTEDNODE       { "CONNECTEDNODE" };
    inline const juce::Identifier INSTRUMENTLIST      { "INSTRUMENTLIST" };
    inline const juce::Identifier INSTRUMENT          { "INSTRUMENT" };
    inline const juce::Identifier SIGNALPROCESSORLIST { "SIGNALPROCESSORLIST" };
    inline const juce::Identifier SIGNALPROCESSOR     { "SIGNALPROCESSOR" };

    inline const juce::Identifier title               { "Title" };
    inline const juce::Identifier isGlobal            { "IsGlobal" };
    inline const juce::Identifier ignoreGlobalScenes  { "IgnoreGlobalScenes" };
    inline const juce::Identifier isStartUpScene      { "IsStartUpScene" };
    inline const juce::Identifier description         { "Description" };
    inline const juce::Identifier colour              { "Colour" };
    inline const juce::Identifier uniqueId            { "UniqueId" };

    inline const juce::Identifier sourceUniqueId        { "SourceUniqueId" };
    inline const juce::Identifier destinationUniqueId   { "DestinationUniqueId" };
    inline const juce::Identifier sourcePortNumber      { "SourcePortNumber" };
    inline const juce::Identifier destinationPortNumber { "DestinationPortNumber" };

    inline const juce::Identifier nodeCreated         { "NODECREATED" };
    inline const juce::Identifier sendInitialisers    { "SendInitialisers" };
    inline const juce::Identifier sendExitMessages    { "SendExitMessages" };
}

/** One object a scene built for a child of one of its node lists. `object` owns it;
    `node` is its scene-graph part (null for instruments); `deletable` is what the
    deferred deletion receives. */
struct SceneObject
{
    std::shared_ptr<void> object;
    SceneNode* node = nullptr;
    std::shared_ptr<SafelyDeleted> deletable;
    juce::ValueTree tree;

    bool isValid() const noexcept { return object != nullptr; }

    template <typename Kind>
    static SceneObject make (std::shared_ptr<Kind> kind, const juce::ValueTree& tree, SceneNode* node)
    {
        SceneObject o;
        o.node = node;
        o.deletable = std::static_pointer_cast<SafelyDeleted> (kind);
        o.object = std::move (kind);
        o.tree = tree;
        return o;
    }
};

/** The live objects of one "SCENE" node: mapping inputs, mapping outputs, signal
    processors and instruments built from its lists, the cords between them, and
    whether the scene is active.

    Objects that leave the scene go to the deferred deletion, never straight to delete.
    The flags the engine reads live in a shared SceneActivity block that the scene's
    nodes hold too, so the device-manager thread never reads the Scene object itself.

    Message thread, except the jobs it queues for initialiser and exit messages.
*/
class Scene : public PropertyOwner
{
public:
    using MappingInputFactory = std::function<SceneObject (juce::ValueTree&, Scene&)>;
    using InstrumentFactory   = std::function<SceneObject (Scene&, juce::ValueTree&)>;

    /** The makers of mapping inputs and instruments. A factory that builds nothing (an
        empty function, or an invalid result) leaves the child without an object. */
    static void setMappingInputFactory (MappingInputFactory factory);
    static void setInstrumentFactory (InstrumentFactory factory);

    explicit Scene (const juce::ValueTree& tree);
    ~Scene() override;

    void setActive (bool shouldBeActive);
    bool isActive() const noexcept               { return activity->active.load(); }
    bool isGlobal() const noexcept               { return activity->isGlobal.load(); }
    bool ignoresGlobalScenes() const noexcept    { return activity->ignoresGlobalScenes.load(); }

    /** The block of flags the engine reads; shared with the scene's nodes. */
    const std::shared_ptr<SceneActivity>& getActivity() const noexcept { return activity; }

    void sendInitialiserMessages();
    void sendExitMessages();

    /** The scene-graph part of the input, output or processor with that id (searched in
        that order), sharing ownership of the object; empty when none. */
    std::shared_ptr<SceneNode> findNodeWithUniqueId (juce::int64 id) const;

    int getNumMappingInputs() const noexcept      { return (int) mappingInputs.size(); }
    int getNumMappingOutputs() const noexcept     { return (int) mappingOutputs.size(); }
    int getNumSignalProcessors() const noexcept   { return (int) signalProcessors.size(); }
    int getNumInstruments() const noexcept        { return (int) instruments.size(); }

    std::shared_ptr<MappingInput> getMappingInput (int index) const;
    std::shared_ptr<MappingOutput> getMappingOutput (int index) const;
    std::shared_ptr<SignalProcessor> getSignalProcessor (int index) const;
    std::shared_ptr<Instrument> getInstrument (int index) const;

    /** The instrument bound to that very node; empty when none. */
    std::shared_ptr<Instrument> findInstrument (const juce::ValueTree& instrumentTree) const;

    // Tree operations (the caller names the undo step).
    static juce::ValueTree addMappingInput (juce::ValueTree scene, juce::UndoManager* undo);
    static juce::ValueTree addMappingOutput (juce::ValueTree scene, juce::UndoManager* undo);
    static void addMappingOutputCopy (juce::ValueTree scene, const juce::ValueTree& mappingOutput,
                                      bool freshUniqueId, juce::UndoManager* undo);
    static void removeMappingInput (juce::ValueTree node, juce::UndoManager* undo);
    static void removeMappingOutput (juce::ValueTree node, juce::UndoManager* undo);
    static void removeConnectionsOfNode (juce::ValueTree scene, juce::int64 id, juce::UndoManager* undo);
    /** Appends a "CONNECTEDNODE" unless an equal one is there or the cord would close a
        loop (wouldCloseLoop): nothing is written then. */
    static void connectNodes (juce::ValueTree scene, juce::int64 sourceId, juce::int64 destinationId,
                              int sourcePort, int destinationPort, juce::UndoManager* undo);

    /** True when a cord from `sourceId` to `destinationId` would let a value come back to
        its source along the scene's cords (a node into itself included). The one rule for
        the editor and the engine: the engine never wires such a cord from a file either. */
    static bool wouldCloseLoop (const juce::ValueTree& scene, juce::int64 sourceId, juce::int64 destinationId);

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

    /** Number of cords currently wired (for tests and diagnostics). */
    int getNumWiredCords() const noexcept         { return (int) wiredCords.size(); }

private:
    struct Cord
    {
        juce::int64 source, destination;
        int sourcePort, destinationPort;
        bool operator== (const Cord& o) const noexcept
        {
            return source == o.source && destination == o.destination
                && sourcePort == o.sourcePort && destinationPort == o.destinationPort;
        }
    };

    static Cord readCord (const juce::ValueTree& connection);
    std::vector<SceneObject>* listFor (const juce::Identifier& listType);
    SceneObject buildObject (juce::ValueTree& child);
    void buildNodesFromTree();
    void scheduleAllForDeletion();
    void applyConnection (const juce::ValueTree& connection);
    void removeConnection (const juce::ValueTree& connection);
    bool closesCycle (juce::int64 source, juce::int64 destination) const;
    void queueMessages (bool exitMessages);

    std::shared_ptr<SceneActivity> activity = std::make_shared<SceneActivity>();
    std::vector<SceneObject> mappingInputs, mappingOutputs, signalProcessors, instruments;
    std::vector<Cord> wiredCords;

    JUCE_DECLARE_NON_COPYABLE (Scene)
};
