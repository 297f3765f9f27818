/*
 * Keeps the list of arrangements as a tree and binds one of them to the single live
 * currentArrangement. The stored CurrentArrangement index drives this: writing a new value, or
 * sending its change message, reaches valueTreePropertyChanged, which binds the arrangement at
 * that index. When only the index moves, keepBinding holds back a needless rebind. MIDI
 * assignments are a cache keyed by child index, rebuilt when arrangements are added, removed or
 * reordered. Removing a device's users edits the trees directly, without undo.
 */
#include "model/ArrangementManager.h"
#include "model/Scene.h"
#include "devices/DeviceFeedbackOutputDevice.h"
#include "devices/SceneSwitchOutputDevice.h"
#include "model/Instrument.h"
#include "model/MappingInput.h"
#include "model/ProcessorFactory.h"
#include "model/UndoController.h"
#include "platform/PromptScope.h"

#include <atomic>
#include <mutex>

namespace
{
    std::mutex instanceLock;
    std::atomic<ArrangementManager*> instance { nullptr };
    bool constructing = false;
}

// Adds matches to result in tree order, the given tree included. A match is not searched further,
// so a node of the same type inside it is not listed.
void findAllChildrenOfType (const juce::ValueTree& tree, juce::Array<juce::ValueTree>& result,
                            const juce::Identifier& type)
{
    if (tree.hasType (type))
    {
        result.add (tree);
        return;
    }

    for (const auto& child : tree)
        findAllChildrenOfType (child, result, type);
}

//==============================================================================
ArrangementManager* ArrangementManager::getInstance()
{
    if (auto* existing = instance.load())
        return existing;

    std::lock_guard<std::mutex> lock (instanceLock);

    // Another thread may have created the manager while this one waited for the lock.
    if (auto* existing = instance.load())
        return existing;

    if (constructing)
        return nullptr;

    constructing = true;
    auto* created = new ArrangementManager();
    constructing = false;
    instance.store (created);
    return created;
}

ArrangementManager* ArrangementManager::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

void ArrangementManager::deleteInstance()
{
    ArrangementManager* doomed = nullptr;
    {
        std::lock_guard<std::mutex> lock (instanceLock);
        // The pointer is taken out under the lock and the object deleted after its release, so the
        // destructor runs unlocked and getInstanceWithoutCreating no longer returns the dying
        // manager.
        doomed = instance.exchange (nullptr);
    }
    delete doomed;
}

// The Scene factories are installed here, before an arrangement can be bound, because binding one
// builds the Scene objects that use them.
ArrangementManager::ArrangementManager()
    : PropertyOwner (ArrangementManagerIds::ARRANGEMENTMANAGER)
{
    registerProperty (ArrangementManagerIds::currentArrangement, -1);
    SceneSwitchOutputDevice::registerKind();
    DeviceFeedbackOutputDevice::registerKind();

    // Mapping inputs are built here rather than in Scene, which knows them only through
    // this hook.
    Scene::setMappingInputFactory ([] (juce::ValueTree& tree, Scene& scene)
    {
        auto input = std::make_shared<MappingInput> (tree, scene.getActivity());
        // Taken before the move below, after which input is empty.
        SceneNode* node = input.get();
        return SceneObject::make (std::move (input), tree, node);
    });

    // Instruments too: the kind follows the node's "Type"; an unknown type builds nothing.
    Scene::setInstrumentFactory ([] (Scene& scene, juce::ValueTree& tree)
    {
        if (auto instrument = createInstrument (tree, scene.getActivity()))
            return SceneObject::make (std::move (instrument), tree, nullptr);
        return SceneObject();
    });

    if (auto* processors = ProcessorFactory::getInstance())
        processors->registerStartUpProcessors();
}

ArrangementManager::~ArrangementManager()
{
    std::atomic_store (&aliveToken, std::shared_ptr<ArrangementManager*>());
    valueTree.removeListener (this);

    // The pointer is cleared only if it still names this object: deleteInstance has emptied it
    // already, and a newer manager must stay. The local copy is needed because a failed exchange
    // overwrites it.
    ArrangementManager* self = this;
    instance.compare_exchange_strong (self, nullptr);

    midiAssignments.clear();
    // Cleared directly, since cancelMidiLearn would send a change message during teardown.
    midiLearnArrangement = {};
}

//==============================================================================
void ArrangementManager::checkTree()
{
    if (valueTree.getNumChildren() == 0)
    {
        addArrangement ("New Arrangement");
        bindArrangement (valueTree.getChild (0));
    }
}

void ArrangementManager::bindArrangement (const juce::ValueTree& arrangement)
{
    currentArrangement.setValueTree (arrangement);
}

