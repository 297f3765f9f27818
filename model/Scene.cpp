/*
 * Keeps the live objects of one scene, and the cords between them, in step with the scene's tree
 * node. Edits flow one way: the helpers at the end change only the tree, and the listener
 * callbacks then build, wire, reorder or release objects, so undo and redo take the same path.
 * Binding builds everything at once, nodes before cords. wiredCords records the cords that are
 * really connected, which can be fewer than the tree lists. Initialiser and exit messages are not
 * sent directly but queued for the device thread.
 */
#include "model/Scene.h"

#include "devices/DeviceManager.h"
#include "model/Instrument.h"
#include "model/MappingOutput.h"
#include "model/SignalProcessor.h"

#include <algorithm>

namespace
{
    // A function-local static is created on the first call, so a factory can be set even during
    // the static initialisation of another source file. Until one is set the function is empty,
    // and buildObject() returns an invalid object for that kind of child.
    Scene::MappingInputFactory& mappingInputFactory()
    {
        static Scene::MappingInputFactory f;
        return f;
    }

    Scene::InstrumentFactory& instrumentFactory()
    {
        static Scene::InstrumentFactory f;
        return f;
    }

    template <typename Kind>
    std::shared_ptr<Kind> objectAs (const std::vector<SceneObject>& list, int index)
    {
        // An index outside the list gives null. The cast below is unchecked, so a list must hold
        // objects of its own Kind only.
        if (index < 0 || index >= (int) list.size())
            return {};
        return std::static_pointer_cast<Kind> (list[(size_t) index].object);
    }
}

void Scene::setMappingInputFactory (MappingInputFactory f)   { mappingInputFactory() = std::move (f); }
void Scene::setInstrumentFactory (InstrumentFactory f)       { instrumentFactory() = std::move (f); }

Scene::Scene (const juce::ValueTree& tree)
    : PropertyOwner (SceneIds::SCENE)
{
    const auto parent = tree.getParent();
    // The default title counts from one: the third child of its parent becomes "Scene 3". A tree
    // without a parent has index -1 and gets "Scene 0". A title already in the tree is kept.
    registerProperty (SceneIds::title, "Scene " + juce::String (parent.indexOf (tree) + 1));
    registerProperty (SceneIds::isGlobal, 0);
    registerProperty (SceneIds::ignoreGlobalScenes, 0);
    registerProperty (SceneIds::isStartUpScene, false);
    registerProperty (SceneIds::description, juce::String());
    registerProperty (SceneIds::colour, juce::String());

    registerChildType (SceneIds::MAPPINGINPUTLIST);
    registerChildType (SceneIds::MAPPINGOUTPUTLIST);
    registerChildType (SceneIds::CONNECTEDNODELIST);
    registerChildType (SceneIds::INSTRUMENTLIST);
    registerChildType (SceneIds::SIGNALPROCESSORLIST);

    // This must come last, because binding removes every property not registered by then. It calls
    // refreshFromTree() from inside the constructor, so an override in a class derived from Scene
    // would not run here.
    setValueTree (tree);
}

Scene::~Scene()
{
    valueTree.removeListener (this);
    // The flag is cleared directly and not through setActive(), so destroying an active scene
    // queues no exit messages.
    activity->active.store (false);
    scheduleAllForDeletion();
}

//==============================================================================
std::shared_ptr<MappingInput> Scene::getMappingInput (int i) const        { return objectAs<MappingInput> (mappingInputs, i); }
std::shared_ptr<MappingOutput> Scene::getMappingOutput (int i) const      { return objectAs<MappingOutput> (mappingOutputs, i); }
std::shared_ptr<SignalProcessor> Scene::getSignalProcessor (int i) const  { return objectAs<SignalProcessor> (signalProcessors, i); }
std::shared_ptr<Instrument> Scene::getInstrument (int i) const            { return objectAs<Instrument> (instruments, i); }

