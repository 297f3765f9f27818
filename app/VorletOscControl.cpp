/*
 * Turns received OSC messages into scene and arrangement changes. Messages arrive on the message
 * thread and are told apart by their address; switches work out a 0-based index and post it, and
 * the posted request is checked against the model again before it is applied. Scene flags,
 * initialisers, exit messages and the global mute take effect at once. The mute needs the project
 * tree handed over beforehand, while the rest asks the arrangement manager each time and does
 * nothing when there is none.
 */
#include "app/VorletOscControl.h"

#include "app/ProjectFiles.h"
#include "model/ArrangementManager.h"

#include <iostream>

namespace
{
    // A posted request holds a reference to one of these two objects, not a copy. They live as
    // long as the program, so the reference outlasts any waiting message; a temporary Identifier
    // passed to postSwitch would not.
    const juce::Identifier sceneType       { "SCENE" };
    const juce::Identifier arrangementType { "ARRANGEMENT" };

    /** The current arrangement's node, its scene index and its number of scenes. */
    struct CurrentScene
    {
        juce::ValueTree arrangement;
        int current = -1;
        int count = 0;
    };

    CurrentScene currentScene()
    {
        // Without a manager the result keeps an invalid tree, -1 and 0, so callers test the count
        // or the tree before using it.
        CurrentScene result;
        if (auto* manager = ArrangementManager::getInstanceWithoutCreating())
        {
            auto& arrangement = manager->getCurrentArrangement();
            result.arrangement = arrangement.getValueTree();
            result.current = arrangement.getCurrentActiveScene();
            result.count = arrangement.getNumScenes();
        }
        return result;
    }

    /** Sets `first` of scene n (1-based) to v, and `second` to false when v is not 0. */
    void setSceneFlags (const juce::OSCMessage& message, const juce::Identifier& first, const juce::Identifier& second)
    {
        int n = 0, v = 0;
        if (message.size() < 2 || ! VorletOscControl::getIntArgument (message, 0, n)
                               || ! VorletOscControl::getIntArgument (message, 1, v))
            return;

        auto arrangement = currentScene().arrangement;
        // Only scene nodes are counted, so n stays the number of a scene even if the arrangement
        // holds other kinds of child.
        juce::Array<juce::ValueTree> scenes;
        for (const auto& child : arrangement)
            if (child.hasType (sceneType))
                scenes.add (child);

        // Checked before any arithmetic: n comes from the network and may be INT_MIN.
        if (n < 1 || n > scenes.size())
            return;

        auto scene = scenes.getReference (n - 1);
        scene.setProperty (first, v, nullptr);
        // "/scene/alwaysactive 2 1" sets isGlobal on the second scene and clears
        // ignoreGlobalScenes; "/scene/alwaysactive 2 0" changes isGlobal alone.
        if (v != 0)
            scene.setProperty (second, false, nullptr);
    }
}

VorletOscControl::VorletOscControl (int port, const juce::String& bindAddress)
{
    receiver.addListener (this);

    if (bindAddress.isEmpty())
    {
        listening = receiver.connect (port);
    }
    else
    {
        // The receiver uses this socket without owning it. The member is declared before the
        // receiver and so is destroyed after it.
        socket = std::make_unique<juce::DatagramSocket> (false);
        listening = socket->bindToPort (port, bindAddress) && receiver.connectToSocket (*socket);
    }

    if (! listening)
        std::cout << "OSC remote control: cannot listen on UDP port " << port
                  << (bindAddress.isNotEmpty() ? (" of " + bindAddress).toStdString() : std::string())
                  << "; running without it" << std::endl;
}

VorletOscControl::~VorletOscControl()
{
    receiver.removeListener (this);
    // Ends the receiver's thread while the socket it may be reading from still exists.
    receiver.disconnect();
}

void VorletOscControl::setTrees (const juce::ValueTree& root, const juce::ValueTree& devices)
{
    // A ValueTree is a handle to shared data, so setting a property through this copy changes the
    // project itself.
    projectTree = root;
    deviceManagerTree = devices;
}

// On failure `result` keeps its old value, so callers must test the return value before using it.
bool VorletOscControl::getIntArgument (const juce::OSCMessage& message, int index, int& result)
{
    if (index >= message.size())
        return false;

    const auto& argument = message[index];
    if (argument.isInt32())
    {
        result = argument.getInt32();
        return true;
    }

    if (argument.isFloat32())
    {
        const auto f = argument.getFloat32();
        // NaN, the infinities and values outside the int range must not reach the cast, whose
        // result would be undefined. 2147483520 is the largest float below 2^31. Within the
        // limits, 2.9 gives 2 and -2.9 gives -2.
        if (! std::isfinite (f) || std::abs (f) >= 2147483520.0f)
            return false;   // no int stands for it
        result = (int) f;
        return true;
    }

    return false;
}