void ArrangementManager::refreshFromTree()
{
    // Whatever index is stored, the first ARRANGEMENT child is the one bound, and the stored index
    // is overwritten to match. One that is bound already is not bound again.
    const auto first = valueTree.getChildWithName (ArrangementIds::ARRANGEMENT);

    if (first.isValid() && currentArrangement.getValueTree() != first)
        bindArrangement (first);

    if (first.isValid() && first.getNumChildren() == 0)
        currentArrangement.addScene ({});

    // The tree names the arrangement that is bound.
    if (first.isValid())
    {
        // Writing the index calls valueTreePropertyChanged at once; the flag stops it from binding
        // the same arrangement again and rebuilding its scenes. It is restored at the end of the
        // block.
        const juce::ScopedValueSetter<bool> follow (keepBinding, true);
        valueTree.setProperty (ArrangementManagerIds::currentArrangement, valueTree.indexOf (first), nullptr);
    }

    rebuildMidiAssignments();

    // Another project's arrangements may be shown now: menus and questions about the
    // previous ones are stale.
    vorlet::PromptScope::recheckOpenPrompts();
}

void ArrangementManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == valueTree && property == ArrangementManagerIds::currentArrangement)
    {
        const int i = (int) tree.getProperty (property);

        // An index out of range, such as -1, leaves the present binding alone.
        if ((unsigned int) i < (unsigned int) valueTree.getNumChildren())
        {
            auto arrangement = valueTree.getChild (i);

            // The flag spares only an arrangement that is bound already; a different one at this
            // index is still bound.
            if (! (keepBinding && currentArrangement.getValueTree() == arrangement))
                bindArrangement (arrangement);
        }

        return;
    }

    if (property == ArrangementIds::midiAssignment)
        rebuildMidiAssignments();
}

void ArrangementManager::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // A new arrangement can shift the indices of those after it, which are the keys of the
    // assignments.
    if (parent == valueTree && child.hasType (ArrangementIds::ARRANGEMENT))
        rebuildMidiAssignments();
}

void ArrangementManager::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (parent != valueTree || ! child.hasType (ArrangementIds::ARRANGEMENT))
        return;

    // The child has already left the tree, so the index is still the old one while the count is
    // the new one.
    const int current = (int) valueTree.getProperty (ArrangementManagerIds::currentArrangement);
    const int remaining = valueTree.getNumChildren();

    if (remaining == 0)
    {
        // A project never stays without an arrangement.
        addArrangement ("New Arrangement");
        // This reaches the new arrangement because addArrangement has just bound it through
        // valueTreePropertyChanged.
        currentArrangement.addScene ({});
    }
    else if (index < current)
    {
        // The current arrangement stays current; only its index moves.
        const juce::ScopedValueSetter<bool> follow (keepBinding, true);
        valueTree.setProperty (ArrangementManagerIds::currentArrangement, current - 1, nullptr);
    }
    else if (index == current && current < remaining)
    {
        // The next arrangement now has the same index, so setProperty would see no change and bind
        // nothing; the message makes the binding happen.
        valueTree.sendPropertyChangeMessage (ArrangementManagerIds::currentArrangement);
    }
    else if (index == current)
    {
        // The current arrangement was the last in the list, for example index 2 of three. The
        // first is selected by a posted message, so the removed tree stays bound until that runs.
        setCurrentArrangement (0);
    }

    rebuildMidiAssignments();
}

void ArrangementManager::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // Reorders anywhere below matter only for the arrangement list itself.
    if (parent == valueTree)
        rebuildMidiAssignments();
}

//==============================================================================
void ArrangementManager::setCurrentArrangement (int index)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->hasStopMessageBeenSent())
        return;

    std::weak_ptr<ArrangementManager*> weak = std::atomic_load (&aliveToken);

    juce::MessageManager::callAsync ([weak, index]
    {
        if (auto alive = weak.lock())
            (*alive)->selectArrangement (index);
    });
}

void ArrangementManager::selectArrangement (int index)
{
    if (! valueTree.isValid() || (unsigned int) index >= (unsigned int) valueTree.getNumChildren())
        return;

    auto chosen = valueTree.getChild (index);
    if (chosen == currentArrangement.getValueTree())
        return;

    // The start-up scene is stored before the arrangement is bound, so
    // Arrangement::refreshFromTree finds it when building the scenes. The first flagged scene
    // wins; without one, the stored CurrentScene is kept.
    for (int i = 0; i < chosen.getNumChildren(); ++i)
    {
        if ((bool) chosen.getChild (i).getProperty (SceneIds::isStartUpScene))
        {
            chosen.setProperty (ArrangementIds::currentScene, i, nullptr);
            break;
        }
    }

    if ((int) valueTree.getProperty (ArrangementManagerIds::currentArrangement) == index)
        valueTree.sendPropertyChangeMessage (ArrangementManagerIds::currentArrangement);
    else
        valueTree.setProperty (ArrangementManagerIds::currentArrangement, index, nullptr);
}

void ArrangementManager::addArrangement (const juce::String& name)
{
    juce::ValueTree arrangement (ArrangementIds::ARRANGEMENT);
    if (name.isNotEmpty())
        arrangement.setProperty (ArrangementIds::name, name, nullptr);

    addArrangementTree (arrangement);
}

