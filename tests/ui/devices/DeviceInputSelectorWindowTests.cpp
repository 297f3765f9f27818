/*
 * Drives the selector with real pointer input in a desktop window that also holds the arrangement
 * view and the inspector container. One test picks a device and a set by clicking, drags an input
 * row onto the canvas, checks that the drop is a single undoable step, and then double-clicks
 * another row into the inspector page of the new node. Pointer events come back through the
 * display server, so each result is waited for before the next gesture.
 */
#include "../scene/RealPointer.h"
#include "../scene/SceneEditorTestSupport.h"

#include "model/InputCombination.h"
#include "ui/devices/DeviceInputSelectorComponent.h"
#include "ui/scene/MappingInputInspectorComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"

using namespace vorlet::test;

namespace
{
    /** The selector above the inspector on the left, the arrangement view on the right:
        the main window's arrangement, on a desktop window of its own. */
    struct Window : juce::Component
    {
        // The children are only placed here and stay owned elsewhere, so the window must not
        // outlive them.
        Window (DeviceInputSelectorComponent& s, juce::Component& view, juce::Component& inspector)
        {
            addAndMakeVisible (s);
            addAndMakeVisible (inspector);
            addAndMakeVisible (view);
            s.setBounds (0, 0, 330, 160);
            inspector.setBounds (0, 170, 330, 500);
            view.setBounds (340, 0, 800, 600);
            setBounds (0, 0, 1140, 680);
        }
    };

    class DeviceInputSelectorWindowTest : public RealPointer, public SceneEditorTest
    {
    protected:
        void TearDown() override
        {
            // The window goes before the components it shows; the view belongs to the base fixture
            // and goes last.
            window.reset();
            selector.reset();
            InspectorContainerComponent::deleteInstance();
            SceneEditorTest::TearDown();
        }

        // Built together with the fixture, before SetUp runs, and destroyed after TearDown.
        std::optional<ScopedVorletLook> look { std::in_place };
        std::optional<DeviceInputSelectorComponent> selector;
        std::unique_ptr<Window> window;
    };
}

TEST_F (DeviceInputSelectorWindowTest, AnInputRowDraggedOntoTheCanvasOrDoubleClickedReachesItsTarget)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    juce::ValueTree node (DeviceIds::DEVICE);
    node.setProperty (DeviceIds::deviceType, FakeDevice::typeName, nullptr);
    auto glove = std::make_shared<FakeDevice> (node, 0);
    const int flex = glove->addInputSet ("Flex");
    glove->addInput ("Thumb", "Thumb Flex", InputKind::movement, flex);
    glove->addInput ("Index", "Index Flex", InputKind::movement, flex);
    node.setProperty (DeviceIds::userDeviceName, "Glove", nullptr);
    manager->addCreatedDevice (glove);
    bind();

    selector.emplace();
    auto* container = InspectorContainerComponent::getInstance();
    window = std::make_unique<Window> (*selector, *view, *container);
    window->addToDesktop (0);
    window->setVisible (true);
    // Clicks sent before the window is really on the screen would miss it, so its peer and its
    // place on the display are both awaited.
    ASSERT_TRUE (pumpUntil ([&] { return window->isShowing() && window->getPeer() != nullptr
                                         && ProcessDisplay::isOnScreen (*window); }));
    window->toFront (true);

    auto& s = *selector;
    const int rowH = s.deviceList.getRowHeight();
    // Takes a point in the component's own coordinates; onScreen converts it, because the pointer
    // moves in screen coordinates.
    auto clickAt = [&] (juce::Component& c, juce::Point<int> p)
    {
        moveTo (onScreen (c, p));
        press();
        release();
    };

    // Device, set, then drag the second input onto the canvas.
    clickAt (s.deviceList, { 40, rowH / 2 });
    ASSERT_TRUE (pumpUntil ([&] { return s.inputSetListModel.getNumRows() == 1; }, 3000));
    clickAt (s.inputSetList, { 40, rowH / 2 });
    ASSERT_TRUE (pumpUntil ([&] { return s.inputListModel.getNumRows() == 2; }, 3000));

    // An empty history makes the drop the only entry, so that canUndo turning false after one undo
    // proves it was one step.
    undo->clearUndoHistory();
    auto& c = canvas();
    // The button stays down after the move, so the drag can be checked while it is active; the
    // release below is the drop. Pressing on the second row has also selected it, without an
    // earlier click.
    dragFromTo (onScreen (s.inputList, { 40, rowH + rowH / 2 }), onScreen (c, { 150, 200 }));
    EXPECT_EQ (s.inputListModel.selectedRow, 1);
    EXPECT_TRUE (s.isDragAndDropActive());
    release();

    auto inputs = list ("MAPPINGINPUTLIST");
    ASSERT_TRUE (pumpUntil ([&] { return inputs.getNumChildren() == 1; }, 3000));
    auto combination = inputs.getChild (0).getChildWithName (InputCombinationIds::INPUTCOMBINATION);
    ASSERT_EQ (combination.getNumChildren(), 1);
    EXPECT_EQ (combination.getChild (0)["InputId"].toString(), "Index");
    EXPECT_EQ ((int) combination.getChild (0)["DeviceUniqueId"], glove->getUniqueId());
    EXPECT_EQ (undo->getUndoDescription(), "Add Mapping Input");
    undo->undo();
    EXPECT_EQ (inputs.getNumChildren(), 0);
    EXPECT_FALSE (undo->canUndo());   // one step
    // Redo puts the same node back, so the combination handle read before the undo still refers to
    // the live tree. The double-click checks below depend on that.
    undo->redo();
    ASSERT_EQ (inputs.getNumChildren(), 1);

    // Open the new node's page, then double-click the first input into its box.
    ASSERT_TRUE (pumpUntil ([&] { return c.getMappingInput (0) != nullptr; }, 3000));
    // The canvas component for the node is itself what the container can inspect, so the page
    // opens without a click on the canvas.
    container->showInspector (*c.getMappingInput (0));
    auto page = std::dynamic_pointer_cast<MappingInputInspectorComponent> (container->getCurrentInspector());
    ASSERT_NE (page, nullptr);
    pump (100);

    moveTo (onScreen (s.inputList, { 40, rowH / 2 }));
    // Two real clicks 80 ms apart, close enough to count as a double-click. The first input,
    // Thumb, was not selected before.
    xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    // A movement takes the place of the movement the box held.
    ASSERT_TRUE (pumpUntil ([&] { return combination.getChild (0)["InputId"].toString() == "Thumb"; }, 3000));
    // Still one child: Index was replaced and Thumb was not added beside it.
    EXPECT_EQ (combination.getNumChildren(), 1);
    EXPECT_EQ (s.inputListModel.selectedRow, 0);
    pump (100);
    saveSnapshot (window->createComponentSnapshot (window->getLocalBounds()), "device-inputs-window");

    window->removeFromDesktop();
}