std::shared_ptr<Instrument> Scene::findInstrument (const juce::ValueTree& instrumentTree) const
{
    // Trees compare equal when they refer to the same node, not when their contents match, so a
    // copy of an instrument's tree finds nothing.
    for (auto& o : instruments)
        if (o.tree == instrumentTree)
            return std::static_pointer_cast<Instrument> (o.object);

    return {};
}

// The pointer returned shares ownership with the whole object but points at its SceneNode part, so
// holding it keeps the object alive. Instruments are not searched, so a cord cannot end at one. If
// two nodes had the same id, the first in list order would be found, inputs before outputs before
// processors.
std::shared_ptr<SceneNode> Scene::findNodeWithUniqueId (juce::int64 id) const
{
    for (auto* list : { &mappingInputs, &mappingOutputs, &signalProcessors })
        for (auto& o : *list)
            if (o.node != nullptr && o.node->getUniqueId() == id)
                return std::shared_ptr<SceneNode> (o.object, o.node);

    return {};
}

// Null means that the children of this list have no objects; the callbacks use it to ignore such
// lists.
std::vector<SceneObject>* Scene::listFor (const juce::Identifier& listType)
{
    if (listType == SceneIds::MAPPINGINPUTLIST)    return &mappingInputs;
    if (listType == SceneIds::MAPPINGOUTPUTLIST)   return &mappingOutputs;
    if (listType == SceneIds::SIGNALPROCESSORLIST) return &signalProcessors;
    if (listType == SceneIds::INSTRUMENTLIST)      return &instruments;
    return nullptr;
}

//==============================================================================
SceneObject Scene::buildObject (juce::ValueTree& child)
{
    if (child.hasType (SceneIds::MAPPINGINPUT))
    {
        if (auto& f = mappingInputFactory())
            return f (child, *this);
        return {};
    }

    if (child.hasType (SceneIds::MAPPINGOUTPUT))
    {
        auto output = std::make_shared<MappingOutput> (child);
        // The raw node pointer is taken before the move, since output is null afterwards.
        SceneNode* node = output.get();
        return SceneObject::make (std::move (output), child, node);
    }

    if (child.hasType (SceneIds::SIGNALPROCESSOR))
    {
        auto processor = std::make_shared<SignalProcessor> (child);
        SceneNode* node = processor.get();
        return SceneObject::make (std::move (processor), child, node);
    }

    if (child.hasType (SceneIds::INSTRUMENT))
    {
        if (auto& f = instrumentFactory())
            return f (*this, child);
        return {};
    }

    return {};
}

// Expects empty object lists, since it only appends. The cords come after all four lists because
// applyConnection() looks up both end nodes and silently skips a cord whose end is not built yet.
void Scene::buildNodesFromTree()
{
    for (auto listType : { SceneIds::MAPPINGINPUTLIST, SceneIds::MAPPINGOUTPUTLIST,
                           SceneIds::INSTRUMENTLIST, SceneIds::SIGNALPROCESSORLIST })
    {
        auto list = valueTree.getChildWithName (listType);
        auto* objects = listFor (listType);

        for (auto child : list)
        {
            auto built = buildObject (child);
            if (built.isValid())
                objects->push_back (std::move (built));
        }
    }

    for (const auto& connection : valueTree.getChildWithName (SceneIds::CONNECTEDNODELIST))
        applyConnection (connection);

    activity->isGlobal.store ((bool) valueTree.getProperty (SceneIds::isGlobal));
    activity->ignoresGlobalScenes.store ((bool) valueTree.getProperty (SceneIds::ignoreGlobalScenes));
}

// The deleter takes its own reference to each object before the list is cleared, so an object
// outlives its entry here until the device thread has detached it. An object without a deletable
// pointer just loses the list's reference.
void Scene::scheduleAllForDeletion()
{
    wiredCords.clear();

    auto* deleter = SafeDeleter::getInstance();

    for (auto* list : { &mappingInputs, &mappingOutputs, &signalProcessors, &instruments })
    {
        for (auto& o : *list)
            if (o.deletable != nullptr && deleter != nullptr)
                deleter->scheduleForDeletion (o.deletable);

        list->clear();
    }
}

