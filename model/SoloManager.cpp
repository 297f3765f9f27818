/*
 * Keeps a count of soloed nodes stored on the arrangement tree by recounting the whole tree
 * instead of adjusting a running total. The manager listens to one arrangement at a time; its
 * callbacks filter by node type and property, then call recountSolo, which caches the result and
 * writes it back. It is a singleton made on first use, and it stays registered with PropertyOwner
 * from construction to destruction.
 */
#include "model/SoloManager.h"
#include "model/PropertyOwner.h"

#include <atomic>
#include <mutex>

namespace
{
    // Serialises creation and deletion. The pointer itself is atomic, so getInstance can return an
    // existing manager without taking the lock.
    std::mutex instanceLock;
    std::atomic<SoloManager*> instance { nullptr };

    const juce::Identifier soloId              { "Solo" };
    const juce::Identifier soloCountId         { "SoloCount" };
    const juce::Identifier mappingOutputType   { "MAPPINGOUTPUT" };
    const juce::Identifier mappingOutputList   { "MAPPINGOUTPUTLIST" };
    const juce::Identifier instrumentType      { "INSTRUMENT" };
    const juce::Identifier instrumentList      { "INSTRUMENTLIST" };
    const juce::Identifier sceneType           { "SCENE" };

    // Decides which nodes trigger a recount. countSoloedNodes counts children of an output
    // whatever their type, so a new output child type must also be listed here for its solo
    // changes to be noticed.
    const juce::Identifier soloNodeTypes[] = {
        "MAPPINGOUTPUT", "INSTRUMENT",
        "MIDIOUTPUT", "OSCOUTPUT", "SCENESWITCHOUTPUT", "DEVICEFEEDBACKOUTPUT",
        "GLOBALMUTEOUTPUT", "SYSTEMCONTROLOUTPUT", "SPEECHOUTPUT"
    };

    int soloOf (const juce::ValueTree& node)
    {
        return (bool) node.getProperty (soloId, false) ? 1 : 0;
    }
}

SoloManager::SoloManager()
{
    PropertyOwner::setBindingExcludedListener (this);
}

SoloManager::~SoloManager()
{
    arrangementTree.removeListener (this);
    PropertyOwner::setBindingExcludedListener (nullptr);
    // Clears the pointer only if it still refers to this object. The destructor must not take
    // instanceLock, because deleteInstance already holds it and std::mutex is not recursive.
    SoloManager* self = this;
    instance.compare_exchange_strong (self, nullptr);
}

SoloManager* SoloManager::getInstance()
{
    if (auto* existing = instance.load())
        return existing;

    std::lock_guard<std::mutex> lock (instanceLock);

    // Checked again under the lock, since another thread may have created the manager after the
    // first check.
    if (auto* existing = instance.load())
        return existing;

    auto* created = new SoloManager();
    instance.store (created);
    return created;
}

SoloManager* SoloManager::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

void SoloManager::deleteInstance()
{
    std::lock_guard<std::mutex> lock (instanceLock);
    delete instance.load();
    instance.store (nullptr);
}

bool SoloManager::isSoloNodeType (const juce::Identifier& type)
{
    for (auto& t : soloNodeTypes)
        if (t == type)
            return true;

    return false;
}

void SoloManager::setArrangementTree (const juce::ValueTree& arrangement)
{
    // JUCE listeners belong to the ValueTree handle they were added to, so the member handle is
    // detached, pointed at the new tree and attached again.
    arrangementTree.removeListener (this);
    arrangementTree = arrangement;
    arrangementTree.addListener (this);
    recountSolo();
}

int SoloManager::countSoloedNodes (const juce::ValueTree& arrangement)
{
    int count = 0;

    for (const auto& scene : arrangement)
    {
        // A scene without this list yields an invalid tree, which has no children and so adds
        // nothing.
        for (const auto& output : scene.getChildWithName (mappingOutputList))
        {
            if (! output.hasType (mappingOutputType))
                continue;

            count += soloOf (output);

            // Children count in addition to their parent: a soloed output with two soloed children
            // adds 3.
            for (const auto& child : output)
                count += soloOf (child);
        }

        for (const auto& instrument : scene.getChildWithName (instrumentList))
            if (instrument.hasType (instrumentType))
                count += soloOf (instrument);
    }

    return count;
}

void SoloManager::recountSolo()
{
    if (arrangementTree.isValid())
        storeCount (countSoloedNodes (arrangementTree));
}

void SoloManager::storeCount (int count)
{
    soloCount = count;
    // This write notifies the manager itself, but valueTreePropertyChanged ignores every property
    // except "Solo", so no recount loop starts.
    arrangementTree.setProperty (soloCountId, count, nullptr);
}

bool SoloManager::touchesSolo (const juce::ValueTree& node)
{
    // A scene carries no counted solo of its own, but can bring or take away soloed nodes inside
    // it.
    if (node.hasType (sceneType))
        return true;

    if (isSoloNodeType (node.getType()))
        return true;

    return false;
}

void SoloManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != soloId || ! isSoloNodeType (tree.getType()))
        return;

    // A removed "Solo" changes nothing; any other change is counted afresh, so a
    // repeated notification or an undo cannot move the count away from the tree.
    if (! tree.hasProperty (soloId))
        return;

    recountSolo();
}

void SoloManager::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (touchesSolo (child))
        recountSolo();
}

void SoloManager::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    // JUCE reports a removal after the child has left its parent, so the recount no longer sees
    // it.
    if (touchesSolo (child))
        recountSolo();
}