// The new arrangement becomes current before this returns, whereas setCurrentArrangement posts. If
// the only arrangement was removed, the stored index can still be 0 and the new one lands at 0
// too; the message then replaces a write that would notify nobody.
void ArrangementManager::addArrangementTree (juce::ValueTree arrangement)
{
    valueTree.appendChild (arrangement, nullptr);
    const int index = valueTree.indexOf (arrangement);

    if ((int) valueTree.getProperty (ArrangementManagerIds::currentArrangement) == index)
        valueTree.sendPropertyChangeMessage (ArrangementManagerIds::currentArrangement);
    else
        valueTree.setProperty (ArrangementManagerIds::currentArrangement, index, nullptr);
}

juce::ValueTree ArrangementManager::getCurrentSceneTree() const
{
    const auto arrangement = currentArrangement.getValueTree();
    const int s = (int) arrangement.getProperty (ArrangementIds::currentScene, -1);

    // The unsigned test rejects -1 as well as indices past the end; an invalid arrangement has no
    // children and ends here too.
    if ((unsigned int) s < (unsigned int) arrangement.getNumChildren())
        return arrangement.getChild (s);

    return {};
}

void ArrangementManager::rebuildMidiAssignments()
{
    cancelMidiLearn();
    midiAssignments.clear();

    for (int i = 0; i < valueTree.getNumChildren(); ++i)
    {
        const auto text = valueTree.getChild (i).getProperty (ArrangementIds::midiAssignment).toString();
        if (text.isEmpty())
            continue;

        auto assignment = std::make_shared<MidiAssignment>();
        assignment->fromString (text);
        midiAssignments[i] = assignment;
    }
}

std::shared_ptr<MidiAssignment> ArrangementManager::getMidiAssignment (int arrangementIndex) const
{
    // Null means an unknown index or an arrangement without assignment text, which the rebuild
    // skips.
    auto it = midiAssignments.find (arrangementIndex);
    return it != midiAssignments.end() ? it->second : nullptr;
}

void ArrangementManager::cancelMidiLearn()
{
    if (! midiLearnArrangement.isValid())
        return;

    // The field is emptied before the message goes out: valueTreePropertyChanged answers it with
    // rebuildMidiAssignments, which calls this method again and must find nothing to cancel.
    // Otherwise the calls would repeat without end.
    auto waiting = midiLearnArrangement;
    midiLearnArrangement = {};
    waiting.sendPropertyChangeMessage (ArrangementIds::midiAssignment);
}

//==============================================================================
namespace
{
    bool usesDevice (const juce::ValueTree& node, const juce::Identifier& type, int id)
    {
        juce::Array<juce::ValueTree> found;
        findAllChildrenOfType (node, found, type);

        for (auto& f : found)
            if ((int) f.getProperty (ArrangementManagerIds::deviceUniqueId) == id)
                return true;

        return false;
    }

    int countUses (const juce::ValueTree& root, const juce::Identifier& type, int id)
    {
        juce::Array<juce::ValueTree> found;
        findAllChildrenOfType (root, found, type);

        int n = 0;
        for (auto& f : found)
            if ((int) f.getProperty (ArrangementManagerIds::deviceUniqueId) == id)
                ++n;

        return n;
    }
}

// Counts references, not mappings: a mapping with two input identifiers for the device adds 2.
int ArrangementManager::countEntitiesThatUseDevice (int id) const
{
    return countUses (valueTree, ArrangementManagerIds::INPUTIDENTIFIER, id)
         + countUses (valueTree, ArrangementManagerIds::DEVICEFEEDBACKOUTPUT, id);
}

void ArrangementManager::removeAllEntitiesThatUseDevice (int id)
{
    // The candidates are collected before the first removal, so removing nodes cannot disturb the
    // search, and the ValueTree handles keep each node alive until its turn.
    juce::Array<juce::ValueTree> inputs, outputs, instruments;
    findAllChildrenOfType (valueTree, inputs, SceneIds::MAPPINGINPUT);
    findAllChildrenOfType (valueTree, outputs, SceneIds::MAPPINGOUTPUT);
    findAllChildrenOfType (valueTree, instruments, SceneIds::INSTRUMENT);

    bool removed = false;
    for (auto& input : inputs)
        if (usesDevice (input, ArrangementManagerIds::INPUTIDENTIFIER, id))
        {
            Scene::removeMappingInput (input, nullptr);
            removed = true;
        }

    for (auto& instrument : instruments)
        if (usesDevice (instrument, ArrangementManagerIds::INPUTIDENTIFIER, id))
        {
            instrument.getParent().removeChild (instrument, nullptr);
            removed = true;
        }

    for (auto& output : outputs)
    {
        bool feedsBack = false;
        // Only direct children are examined, and the flag ensures that an output with two matching
        // children is removed once.
        for (const auto& child : output)
            if (child.hasType (ArrangementManagerIds::DEVICEFEEDBACKOUTPUT)
                && (int) child.getProperty (ArrangementManagerIds::deviceUniqueId) == id)
                feedsBack = true;

        if (feedsBack)
        {
            Scene::removeMappingOutput (output, nullptr);
            removed = true;
        }
    }

    // Undo then acts on nothing rather than on the wrong node (the user was told that
    // this removal cannot be undone).
    if (removed)
        UndoController::clearHistory();
}