void Scene::refreshFromTree()
{
    // A rebuild never reuses objects. The old ones must leave the lists first, or each node would
    // have two entries and findNodeWithUniqueId() would return the old one.
    if (! (mappingInputs.empty() && mappingOutputs.empty() && signalProcessors.empty() && instruments.empty()))
        scheduleAllForDeletion();

    wiredCords.clear();
    buildNodesFromTree();
}

//==============================================================================
Scene::Cord Scene::readCord (const juce::ValueTree& c)
{
    // A missing property reads as 0, so an entry without port numbers means port 0 at both ends.
    return { (juce::int64) c.getProperty (SceneIds::sourceUniqueId),
             (juce::int64) c.getProperty (SceneIds::destinationUniqueId),
             (int) c.getProperty (SceneIds::sourcePortNumber),
             (int) c.getProperty (SceneIds::destinationPortNumber) };
}

namespace
{
    // Whether `source` can be reached from `destination` along the cords that
    // `forEachCordFrom (id, visit)` names (visit (destinationOfCord) per cord leaving id).
    template <typename ForEachCordFrom>
    bool reachesBack (juce::int64 source, juce::int64 destination, ForEachCordFrom&& forEachCordFrom)
    {
        // A node wired to itself counts as a loop without any search.
        if (source == destination)
            return true;

        // A depth-first walk that starts at the destination. With cords 1 to 2 and 2 to 3, a new
        // cord from 3 to 1 starts at 1, goes on to 2 and reaches 3, the source, so it would close
        // a loop. A new cord from 1 to 3 starts at 3, finds no way on and is allowed.
        std::vector<juce::int64> toVisit { destination }, seen;

        while (! toVisit.empty())
        {
            const auto id = toVisit.back();
            toVisit.pop_back();

            if (id == source)
                return true;

            // Two paths can lead to the same node, and the tree may list cords that form a loop,
            // so without this check the walk could repeat work or never end.
            if (std::find (seen.begin(), seen.end(), id) != seen.end())
                continue;

            seen.push_back (id);
            forEachCordFrom (id, [&toVisit] (juce::int64 next) { toVisit.push_back (next); });
        }

        return false;
    }
}

// Looks only at wired cords, so an entry that was refused earlier does not count against a new
// one.
bool Scene::closesCycle (juce::int64 source, juce::int64 destination) const
{
    return reachesBack (source, destination, [this] (juce::int64 id, auto&& visit)
    {
        for (auto& cord : wiredCords)
            if (cord.source == id)
                visit (cord.destination);
    });
}

// Works on the tree alone and needs no Scene object. Unlike closesCycle() it follows every listed
// entry, including those that were never wired.
bool Scene::wouldCloseLoop (const juce::ValueTree& scene, juce::int64 sourceId, juce::int64 destinationId)
{
    const auto list = scene.getChildWithName (SceneIds::CONNECTEDNODELIST);

    return reachesBack (sourceId, destinationId, [&list] (juce::int64 id, auto&& visit)
    {
        for (const auto& c : list)
            if ((juce::int64) c.getProperty (SceneIds::sourceUniqueId) == id)
                visit ((juce::int64) c.getProperty (SceneIds::destinationUniqueId));
    });
}

