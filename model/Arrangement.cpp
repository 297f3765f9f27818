/*
 * Mirrors one ARRANGEMENT tree as Scene objects and keeps at most one of them current. The tree is
 * the master: methods such as setCurrentActiveScene and addScene write to it, and the value tree
 * callbacks then update the scenes, currentActiveScene and the published activity. Binding or
 * reordering rebuilds the scenes in refreshFromTree, while a changed CurrentScene goes through
 * applyCurrentScene. Positions in scenes are used as child indices of the tree, so the two orders
 * must match. The static methods work on the tree they are given, bound or not.
 */
#include "model/Arrangement.h"
#include "model/TextBounds.h"

#include "devices/DeviceManager.h"
#include "model/SoloManager.h"

Arrangement::Arrangement()
    : PropertyOwner (ArrangementIds::ARRANGEMENT)
{
    registerProperty (ArrangementIds::numScenes, 0);
    registerProperty (ArrangementIds::name, "New Arrangement");
    registerProperty (ArrangementIds::currentScene, -1);
    registerProperty (ArrangementIds::soloCount, 0);
    registerProperty (ArrangementIds::associatedProjectFileList, juce::String());
    registerProperty (ArrangementIds::autoLoadAssociatedFiles, false);
    registerProperty (ArrangementIds::midiAssignment, juce::String());
}

Arrangement::~Arrangement()
{
    // The token goes first, so a request still queued by setCurrentActiveScene finds nothing to
    // lock and returns. The activity is withdrawn before the scenes are deleted.
    std::atomic_store (&aliveToken, std::shared_ptr<Arrangement*>());
    valueTree.removeListener (this);
    currentActiveScene.store (-1);
    setCurrentSceneActivity (nullptr);

    for (int i = scenes.size(); --i >= 0;)
        scenes.remove (i);
}

//==============================================================================
void Arrangement::publishCurrentScene()
{
    // An index outside the scenes, -1 included, publishes null rather than leaving the previous
    // activity in place.
    const int index = currentActiveScene.load();
    auto* scene = (index >= 0 && index < scenes.size()) ? scenes.getUnchecked (index) : nullptr;
    setCurrentSceneActivity (scene != nullptr ? scene->getActivity() : nullptr);
}

// The count is captured by value, so the call needs no arrangement when it runs. Without a running
// device manager the count is dropped, and none is created for it.
void Arrangement::handOverSoloCount (int count)
{
    if (auto* manager = DeviceManager::getInstanceWithoutCreating())
        if (manager->isRunning())
            manager->callOnDeviceThread ([count] { globalSoloCount.store (count); });
}

// The old state is withdrawn before it is deleted: index to -1, activity to null, then the scenes.
// Only after that is the stored index read and a Scene built for each SCENE child.
void Arrangement::refreshFromTree()
{
    SoloManager::getInstance()->setArrangementTree (valueTree);
    handOverSoloCount ((int) valueTree.getProperty (ArrangementIds::soloCount));

    currentActiveScene.store (-1);
    setCurrentSceneActivity (nullptr);

    // The scenes go without exit messages.
    for (int i = scenes.size(); --i >= 0;)
        scenes.remove (i);

    currentActiveScene.store ((int) valueTree.getProperty (ArrangementIds::currentScene));

    for (int j = 0; j < valueTree.getNumChildren(); ++j)
    {
        auto child = valueTree.getChild (j);
        if (! child.hasType (SceneIds::SCENE))
            continue;

        auto* scene = scenes.add (new Scene (child));
        // The scene just added sits at size - 1: with CurrentScene 1, the second one gives 2 - 1 =
        // 1 and is made active.
        const bool isCurrent = (scenes.size() - 1) == currentActiveScene.load();
        scene->setActive (isCurrent);

        if (isCurrent)
            publishCurrentScene();
    }

    publishCurrentScene();
}