void VorletOscControl::postSwitch (const juce::Identifier& type, int index)
{
    // The message queue takes ownership of the request and drops it if this object is destroyed
    // before delivery.
    postMessage (new VorletOscControlMessage (type, index));
}

void VorletOscControl::oscMessageReceived (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();
    int n = 0;

    if (address == "/scene")
    {
        // "/scene 3" posts index 2. Testing n >= 1 first keeps n - 1 from overflowing; the upper
        // limit is left to handleMessage.
        if (getIntArgument (message, 0, n) && n >= 1)
            postSwitch (sceneType, n - 1);
    }
    else if (address == "/scene/next")
    {
        const auto s = currentScene();
        // With 4 scenes, 3 goes to 4 % 4 = 0, and a current of -1 also gives 0. The count test
        // prevents a division by zero.
        if (s.count > 0)
            postSwitch (sceneType, (s.current + 1) % s.count);
    }
    else if (address == "/scene/alwaysactive")
    {
        setSceneFlags (message, SceneIds::isGlobal, SceneIds::ignoreGlobalScenes);
    }
    else if (address == "/scene/exclusive")
    {
        setSceneFlags (message, SceneIds::ignoreGlobalScenes, SceneIds::isGlobal);
    }
    else if (address == "/scene/previous")
    {
        const auto s = currentScene();
        if (s.count > 0)
            postSwitch (sceneType, s.current >= 1 ? s.current - 1 : s.count - 1);
    }
    else if (address == "/scene/send/initialisers")
    {
        const auto s = currentScene();
        if (s.arrangement.isValid())
            Arrangement::sendInitialisersOfScene (s.arrangement, s.current);
    }
    else if (address == "/scene/send/exitmessages")
    {
        const auto s = currentScene();
        if (s.arrangement.isValid())
            Arrangement::sendExitMessagesOfScene (s.arrangement, s.current);
    }
    else if (address == "/arrangement")
    {
        if (getIntArgument (message, 0, n) && n >= 1)
            postSwitch (arrangementType, n - 1);
    }
    else if (address == "/arrangement/next" || address == "/arrangement/previous")
    {
        auto* manager = ArrangementManager::getInstanceWithoutCreating();
        if (manager == nullptr)
            return;

        const auto arrangements = manager->getValueTree();
        const int m = arrangements.getNumChildren();
        // -1 when the current arrangement is not among the children: next then gives 0 and
        // previous m - 1.
        const int a = arrangements.indexOf (manager->getCurrentArrangement().getValueTree());
        if (m <= 0)
            return;

        if (address == "/arrangement/next")
            postSwitch (arrangementType, (a + 1) % m);
        else
            postSwitch (arrangementType, a > 0 ? a - 1 : m - 1);
    }
    else if (address == "/global/mute")
    {
        // Stricter than the switches: exactly one int32 is accepted, and a float is ignored. Any
        // value but 0 mutes.
        if (message.size() == 1 && message[0].isInt32() && projectTree.isValid())
            projectTree.setProperty (ProjectIds::GlobalMute, message[0].getInt32() != 0, nullptr);
    }
}

void VorletOscControl::handleMessage (const juce::Message& message)
{
    auto* request = dynamic_cast<const VorletOscControlMessage*> (&message);
    auto* manager = ArrangementManager::getInstanceWithoutCreating();
    // The manager is looked up again because it may have gone since the request was posted.
    if (request == nullptr || manager == nullptr)
        return;

    if (request->type == sceneType)
    {
        auto& arrangement = manager->getCurrentArrangement();
        if (request->index >= 0 && request->index < arrangement.getValueTree().getNumChildren())
            arrangement.setCurrentActiveScene (request->index);
    }
    else if (request->type == arrangementType)
    {
        auto arrangements = manager->getValueTree();
        // The number of children may have changed since posting, so an index that no longer fits
        // is dropped. Setting the index already stored notifies nobody.
        if (request->index >= 0 && request->index < arrangements.getNumChildren())
            arrangements.setProperty (ArrangementManagerIds::currentArrangement, request->index, nullptr);
    }
}
