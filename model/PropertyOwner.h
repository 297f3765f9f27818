#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <functional>

namespace juce { class Component; }

/** Base of every model object that mirrors one node of the project tree.

    A subclass registers its properties (with defaults) and required child lists in
    its constructor and then binds itself with setValueTree(), which brings the node
    into the exact shape the class expects before the object starts listening.
*/
class PropertyOwner : public juce::ValueTree::Listener
{
public:
    explicit PropertyOwner (const juce::Identifier& nodeType);
    ~PropertyOwner() override = default;

    /** Binds the object to `tree`: adds missing registered properties with their
        defaults, removes foreign ones, creates missing child lists, calls
        checkTree(), starts listening and calls refreshFromTree(). */
    void setValueTree (const juce::ValueTree& tree);

    /** Rebuilds all cached state of the object from valueTree. */
    virtual void refreshFromTree() = 0;

    /** Lets a class complete or repair its node after the generic normalisation. */
    virtual void checkTree() {}

    const juce::ValueTree& getValueTree() const noexcept          { return valueTree; }
    const juce::Identifier& getNodeType() const noexcept          { return nodeType; }
    const juce::NamedValueSet& getRegisteredProperties() const    { return registeredProperties; }
    const juce::Array<juce::Identifier>& getRequiredChildTypes() const { return requiredChildTypes; }

    /** The listener left out of the notifications for properties added while binding
        (the solo manager registers itself here, so that properties appearing on load
        are not counted as user edits). */
    static void setBindingExcludedListener (juce::ValueTree::Listener* listener);

protected:
    void registerProperty (const juce::Identifier& id, const juce::var& defaultValue) { registeredProperties.set (id, defaultValue); }
    void registerChildType (const juce::Identifier& type)                           { requiredChildTypes.add (type); }

    const juce::Identifier nodeType;
    juce::ValueTree valueTree;
    juce::NamedValueSet registeredProperties;
    juce::Array<juce::Identifier> requiredChildTypes;
};

/** Mix-in of objects that own an inspector page. */
class Inspectable
{
public:
    virtual ~Inspectable();

    /** Returns a newly created inspector for this object, owned by the caller. */
    virtual juce::Component* createInspector() = 0;

    /** The inspector container registers this hook: it is called with the object being
        destroyed so that the container can drop the inspector it shows for it. */
    static void setDestructionHook (std::function<void (Inspectable*)> hook);
};