void Scene::applyConnection (const juce::ValueTree& connection)
{
    const auto cord = readCord (connection);

    auto source = findNodeWithUniqueId (cord.source);
    auto destination = findNodeWithUniqueId (cord.destination);

    // A cord whose end node or port is missing stays in the tree without being wired or recorded.
    if (source == nullptr || destination == nullptr)
        return;

    auto receivePort = destination->getReceivePort (cord.destinationPort);
    if (receivePort == nullptr)
        return;

    auto sendPort = source->getSendPort (cord.sourcePort);
    if (sendPort == nullptr)
        return;

    const bool alreadyWired = std::find (wiredCords.begin(), wiredCords.end(), cord) != wiredCords.end();

    // A cord that would close a loop is left in the tree but never wired: a value
    // would otherwise circle for ever.
    if (! alreadyWired && closesCycle (cord.source, cord.destination))
        return;

    sendPort->addReceivePort (receivePort);

    // Equal entries in the tree share one record, which is why removeConnection() needs to erase
    // only one.
    if (! alreadyWired)
        wiredCords.push_back (cord);
}

// Runs after the entry has left the tree, so the search below sees only the entries that remain.
// Of two equal entries, removing the first changes nothing and removing the second unwires the
// cord.
void Scene::removeConnection (const juce::ValueTree& connection)
{
    const auto cord = readCord (connection);

    // Another equal entry may still be in the list; it keeps the cord wired.
    for (const auto& other : valueTree.getChildWithName (SceneIds::CONNECTEDNODELIST))
        if (readCord (other) == cord)
            return;

    auto it = std::find (wiredCords.begin(), wiredCords.end(), cord);
    // A cord that was refused or never resolved has no record and no wiring to undo.
    if (it == wiredCords.end())
        return;

    // The record goes before the nodes are looked up, so the cord is forgotten even when one of
    // its ends no longer exists.
    wiredCords.erase (it);

    auto source = findNodeWithUniqueId (cord.source);
    auto destination = findNodeWithUniqueId (cord.destination);

    if (source == nullptr || destination == nullptr)
        return;

    auto receivePort = destination->getReceivePort (cord.destinationPort);
    auto sendPort = source->getSendPort (cord.sourcePort);

    if (receivePort != nullptr && sendPort != nullptr)
        sendPort->removeReceivePort (receivePort);
}

//==============================================================================
void Scene::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in all nodes below it; only the scene's own properties
    // matter here.
    if (tree != valueTree)
        return;

    // The first two properties are copied into activity. For the last two the change itself is the
    // trigger and the value is not read; the constructor does not register them, so the next
    // binding removes them from the node.
    if (property == SceneIds::isGlobal)
        activity->isGlobal.store ((bool) tree.getProperty (property));
    else if (property == SceneIds::ignoreGlobalScenes)
        activity->ignoresGlobalScenes.store ((bool) tree.getProperty (property));
    else if (property == SceneIds::sendInitialisers)
        sendInitialiserMessages();
    else if (property == SceneIds::sendExitMessages)
        sendExitMessages();
}

void Scene::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Only children of the scene's direct lists pass. A list added to the scene itself, or a
    // change deeper inside a node, stops here.
    if (parent.getParent() != valueTree)
        return;

    if (child.hasType (SceneIds::CONNECTEDNODE))
    {
        applyConnection (child);
        return;
    }

    auto* list = listFor (parent.getType());
    if (list == nullptr)
        return;

    auto built = buildObject (child);
    if (! built.isValid())
        return;

    // Children without objects (a factory that builds nothing) have no entry, so the
    // position is counted among the siblings that have one.
    size_t position = 0;
    // With siblings A (has an object), B (has none) and the new child C at index 2, only A counts,
    // so C goes to position 1 of the object list.
    for (int i = 0; i < parent.indexOf (child); ++i)
    {
        auto sibling = parent.getChild (i);
        if (std::any_of (list->begin(), list->end(), [&] (const SceneObject& o) { return o.tree == sibling; }))
            ++position;
    }

    list->insert (list->begin() + (std::ptrdiff_t) std::min (position, list->size()), std::move (built));
    // Changes no property; it only tells the tree's listeners that the object exists. It follows
    // the insertion so that a listener looking the object up will find it.
    child.sendPropertyChangeMessage (SceneIds::nodeCreated);
}

