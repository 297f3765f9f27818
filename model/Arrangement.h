#pragma once

#include "model/PropertyOwner.h"
#include "model/Scene.h"

#include <atomic>
#include <memory>

class Instrument;

namespace ArrangementIds
{
    inline const juce::Identifier ARRANGEMENT               { "ARRANGEMENT" };
    inline const juce::Identifier numScenes                 { "NumScenes" };
    inline const juce::Identifier name                      { "Name" };
    inline const juce::Identifier currentScene              { "CurrentScene" };
    inline const juce::Identifier soloCount                 { "SoloCount" };
    inline const juce::Identifier associatedProjectFileList { "AssociatedProjectFileList" };
    inline const juce::Identifier autoLoadAssociatedFiles   { "AutoLoadAssociatedFiles" };
    inline const juce::Identifier midiAssignment            { "MidiAssignment" };

    inline const juce::Identifier SCENESWITCHOUTPUT         { "SCENESWITCHOUTPUT" };
    inline const juce::Identifier sceneToSwitchTo           { "SceneToSwitchTo" };
}

/** The live view of the current "ARRANGEMENT" node: one Scene per "SCENE" child and
    the index of the active scene. The one instance is re-bound whenever the current
    arrangement changes.

    The engine never reads Scene objects: whenever the current scene or the scenes
    change, the arrangement publishes the current scene's shared flag block
    (setCurrentSceneActivity), which stays valid after the Scene itself is gone.

    Message thread, except setCurrentActiveScene (any thread; it only posts).
*/
class Arrangement : public PropertyOwner
{
public:
    Arrangement();
    ~Arrangement() override;

    /** Asks for the scene at `index` to become current; the switch happens later on the
        message thread (indices out of range are ignored there). Any thread. */
    void setCurrentActiveScene (int index);

    int getCurrentActiveScene() const noexcept { return currentActiveScene.load(); }

    void addScene (const juce::String& name);
    void addSceneCopy (const juce::ValueTree& scene, bool prefixWithCopyOf, bool makeCurrent);
    static void removeScene (juce::ValueTree arrangement, int index);
    static void sendInitialisersOfScene (juce::ValueTree arrangement, int index);
    static void sendExitMessagesOfScene (juce::ValueTree arrangement, int index);

    std::shared_ptr<Instrument> findInstrument (const juce::ValueTree& instrument) const;
    void addAssociatedFile (const juce::String& path);

    int getNumScenes() const noexcept               { return scenes.size(); }
    Scene* getScene (int index) const noexcept      { return scenes[index]; }

    void refreshFromTree() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;

private:
    void applyCurrentScene();
    void publishCurrentScene();
    static void handOverSoloCount (int count);

    juce::OwnedArray<Scene> scenes;
    std::atomic<int> currentActiveScene { -1 };

    // Lets posted requests find out whether the arrangement still exists.
    std::shared_ptr<Arrangement*> aliveToken = std::make_shared<Arrangement*> (this);

    JUCE_DECLARE_NON_COPYABLE (Arrangement)
};
