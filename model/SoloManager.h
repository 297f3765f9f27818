#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Keeps the current arrangement's "SoloCount": the number of soloed mapping outputs,
    output children of mapping outputs and instruments in all its scenes.

    The count is taken from the tree afresh on every change that can move it, so it
    cannot drift through repeated notifications or undo and redo. Message thread only.
*/
class SoloManager : public juce::ValueTree::Listener
{
public:
    static SoloManager* getInstance();
    static SoloManager* getInstanceWithoutCreating() noexcept;
    static void deleteInstance();

    ~SoloManager() override;

    /** Stops watching the previous arrangement, watches `arrangement` and recounts. */
    void setArrangementTree (const juce::ValueTree& arrangement);

    const juce::ValueTree& getArrangementTree() const noexcept { return arrangementTree; }

    /** Counts from scratch and stores the count in "SoloCount" (without undo). */
    void recountSolo();

    int getSoloCount() const noexcept { return soloCount; }

    /** The soloed nodes of an arrangement tree, counted as the manager counts them. */
    static int countSoloedNodes (const juce::ValueTree& arrangement);

    /** True for "MAPPINGOUTPUT", "INSTRUMENT" and the seven output-child types. */
    static bool isSoloNodeType (const juce::Identifier& type);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

private:
    SoloManager();
    void storeCount (int count);
    static bool touchesSolo (const juce::ValueTree& node);

    juce::ValueTree arrangementTree;
    int soloCount = 0;

    JUCE_DECLARE_NON_COPYABLE (SoloManager)
};