void Scene::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent.getParent() != valueTree)
        return;

    if (child.hasType (SceneIds::CONNECTEDNODE))
    {
        removeConnection (child);
        return;
    }

    auto* list = listFor (parent.getType());
    if (list == nullptr)
        return;

    // Objects are matched by their node, so a child that built nothing removes nothing.
    auto it = std::find_if (list->begin(), list->end(), [&] (const SceneObject& o) { return o.tree == child; });
    if (it == list->end())
        return;

    // Moved out before the erase, which would otherwise drop the entry that the id and the
    // deletable pointer are still read from below.
    auto removed = std::move (*it);
    list->erase (it);

    // Cords of the node stay in the tree until their entries go; forget their wiring.
    if (removed.node != nullptr)
    {
        const auto id = removed.node->getUniqueId();
        // Once the records are gone, these cords no longer count in closesCycle(), and removing
        // their entries later ends early in removeConnection().
        wiredCords.erase (std::remove_if (wiredCords.begin(), wiredCords.end(),
                                          [id] (const Cord& c) { return c.source == id || c.destination == id; }),
                          wiredCords.end());
    }

    if (removed.deletable != nullptr)
        if (auto* deleter = SafeDeleter::getInstance())
            deleter->scheduleForDeletion (removed.deletable);
}

void Scene::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent.getParent() != valueTree)
        return;

    auto* list = listFor (parent.getType());
    if (list == nullptr)
        return;

    // Follow the children's new order.
    std::vector<SceneObject> reordered;
    for (const auto& child : parent)
    {
        // Entries are copied rather than moved, so the old list is still whole if the new order is
        // rejected below.
        auto it = std::find_if (list->begin(), list->end(), [&] (const SceneObject& o) { return o.tree == child; });
        if (it != list->end())
            reordered.push_back (*it);
    }

    // The new order is taken only when every object was found again; otherwise the swap would lose
    // the missing ones.
    if (reordered.size() == list->size())
        *list = std::move (reordered);
}

//==============================================================================
void Scene::setActive (bool shouldBeActive)
{
    // Setting the same state again does nothing, so initialisers and exit messages are queued once
    // per change.
    if (activity->active.load() == shouldBeActive)
        return;

    activity->active.store (shouldBeActive);

    if (shouldBeActive)
    {
        sendInitialiserMessages();
        return;
    }

    // Instruments end their notes (when their settings ask for it) before the exit messages.
    for (auto& o : instruments)
        if (auto instrument = std::static_pointer_cast<Instrument> (o.object))
            instrument->sceneDeactivated();

    sendExitMessages();
}

void Scene::sendInitialiserMessages() { queueMessages (false); }
void Scene::sendExitMessages()        { queueMessages (true); }

// Queues one job per output, in list order. Whether an output is marked is decided when its job
// runs, not here. Without a device manager nothing is queued, and none is created for the purpose.
void Scene::queueMessages (bool exitMessages)
{
    auto* manager = DeviceManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    for (size_t i = 0; i < mappingOutputs.size(); ++i)
    {
        std::weak_ptr<MappingOutput> weak = std::static_pointer_cast<MappingOutput> (mappingOutputs[i].object);

        manager->callOnDeviceThread ([weak, exitMessages]
        {
            if (auto output = weak.lock())
            {
                const bool marked = exitMessages ? output->isExitMessage() : output->isInitialiser();
                if (marked)
                    output->handleReceivedValue ((float) output->getOutputValue());
            }
        });
    }
}

//==============================================================================
juce::ValueTree Scene::addMappingInput (juce::ValueTree scene, juce::UndoManager* undo)
{
    juce::ValueTree input (SceneIds::MAPPINGINPUT);
    auto list = scene.getChildWithName (SceneIds::MAPPINGINPUTLIST);
    if (list.isValid())
        list.appendChild (input, undo);
    // The node is returned even when the scene has no input list; it then has no parent.
    return input;
}

