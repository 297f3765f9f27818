/*
 * Builds the stage for the scene editor tests and supplies the gestures they share. SetUp()
 * fetches the singletons; bind() then fills a project tree, hands it to the arrangement manager
 * and opens a view on it; after that the helpers append nodes and cords to the scene's ValueTree
 * and the view follows as a listener. The helpers pass no undo manager, so adding nodes leaves the
 * undo history alone. TearDown() clears the shared state, which would otherwise reach the next
 * test in the same process.
 */
#pragma once

#include "support/DeviceTestSupport.h"
#include "support/Snapshots.h"

#include "model/ApplicationHooks.h"
#include "model/ArrangementManager.h"
#include "model/EngineValues.h"
#include "model/SafeDeleter.h"
#include "model/SoloManager.h"
#include "model/UndoController.h"
#include "ui/scene/ArrangementComponent.h"
#include "ui/scene/InstrumentComponent.h"
#include "ui/scene/MappingInputComponent.h"
#include "ui/scene/MappingOutputComponent.h"
#include "ui/scene/SignalProcessorComponent.h"

#include <optional>

namespace vorlet::test
{

/** A mouse event on `c` at `pos` (its own coordinates), pressed at `down` when given. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 std::optional<juce::Point<int>> down = {}, juce::Component* originator = nullptr)
{
    // The last argument marks the event as dragged, so passing `down` makes a drag even when it
    // equals `pos`, and leaving it out makes a plain click pressed at `pos`. For a release pass
    // empty modifiers, since no button is down by then.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, originator != nullptr ? originator : &c, now, down.value_or (pos).toFloat(), now, 1,
                             down.has_value());
}

/** A project with one arrangement of `numScenes` scenes bound to the arrangement manager,
    and an arrangement view on it (800 x 600) whose inspector hooks are counted. */
class SceneEditorTest : public DeviceThreadTest
{
protected:
    void SetUp() override
    {
        DeviceThreadTest::SetUp();
        arrangements = ArrangementManager::getInstance();
        // Stopped before a test pumps the message loop, so the controller's timer does not run in
        // the middle of a check.
        if (auto* controller = UndoController::getController())
            controller->stopTimerForTesting();
        undo = UndoController::getInstance();
        undo->clearUndoHistory();
        ApplicationHooks::setProjectTreeProvider ([this] { return project; });
    }

    void bind (int numScenes = 1)
    {
        juce::ValueTree arrangement ("ARRANGEMENT", { { "Name", "A" }, { "CurrentScene", 0 } });
        for (int i = 0; i < numScenes; ++i)
            arrangement.appendChild (makeScene ("S" + juce::String (i + 1)), nullptr);
        root.appendChild (arrangement, nullptr);
        project.appendChild (root, nullptr);
        // The manager gets the tree once it is complete; arrangementTree() reads it back through
        // the manager, so it works only after this.
        arrangements->setValueTree (root);

        hooks.showInspector = [this] (Inspectable& i) { ++inspectorShown; lastInspected = &i; };
        hooks.clearInspector = [this] { ++inspectorCleared; };
        view = std::make_unique<ArrangementComponent> (hooks);
        view->setArrangement (arrangementTree());
        view->setSize (800, 600);
        // Steps recorded while the view was being set up are dropped, so canUndo() reports on the
        // test's own actions alone.
        undo->clearUndoHistory();
    }

    void TearDown() override
    {
        // The view goes first, while the trees and managers that its components use are still
        // there. The selection and clipboard below are static and outlive the fixture, so they are
        // emptied by hand.
        view.reset();
        SelectableComponent::deselectAll();
        SelectableComponent::getClipboard().clear();
        // The provider captured this fixture and must not be called once it is gone.
        ApplicationHooks::setProjectTreeProvider ({});
        ArrangementManager::deleteInstance();
        SoloManager::deleteInstance();
        setCurrentSceneActivity (nullptr);
        globalSoloCount = 0;
        undo->clearUndoHistory();
        DeviceThreadTest::TearDown();
        SafeDeleter::deleteInstance();
    }

    static juce::ValueTree makeScene (const juce::String& title)
    {
        juce::ValueTree s ("SCENE", { { "Title", title } });
        // The add helpers find these lists by name, so a scene lacking one would have nowhere to
        // put the node.
        for (auto* list : { "MAPPINGINPUTLIST", "MAPPINGOUTPUTLIST", "CONNECTEDNODELIST", "INSTRUMENTLIST", "SIGNALPROCESSORLIST" })
            s.appendChild (juce::ValueTree (list), nullptr);
        return s;
    }

