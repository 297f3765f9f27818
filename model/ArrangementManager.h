#pragma once

#include "model/Arrangement.h"
#include "model/MidiAssignment.h"
#include "model/PropertyOwner.h"

#include <memory>
#include <unordered_map>

namespace ArrangementManagerIds
{
    inline const juce::Identifier ARRANGEMENTMANAGER   { "ARRANGEMENTMANAGER" };
    inline const juce::Identifier currentArrangement   { "CurrentArrangement" };
    inline const juce::Identifier INPUTIDENTIFIER      { "INPUTIDENTIFIER" };
    inline const juce::Identifier DEVICEFEEDBACKOUTPUT { "DEVICEFEEDBACKOUTPUT" };
    inline const juce::Identifier deviceUniqueId       { "DeviceUniqueId" };
}

/** Appends to `result` every node at or below `tree` of type `type`, without looking
    inside a node that matches. */
void findAllChildrenOfType (const juce::ValueTree& tree, juce::Array<juce::ValueTree>& result,
                            const juce::Identifier& type);

/** Owner of the project's "ARRANGEMENTMANAGER" node: the arrangements, the index of the
    current one, the one Arrangement object bound to it, the arrangements' MIDI
    triggers, and the removal of everything that uses a device. A bound node always has
    an arrangement with a scene. Message thread, except getInstance and
    setCurrentArrangement (any thread).
*/
class ArrangementManager : public PropertyOwner
{
public:
    static ArrangementManager* getInstance();
    static ArrangementManager* getInstanceWithoutCreating() noexcept;
    static void deleteInstance();

    ~ArrangementManager() override;

    /** Asks for the arrangement at `index` to become current (posted to the message
        thread; its first start-up scene becomes its current scene). Any thread. */
    void setCurrentArrangement (int index);

    void addArrangement (const juce::String& name);
    void addArrangementTree (juce::ValueTree arrangement);
    juce::ValueTree getCurrentSceneTree() const;

    void rebuildMidiAssignments();
    void cancelMidiLearn();

    int countEntitiesThatUseDevice (int deviceUniqueId) const;

    /** Removes every mapping input, instrument and mapping output that uses the device.
        The removal cannot be undone, and when it removes anything the undo history goes
        with it: the steps recorded before find their nodes by position in the lists it
        changed, and would otherwise undo or redo other mappings than theirs. */
    void removeAllEntitiesThatUseDevice (int deviceUniqueId);

    Arrangement& getCurrentArrangement() noexcept { return currentArrangement; }

    /** The trigger of the arrangement at that index; null when it has none. */
    std::shared_ptr<MidiAssignment> getMidiAssignment (int arrangementIndex) const;
    const std::unordered_map<int, std::shared_ptr<MidiAssignment>>& getMidiAssignments() const noexcept { return midiAssignments; }

    juce::ValueTree midiLearnArrangement;

    void checkTree() override;
    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

private:
    ArrangementManager();
    void bindArrangement (const juce::ValueTree& arrangement);
    void selectArrangement (int index);

    Arrangement currentArrangement;
    std::unordered_map<int, std::shared_ptr<MidiAssignment>> midiAssignments;
    bool keepBinding = false;   // "CurrentArrangement" follows the bound node without a re-bind

    std::shared_ptr<ArrangementManager*> aliveToken = std::make_shared<ArrangementManager*> (this);

    JUCE_DECLARE_NON_COPYABLE (ArrangementManager)
};
