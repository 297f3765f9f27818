#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace genki
{

/** A listener on one tree and everything below it, with its three callbacks as
    functions: a property changed, a child was added, a child was removed. Calls come
    on the thread that changed the tree. Stops listening when destroyed. */
class ValueTreeListener : private juce::ValueTree::Listener
{
public:
    ValueTreeListener() = default;
    ~ValueTreeListener() override  { stopListening(); }

    std::function<void (juce::ValueTree& tree, const juce::Identifier& property)> propertyChanged;
    std::function<void (juce::ValueTree& parent, juce::ValueTree& child)> childAdded;
    std::function<void (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex)> childRemoved;

    void listenTo (const juce::ValueTree& tree)
    {
        stopListening();
        listened = tree;
        listened.addListener (this);
    }

    void stopListening()
    {
        listened.removeListener (this);
        listened = {};
    }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (propertyChanged)
            propertyChanged (tree, property);
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        if (childAdded)
            childAdded (parent, child);
    }

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override
    {
        if (childRemoved)
            childRemoved (parent, child, index);
    }

    juce::ValueTree listened;

    JUCE_DECLARE_NON_COPYABLE (ValueTreeListener)
};

} // namespace genki
