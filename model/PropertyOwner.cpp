/*
 * Shapes a tree node to what a model object registered, then lets the object listen to it; also
 * calls a process-wide hook when an inspectable object dies. The object leaves its old node first
 * and joins the new one only after the shaping, so its own callbacks never see a half-shaped node.
 * An invalid tree skips the shaping but still reaches checkTree() and refreshFromTree().
 */
#include "model/PropertyOwner.h"

#include <atomic>
#include <mutex>

namespace
{
    std::atomic<juce::ValueTree::Listener*> bindingExcludedListener { nullptr };

    std::mutex inspectableHookLock;
    std::function<void (Inspectable*)> inspectableHook;
}

PropertyOwner::PropertyOwner (const juce::Identifier& type) : nodeType (type) {}

void PropertyOwner::setBindingExcludedListener (juce::ValueTree::Listener* l)
{
    bindingExcludedListener = l;
}

void PropertyOwner::setValueTree (const juce::ValueTree& tree)
{
    valueTree.removeListener (this);
    valueTree = tree;

    if (valueTree.isValid())
    {
        auto* excluded = bindingExcludedListener.load();

        for (auto& p : registeredProperties)
            if (! valueTree.hasProperty (p.name))
            {
                if (excluded != nullptr)
                    valueTree.setPropertyExcludingListener (excluded, p.name, p.value, nullptr);
                else
                    valueTree.setProperty (p.name, p.value, nullptr);
            }

        // Removing a property moves the next one into slot i, so i advances only when the property
        // stays.
        for (int i = 0; i < valueTree.getNumProperties();)
        {
            auto name = valueTree.getPropertyName (i);
            if (registeredProperties.contains (name))
                ++i;
            else
                valueTree.removeProperty (name, nullptr);
        }

        for (auto& type : requiredChildTypes)
            if (! valueTree.getChildWithName (type).isValid())
                valueTree.appendChild (juce::ValueTree (type), nullptr);
    }

    checkTree();
    valueTree.addListener (this);
    refreshFromTree();
}

Inspectable::~Inspectable()
{
    std::function<void (Inspectable*)> hook;
    {
        std::lock_guard<std::mutex> l (inspectableHookLock);
        // The hook is copied and then called without the lock, so a hook that calls
        // setDestructionHook() does not deadlock.
        hook = inspectableHook;
    }
    if (hook)
        hook (this);
}

void Inspectable::setDestructionHook (std::function<void (Inspectable*)> hook)
{
    std::lock_guard<std::mutex> l (inspectableHookLock);
    inspectableHook = std::move (hook);
}