juce::ValueTree Scene::addMappingOutput (juce::ValueTree scene, juce::UndoManager* undo)
{
    juce::ValueTree output (SceneIds::MAPPINGOUTPUT);
    auto list = scene.getChildWithName (SceneIds::MAPPINGOUTPUTLIST);
    if (list.isValid())
        list.appendChild (output, undo);
    return output;
}

// Copies the node only, not its cords. Keeping the old id is for callers that want existing
// entries to refer to the copy, since cords find their ends by id.
void Scene::addMappingOutputCopy (juce::ValueTree scene, const juce::ValueTree& mappingOutput,
                                  bool freshUniqueId, juce::UndoManager* undo)
{
    auto list = scene.getChildWithName (SceneIds::MAPPINGOUTPUTLIST);
    if (! list.isValid())
        return;

    auto copy = mappingOutput.createCopy();
    if (freshUniqueId)
        copy.setProperty (SceneIds::uniqueId, createUniqueId(), nullptr);

    list.appendChild (copy, undo);
}

void Scene::removeMappingInput (juce::ValueTree node, juce::UndoManager* undo)
{
    auto parent = node.getParent();
    auto grandparent = parent.getParent();

    if (! parent.isValid() || ! grandparent.isValid())
        return;

    // Cords go before the node. Undo runs in reverse, so the node is back first and
    // applyConnection() finds it when its cords return.
    removeConnectionsOfNode (grandparent, (juce::int64) node.getProperty (SceneIds::uniqueId), undo);
    parent.removeChild (node, undo);
}

void Scene::removeMappingOutput (juce::ValueTree node, juce::UndoManager* undo)
{
    auto parent = node.getParent();
    if (! parent.isValid())
        return;

    auto grandparent = parent.getParent();
    // Unlike removeMappingInput(), an output whose list belongs to no scene is still removed;
    // there are just no cords to clear.
    if (grandparent.isValid())
        removeConnectionsOfNode (grandparent, (juce::int64) node.getProperty (SceneIds::uniqueId), undo);

    parent.removeChild (node, undo);
}

void Scene::removeConnectionsOfNode (juce::ValueTree scene, juce::int64 id, juce::UndoManager* undo)
{
    auto list = scene.getChildWithName (SceneIds::CONNECTEDNODELIST);
    // Matches are collected first, because removing children while walking the list would shift
    // those not yet visited.
    juce::Array<juce::ValueTree> found;

    for (const auto& c : list)
        if ((juce::int64) c.getProperty (SceneIds::sourceUniqueId) == id
            || (juce::int64) c.getProperty (SceneIds::destinationUniqueId) == id)
            found.add (c);

    for (auto& c : found)
        list.removeChild (c, undo);
}

// Adds nothing when the scene has no cord list, when an equal cord is already listed, or when the
// cord would close a loop. The caller is not told which.
void Scene::connectNodes (juce::ValueTree scene, juce::int64 sourceId, juce::int64 destinationId,
                          int sourcePort, int destinationPort, juce::UndoManager* undo)
{
    auto list = scene.getChildWithName (SceneIds::CONNECTEDNODELIST);
    if (! list.isValid())
        return;

    const Cord wanted { sourceId, destinationId, sourcePort, destinationPort };

    for (const auto& c : list)
        if (readCord (c) == wanted)
            return;

    // The test goes by node ids alone, so choosing other ports does not make a loop acceptable.
    if (wouldCloseLoop (scene, sourceId, destinationId))
        return;

    juce::ValueTree connection (SceneIds::CONNECTEDNODE);
    // The properties are filled in before the append, because a bound scene reads them as soon as
    // the entry is added. Only the append is undoable, and undoing it removes the complete entry.
    connection.setProperty (SceneIds::sourceUniqueId, sourceId, nullptr);
    connection.setProperty (SceneIds::destinationUniqueId, destinationId, nullptr);
    connection.setProperty (SceneIds::sourcePortNumber, sourcePort, nullptr);
    connection.setProperty (SceneIds::destinationPortNumber, destinationPort, nullptr);
    list.appendChild (connection, undo);
}