void Arrangement::applyCurrentScene()
{
    currentActiveScene.store ((int) valueTree.getProperty (ArrangementIds::currentScene));
    // As unsigned, -1 becomes 4294967295, which no position equals, so every scene is made
    // inactive.
    const auto current = (unsigned int) currentActiveScene.load();

    for (int i = 0; i < scenes.size(); ++i)
    {
        scenes.getUnchecked (i)->setActive ((unsigned int) i == current);

        if ((unsigned int) i == current)
            publishCurrentScene();
    }

    // When no scene matched, this replaces the previous scene's activity with null.
    publishCurrentScene();
}

void Arrangement::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != valueTree)
        return;

    if (property == ArrangementIds::currentScene)
        applyCurrentScene();
    else if (property == ArrangementIds::soloCount)
        handOverSoloCount ((int) tree.getProperty (property));
}

void Arrangement::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == valueTree && child.hasType (SceneIds::SCENE))
        scenes.add (new Scene (child));
}

// removeScene takes the child out before it updates CurrentScene, so the index is adjusted here
// first. With scene 2 current, removing scene 0 makes it 1; removing scene 2 itself makes it -1
// until applyCurrentScene reads the property again.
void Arrangement::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (parent != valueTree || ! child.hasType (SceneIds::SCENE))
        return;

    if (index < 0 || index >= scenes.size())
        return;

    // The active index keeps pointing at the scene it named.
    const int current = currentActiveScene.load();
    if (index < current)
        currentActiveScene.store (current - 1);
    else if (index == current)
        currentActiveScene.store (-1);

    publishCurrentScene();
    scenes.remove (index);
}

void Arrangement::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == valueTree)
        refreshFromTree();
}

//==============================================================================
void Arrangement::setCurrentActiveScene (int index)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->hasStopMessageBeenSent())
        return;

    // The weak token lets the posted lambda outlive the arrangement. The atomic load pairs with
    // the atomic store in the destructor, as this may run on another thread.
    std::weak_ptr<Arrangement*> weak = std::atomic_load (&aliveToken);

    juce::MessageManager::callAsync ([weak, index]
    {
        auto alive = weak.lock();
        if (alive == nullptr)
            return;

        // The tree is told only of a real switch: a project read from a file holds the
        // index as text, and writing the same index as a number would mark it edited.
        auto tree = (*alive)->getValueTree();
        // The range is checked when the message runs, since scenes may come or go while it waits.
        if (tree.isValid() && index >= 0 && index < tree.getNumChildren()
             && ! (tree.hasProperty (ArrangementIds::currentScene)
                    && (int) tree[ArrangementIds::currentScene] == index))
            tree.setProperty (ArrangementIds::currentScene, index, nullptr);
    });
}

void Arrangement::addScene (const juce::String& name)
{
    juce::ValueTree scene (SceneIds::SCENE);
    if (name.isNotEmpty())
        scene.setProperty (SceneIds::title, name, nullptr);

    if (! valueTree.isValid())
        return;

    valueTree.appendChild (scene, nullptr);
    valueTree.setProperty (ArrangementIds::numScenes, valueTree.getNumChildren(), nullptr);

    // The first scene becomes current by itself. removeScene stores -1 when no scene remains, so
    // writing 0 after that is a real change and listeners hear of it.
    if (valueTree.getNumChildren() == 1)
        valueTree.setProperty (ArrangementIds::currentScene, 0, nullptr);

    scene.sendPropertyChangeMessage (SceneIds::nodeCreated);
}