    juce::ValueTree arrangementTree()    { return arrangements->getCurrentArrangement().getValueTree(); }
    juce::ValueTree sceneTree (int i = 0) { return arrangementTree().getChild (i); }
    juce::ValueTree list (const char* name, int scene = 0) { return sceneTree (scene).getChildWithName (name); }
    SceneComponent& canvas (int i = 0)   { return *view->getSceneComponent (i); }

    juce::ValueTree addInput (juce::int64 id, int scene = 0)
    {
        // Named by hand: an automatic name would replace "In <id>" as soon as the node shows.
        juce::ValueTree t ("MAPPINGINPUT", { { "UniqueId", id }, { "Name", "In " + juce::String (id) }, { "ShouldAutoGenerateName", false } });
        // A ValueTree is a handle on shared data, so a property set later on the returned copy
        // changes the node in the scene.
        list ("MAPPINGINPUTLIST", scene).appendChild (t, nullptr);
        return t;
    }

    juce::ValueTree addOutput (juce::int64 id, int scene = 0)
    {
        juce::ValueTree t ("MAPPINGOUTPUT", { { "UniqueId", id }, { "Name", "Out " + juce::String (id) } });
        list ("MAPPINGOUTPUTLIST", scene).appendChild (t, nullptr);
        return t;
    }

    juce::ValueTree addProcessor (juce::int64 id, int y = 0, int scene = 0)
    {
        juce::ValueTree t ("SIGNALPROCESSOR", { { "UniqueId", id }, { "ProcessorId", "invert" }, { "YPosition", y } });
        list ("SIGNALPROCESSORLIST", scene).appendChild (t, nullptr);
        return t;
    }

    juce::ValueTree addInstrument (const juce::String& name, int scene = 0)
    {
        juce::ValueTree t ("INSTRUMENT", { { "Type", "NOTEMATRIX" }, { "Name", name }, { "Mute", false }, { "Solo", false } });
        list ("INSTRUMENTLIST", scene).appendChild (t, nullptr);
        return t;
    }

    void connect (juce::int64 from, juce::int64 to, int fromPort = 0, int toPort = 0)
    {
        Scene::connectNodes (sceneTree(), from, to, fromPort, toPort, nullptr);
    }

    bool hasCord (juce::int64 from, juce::int64 to, int fromPort = 0, int toPort = 0)
    {
        for (const auto& c : list ("CONNECTEDNODELIST"))
            if ((juce::int64) c["SourceUniqueId"] == from && (juce::int64) c["DestinationUniqueId"] == to
                && (int) c["SourcePortNumber"] == fromPort && (int) c["DestinationPortNumber"] == toPort)
                return true;
        return false;
    }

    int numCords() { return list ("CONNECTEDNODELIST").getNumChildren(); }

    /** Drags a cord from the node's send port to `release` (canvas coordinates). */
    void dragCord (SceneNodeUIElement& from, int port, juce::Point<int> release)
    {
        auto* send = from.getSendPort (port);
        ASSERT_NE (send, nullptr);
        // Events take port coordinates. A port at (324, 32) has its centre at (330, 38), which is
        // (6, 6) locally, and a release at (470, 58) becomes (146, 26).
        const auto centre = send->getBounds().getCentre() - send->getPosition();
        const auto local = release - send->getPosition();
        // Moves in two steps, by way of the midpoint, so the port sees a drag under way before the
        // pointer reaches its target.
        send->mouseDrag (mouseAt (*send, (centre + local) / 2, juce::ModifierKeys::leftButtonModifier, centre));
        send->mouseDrag (mouseAt (*send, local, juce::ModifierKeys::leftButtonModifier, centre));
        send->mouseUp (mouseAt (*send, local, juce::ModifierKeys(), centre));
    }

    ArrangementManager* arrangements = nullptr;
    juce::UndoManager* undo = nullptr;
    juce::ValueTree root { "ARRANGEMENTMANAGER" };
    ScopedVorletLook look;
    SceneInspectorHooks hooks;
    int inspectorShown = 0, inspectorCleared = 0;
    Inspectable* lastInspected = nullptr;
    // Declared last, so that it is destroyed before the hooks and the look it was built with.
    std::unique_ptr<ArrangementComponent> view;
};

} // namespace vorlet::test