void Arrangement::addSceneCopy (const juce::ValueTree& scene, bool prefixWithCopyOf, bool makeCurrent)
{
    auto copy = scene.createCopy();
    if (! copy.isValid())
        return;

    // The copy's title stays within the bound the reader keeps, so it reads back as made.
    const auto title = prefixWithCopyOf ? nameWithinBound ("Copy of ", copy.getProperty (SceneIds::title).toString())
                                        : copy.getProperty (SceneIds::title).toString();

    // A flagged copy would give the arrangement two start-up scenes, of which
    // ArrangementManager::selectArrangement takes the first.
    if ((bool) copy.getProperty (SceneIds::isStartUpScene))
        copy.setProperty (SceneIds::isStartUpScene, false, nullptr);

    copy.setProperty (SceneIds::title, title, nullptr);

    if (! valueTree.isValid())
        return;

    // An arrangement without a current scene shows nothing and takes no new nodes: the
    // copy becomes current there at once, as the first scene added does.
    const int current = (int) valueTree.getProperty (ArrangementIds::currentScene, -1);
    // Tested before the append, because the copy can make a stale index valid: with three scenes
    // and CurrentScene 3, the copy lands at 3. Writing 3 again would notify nobody, so that case
    // sends the change message; from -1, the 3 is written.
    const bool noCurrentScene = (unsigned int) current >= (unsigned int) valueTree.getNumChildren();

    valueTree.appendChild (copy, nullptr);
    const int index = valueTree.indexOf (copy);

    if (noCurrentScene && current == index)
        valueTree.sendPropertyChangeMessage (ArrangementIds::currentScene);
    else if (noCurrentScene)
        valueTree.setProperty (ArrangementIds::currentScene, index, nullptr);
    else if (makeCurrent)
        setCurrentActiveScene (index);

    copy.sendPropertyChangeMessage (SceneIds::nodeCreated);
}

void Arrangement::removeScene (juce::ValueTree arrangement, int index)
{
    if (index < 0 || index >= arrangement.getNumChildren())
        return;

    // Scene switches that point past the removed scene follow their scene.
    for (const auto& scene : arrangement)
        for (const auto& output : scene.getChildWithName (SceneIds::MAPPINGOUTPUTLIST))
            for (auto child : output)
                if (child.hasType (ArrangementIds::SCENESWITCHOUTPUT))
                {
                    // When scene 1 is removed, a target of 3 becomes 2 and a target of 0 stays.
                    const int target = (int) child.getProperty (ArrangementIds::sceneToSwitchTo);
                    if (target > index)
                        child.setProperty (ArrangementIds::sceneToSwitchTo, target - 1, nullptr);
                }

    const int current = (int) arrangement.getProperty (ArrangementIds::currentScene);
    arrangement.removeChild (index, nullptr);
    // The old index is compared with the new count. Of three scenes with 2 current, removing 2
    // leaves two and makes 1 current. With 1 current, removing 1 keeps the value while the next
    // scene moves into its place; setProperty would see no change there, so the message is sent by
    // hand.
    const int remaining = arrangement.getNumChildren();

    if (remaining == 0)
        arrangement.setProperty (ArrangementIds::currentScene, -1, nullptr);
    else if (index < current)
        arrangement.setProperty (ArrangementIds::currentScene, current - 1, nullptr);   // the same scene stays current
    else if (index == current && current >= remaining)
        arrangement.setProperty (ArrangementIds::currentScene, remaining - 1, nullptr);
    else if (index == current)
        arrangement.sendPropertyChangeMessage (ArrangementIds::currentScene);
}

void Arrangement::sendInitialisersOfScene (juce::ValueTree arrangement, int index)
{
    // The message is only a signal and stores no value; the unsigned comparison rejects negative
    // indices too.
    if ((unsigned int) index < (unsigned int) arrangement.getNumChildren())
        arrangement.getChild (index).sendPropertyChangeMessage (SceneIds::sendInitialisers);
}

void Arrangement::sendExitMessagesOfScene (juce::ValueTree arrangement, int index)
{
    if ((unsigned int) index < (unsigned int) arrangement.getNumChildren())
        arrangement.getChild (index).sendPropertyChangeMessage (SceneIds::sendExitMessages);
}

std::shared_ptr<Instrument> Arrangement::findInstrument (const juce::ValueTree& instrument) const
{
    for (auto* scene : scenes)
        if (auto found = scene->findInstrument (instrument))
            return found;

    return {};
}

void Arrangement::addAssociatedFile (const juce::String& path)
{
    // Semicolons separate the paths: "a" then "b" gives "a;b". The first path gets no separator,
    // which would leave an empty entry.
    const auto list = valueTree.getProperty (ArrangementIds::associatedProjectFileList).toString();
    valueTree.setProperty (ArrangementIds::associatedProjectFileList,
                           list.isNotEmpty() ? list + ";" + path : path, nullptr);
}
