/*
 * Exercises the scene canvas with synthetic input: tests append nodes to the bound scene's
 * ValueTree, call the mouse, key, drop and timer handlers directly, then compare the components
 * and the tree with literal values. The canvas listens to the tree, so a node appended or a
 * property set shows in the layout at once, without pumping the message loop; only results driven
 * by a real timer are waited for. Set-up writes carry no undo manager, so what the undo history
 * holds came from the canvas and its nodes. The pixel numbers rest on the 800 pixel wide view that
 * bind() makes.
 */
#include "SceneEditorTestSupport.h"

#include "model/InputCombination.h"

using namespace vorlet::test;

namespace
{
    class SceneCanvasTest : public SceneEditorTest
    {
    protected:
        void SetUp() override
        {
            SceneEditorTest::SetUp();
            bind();
        }
    };
}

//==============================================================================
TEST_F (SceneCanvasTest, LayoutPlacesColumnsProcessorsAndGrowsWithItsContent)
{
    // Nodes stack from y 20 at a pitch of 44, a 36 pixel node and an 8 pixel gap, so the drop
    // placeholder moves from 20 to 20 + 44 = 64 once one input is there.
    auto& c = canvas();
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 800, 550));   // an empty scene
    EXPECT_EQ (c.getDropPlaceholderY(), 20);

    addInput (1);
    ASSERT_EQ (c.getNumMappingInputs(), 1);
    EXPECT_EQ (c.getMappingInput (0)->getBounds(), juce::Rectangle<int> (40, 20, 290, 36));
    EXPECT_EQ (c.getDropPlaceholderY(), 64);

    addOutput (2);
    EXPECT_EQ (c.getMappingOutput (0)->getBounds(), juce::Rectangle<int> (470, 20, 290, 36));

    // Between the columns: x = 40 + 290 + (720 - 290 - 290 - 70) / 2; y = 20 + YPosition.
    addProcessor (3, 100);
    auto* p = c.getSignalProcessor (0);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getBounds(), juce::Rectangle<int> (365, 120, 70, 54));

    // Ports sit centred on the node edges.
    EXPECT_EQ (c.getMappingInput (0)->getSendPort (0)->getBounds(), juce::Rectangle<int> (324, 32, 12, 12));
    // The output's left edge is x 470 and its centre y is 20 + 18 = 38, so a 12 pixel port starts
    // 6 before both, at (464, 32).
    EXPECT_EQ (c.getMappingOutput (0)->getReceivePort (0)->getBounds(), juce::Rectangle<int> (464, 32, 12, 12));
    EXPECT_EQ (c.getMappingInput (0)->getIndicator (0)->getBounds(), juce::Rectangle<int> (305, 33, 10, 10));

    // The canvas grows with a processor placed low.
    p->getValueTree().setProperty ("YPosition", 700, nullptr);
    // 20 is the top margin that YPosition is measured from, 54 the height of a one-port processor
    // and 50 the room kept beneath, 824 in total.
    EXPECT_EQ (c.getHeight(), 20 + 700 + 54 + 50);
}

TEST_F (SceneCanvasTest, InstrumentsWrapWhenARowHas199PixelsLeftButNot200)
{
    // An instrument is 200 wide and takes 210 with its gap, so two take 420. An area of 620 leaves
    // exactly 200 and the third fits; an area of 619 leaves 199 and it starts a second row at 20 +
    // 90 + 10 = 120.
    auto& c = canvas();
    addInstrument ("A");
    addInstrument ("B");

    // Area width W - 80; after two nodes 420 is taken: 200 left keeps the third in the row.
    c.setSize (80 + 620, 550);
    addInstrument ("C");
    EXPECT_EQ (c.getInstrument (2)->getBounds(), juce::Rectangle<int> (40 + 420, 20, 200, 90));

    c.setSize (80 + 619, c.getHeight());
    EXPECT_EQ (c.getInstrument (2)->getBounds(), juce::Rectangle<int> (40, 120, 200, 90));
    EXPECT_TRUE (c.getInstrument (2)->isVisible());
}

TEST_F (SceneCanvasTest, AnExpandedOutputTakesItsRowsAndCollapsingGivesTheRoomBack)
{
    auto& c = canvas();
    auto first = addOutput (1);
    addOutput (2);
    for (int i = 0; i < 3; ++i)
        first.appendChild (juce::ValueTree ("OSCOUTPUT"), nullptr);

    first.setProperty ("ViewIsExpanded", true, nullptr);
    auto* node = c.getMappingOutput (0);
    ASSERT_EQ (node->getNumRows(), 3);
    EXPECT_EQ (c.getMappingOutput (1)->getY(), 20 + 44 + 3 * 44);
    // The rows are inset by 10 from the node's left edge and keep its right edge: 470 + 10 = 480
    // and 480 + 280 = 760.
    EXPECT_EQ (node->getRow (1)->getBounds(), juce::Rectangle<int> (480, 20 + 44 + 44, 280, 36));
    // Rows are children of the canvas, not of the node, so their bounds are in canvas coordinates
    // and collapsing has to take them off the canvas. The row objects outlive that, and getRow()
    // still returns them.
    EXPECT_EQ (node->getRow (0)->getParentComponent(), &c);
    const auto expandedHeight = c.getHeight();

    first.setProperty ("ViewIsExpanded", false, nullptr);
    EXPECT_EQ (c.getMappingOutput (1)->getY(), 20 + 44);
    EXPECT_EQ (node->getRow (0)->getParentComponent(), nullptr);
    EXPECT_EQ (c.getHeight(), expandedHeight);   // content height counts rows either way (here 550)
}

//==============================================================================
TEST_F (SceneCanvasTest, ACordReleasedWithin20PixelsOfAReceivePortConnectsAnd21DoesNot)
{
    auto& c = canvas();
    addInput (1);
    addOutput (2);
    auto* input = c.getMappingInput (0);

    // The output's receive port centre is (470, 38).
    dragCord (*input, 0, { 470, 38 + 21 });
    // Straight below the port at y 59 the release is 21 away, one pixel out of reach; the next
    // drag ends at 58, exactly 20, which shows that the limit is inclusive.
    EXPECT_EQ (numCords(), 0);
    EXPECT_FALSE (c.isDraggingCord());

    dragCord (*input, 0, { 470, 38 + 20 });
    EXPECT_TRUE (hasCord (1, 2));
    // hasCord() reads the tree and getNumCords() the canvas; both are checked, since a cord can be
    // stored without being drawn.
    EXPECT_EQ (c.getNumCords(), 1);
    EXPECT_EQ (undo->getUndoDescription(), "Add Connection");

    // The same cord again is refused by the model; one undo removes the one there.
    dragCord (*input, 0, { 470, 38 });
    EXPECT_EQ (numCords(), 1);
    undo->undo();
    EXPECT_EQ (numCords(), 0);
    EXPECT_EQ (c.getNumCords(), 0);
}

TEST_F (SceneCanvasTest, ACordThatWouldCloseALoopIsRefusedOnTheCanvas)
{
    auto& c = canvas();
    // The two nodes span y 20 to 74 and 170 to 224, so a release on one node's port is far outside
    // the 20 pixel reach of the other's.
    addProcessor (1, 0);
    addProcessor (2, 150);
    auto* first = c.getSignalProcessor (0);
    auto* second = c.getSignalProcessor (1);
    const auto receiveOf = [] (SignalProcessorComponent* p) { return p->getReceivePort (0)->getBounds().getCentre(); };

    dragCord (*first, 0, receiveOf (second));
    ASSERT_TRUE (hasCord (1, 2));

    // With 1 -> 2 in place, 2 -> 1 would close a loop of two; the next line tries the shortest
    // loop, a node feeding itself.
    dragCord (*second, 0, receiveOf (first));    // back to the first
    dragCord (*first, 0, receiveOf (first));     // into itself
    EXPECT_EQ (numCords(), 1);
    EXPECT_EQ (c.getNumCords(), 1);
}

TEST_F (SceneCanvasTest, BackspaceNineBesideACordRemovesExactlyThatCordInOneUndoStep)
{
    auto& c = canvas();
    addInput (1);
    addInput (3);
    addOutput (2);
    addOutput (4);
    connect (1, 2);     // level at y 38
    connect (3, 4);     // level at y 82
    ASSERT_EQ (c.getNumCords(), 2);

    // y 47 is 9 pixels from the cord at 38 and 35 from the one at 82, and x 400 lies in the gap
    // between the columns (330 to 470), so the press hits no node.
    c.mouseDown (mouseAt (c, { 400, 47 }));
    c.mouseUp (mouseAt (c, { 400, 47 }, {}));
    ASSERT_NE (c.getSelectedCord(), nullptr);    // chosen at once, before any paint

    EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), &c));
    EXPECT_FALSE (hasCord (1, 2));
    EXPECT_TRUE (hasCord (3, 4));
    EXPECT_EQ (c.getNumMappingInputs(), 2);
    EXPECT_EQ (undo->getUndoDescription(), "Remove Patch Cord");

    undo->undo();
    EXPECT_TRUE (hasCord (1, 2));
    EXPECT_EQ (c.getNumCords(), 2);

    // Nothing near the click: the keys delete the selected nodes (Delete as well).
    c.mouseDown (mouseAt (c, { 400, 300 }));
    c.mouseUp (mouseAt (c, { 400, 300 }, {}));
    EXPECT_EQ (c.getSelectedCord(), nullptr);
    SelectableComponent::selectOnly (c.getMappingInput (0));
    EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &c));
    EXPECT_EQ (c.getNumMappingInputs(), 1);
    EXPECT_FALSE (hasCord (1, 2));
    EXPECT_EQ (undo->getUndoDescription(), "Delete Selected Items");

    // With a modifier the key is not the canvas's.
    EXPECT_FALSE (c.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, 0), &c));
}

TEST_F (SceneCanvasTest, TypedNumbersConnectTheSelectedInputsWithin200Milliseconds)
{
    auto& c = canvas();
    addInput (1);
    addInput (2);
    // Twelve outputs make a two-digit number valid. Typed numbers count from 1 while ids start at
    // 100, so number 12 means index 11 and id 111.
    for (int i = 0; i < 12; ++i)
        addOutput (100 + i);

    SelectableComponent::selectOnly (c.getMappingInput (0));
    SelectableComponent::addToSelection (c.getMappingInput (1));
    SelectableComponent::addToSelection (c.getMappingOutput (0));   // outputs are not sources

    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('1'), &c));
    EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::numberPad2), &c));
    // Nothing connects on the key press itself: after '1' the canvas has to wait for a further
    // digit, otherwise output 1 would be connected before the '2' arrived.
    EXPECT_EQ (numCords(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return numCords() == 2; }, 3000));
    EXPECT_TRUE (hasCord (1, 111));
    EXPECT_TRUE (hasCord (2, 111));

    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('2'), &c));
    // The '.' turns the pending number into one for source port 1, hence the 1 in the checks
    // below, although the canvas reports the key as not handled.
    EXPECT_FALSE (c.keyPressed (juce::KeyPress ('.'), &c));    // passes on
    ASSERT_TRUE (pumpUntil ([&] { return numCords() == 4; }, 3000));
    EXPECT_TRUE (hasCord (1, 101, 1, 0));
    EXPECT_TRUE (hasCord (2, 101, 1, 0));

    for (auto digits : { "0", "13" })
    {
        for (auto* d = digits; *d != 0; ++d)
            c.keyPressed (juce::KeyPress (*d), &c);
        // Calling the callback by hand ends the wait for further digits at once, so the next
        // number starts afresh with no pumping.
        c.timerCallback();
        EXPECT_EQ (numCords(), 4) << digits;
    }

    // The source port is back to 0 after a connection with ".".
    c.keyPressed (juce::KeyPress ('3'), &c);
    c.timerCallback();
    EXPECT_TRUE (hasCord (1, 102, 0, 0));
}

TEST_F (SceneCanvasTest, MAndSMuteAndSoloTheSelectedOutputsAndInstruments)
{
    auto& c = canvas();
    auto in = addInput (1);
    auto out1 = addOutput (2), out2 = addOutput (3);
    auto inst = addInstrument ("I");
    out1.setProperty ("Mute", true, nullptr);

    SelectableComponent::selectOnly (c.getMappingOutput (0));
    SelectableComponent::addToSelection (c.getMappingOutput (1));
    SelectableComponent::addToSelection (c.getInstrument (0));
    SelectableComponent::addToSelection (c.getMappingInput (0));

    // A mixed selection is switched as a whole: out1 is muted and the others are not, so the first
    // press mutes the three and the second clears them.
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('m'), &c));
    EXPECT_TRUE ((bool) out1["Mute"] && (bool) out2["Mute"] && (bool) inst["Mute"]);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('M'), &c));
    EXPECT_FALSE ((bool) out1["Mute"] || (bool) out2["Mute"] || (bool) inst["Mute"]);
    EXPECT_FALSE (in.hasProperty ("Mute"));

    out2.setProperty ("Solo", true, nullptr);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('s'), &c));
    EXPECT_TRUE ((bool) out1["Solo"] && (bool) out2["Solo"] && (bool) inst["Solo"]);
    EXPECT_TRUE (c.keyPressed (juce::KeyPress ('s'), &c));
    EXPECT_FALSE ((bool) out1["Solo"] || (bool) out2["Solo"] || (bool) inst["Solo"]);
    EXPECT_FALSE (undo->canUndo());    // neither is an undo step

    EXPECT_FALSE (c.keyPressed (juce::KeyPress ('m', juce::ModifierKeys::ctrlModifier, 0), &c));
    EXPECT_FALSE (c.keyPressed (juce::KeyPress ('x'), &c));
}

//==============================================================================
TEST_F (SceneCanvasTest, DroppingADeviceInputMakesASelectedMappingInputWithThatInput)
{
    auto& c = canvas();
    auto device = addFakeDevice (2);
    const juce::var description (juce::Array<juce::var> { "DeviceInput", device->getUniqueId(), 3, "input1", 0 });
    const juce::var unknown (juce::Array<juce::var> { "DeviceInput", device->getUniqueId() + 99, 3, "input1", 0 });

    c.itemDragEnter ({ description, nullptr, { 100, 100 } });
    EXPECT_TRUE (c.isDropPlaceholderShown());
    c.itemDragExit ({ description, nullptr, { 100, 100 } });
    EXPECT_FALSE (c.isDropPlaceholderShown());

    c.itemDropped ({ unknown, nullptr, { 100, 100 } });
    EXPECT_EQ (c.getNumMappingInputs(), 0);
    EXPECT_FALSE (undo->canUndo());

    c.itemDropped ({ juce::var (juce::Array<juce::var> { "DeviceInput", device->getUniqueId(), 3, "input1" }), nullptr, { 100, 100 } });
    EXPECT_EQ (c.getNumMappingInputs(), 0);    // four values: not a device input

    c.itemDragEnter ({ description, nullptr, { 100, 100 } });
    // The drop lands in the right half of the canvas and still makes an input: for a device input
    // the side does not matter, unlike for a node being reordered.
    c.itemDropped ({ description, nullptr, { 600, 400 } });
    ASSERT_EQ (c.getNumMappingInputs(), 1);
    EXPECT_FALSE (c.isDropPlaceholderShown());
    auto combination = list ("MAPPINGINPUTLIST").getChild (0).getChildWithName ("INPUTCOMBINATION");
    ASSERT_EQ (combination.getNumChildren(), 1);
    EXPECT_EQ ((int) combination.getChild (0)["DeviceUniqueId"], device->getUniqueId());
    EXPECT_TRUE (SelectableComponent::isSelected (c.getMappingInput (0)));
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 1);
    EXPECT_EQ (inspectorShown, 1);
    EXPECT_EQ (lastInspected, static_cast<Inspectable*> (c.getMappingInput (0)));
    EXPECT_EQ (undo->getUndoDescription(), "Add Mapping Input");
}

TEST_F (SceneCanvasTest, DroppingANodeReordersItsColumnOnlyOnItsOwnSide)
{
    auto& c = canvas();
    for (int i = 1; i <= 3; ++i)
        addInput (i);
    addOutput (10);
    addOutput (11);
    auto order = [this] (const char* name)
    {
        juce::String s;
        for (const auto& t : list (name))
            s << (int) (juce::int64) t["UniqueId"] << " ";
        return s.trim();
    };

    // Inputs sit at y 20, 64 and 108, so y 110 falls on the third and y 5 above the first; the
    // canvas is 800 wide, which makes x 500 the wrong half for an input.
    auto* first = c.getMappingInput (0);
    c.itemDropped ({ MappingInputComponent::dragDescription, first, { 500, 110 } });   // right half
    c.itemDropped ({ MappingInputComponent::dragDescription, first, { 100, 5 } });     // above the first
    EXPECT_EQ (order ("MAPPINGINPUTLIST"), "1 2 3");

    c.itemDropped ({ MappingInputComponent::dragDescription, first, { 100, 110 } });   // on the third
    EXPECT_EQ (order ("MAPPINGINPUTLIST"), "2 3 1");
    // The component moves with its tree rather than being rebuilt, so pointers to it stay valid
    // across a reorder.
    EXPECT_EQ (c.getMappingInput (2), first);
    EXPECT_EQ (first->getY(), 20 + 2 * 44);

    auto* output = c.getMappingOutput (0);
    // y 70 is on the second output, 64 to 100, in both drops, so the side alone decides the
    // outcome.
    c.itemDropped ({ MappingOutputComponent::dragDescription, output, { 100, 70 } });  // left half
    EXPECT_EQ (order ("MAPPINGOUTPUTLIST"), "10 11");
    c.itemDropped ({ MappingOutputComponent::dragDescription, output, { 600, 70 } });
    EXPECT_EQ (order ("MAPPINGOUTPUTLIST"), "11 10");
}

//==============================================================================
TEST_F (SceneCanvasTest, TreeNotificationsRebuildAddAndRemoveNodesAndSelectAll)
{
    auto& c = canvas();
    addInput (1);
    addOutput (2);
    addProcessor (3, 0);
    connect (1, 3);
    connect (3, 2);
    addInstrument ("I");
    ASSERT_EQ (c.getNumCords(), 2);

    sceneTree().sendPropertyChangeMessage ("SelectAll");
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 4);

    // A rebuild (also every load) leaves nothing selected.
    sceneTree().sendPropertyChangeMessage ("SCENE");
    EXPECT_EQ (SelectableComponent::getSelection().getNumSelected(), 0);
    EXPECT_EQ (c.getNumCords(), 2);

    // A cord naming an instrument is not drawn.
    auto instrumentId = createUniqueId();
    list ("INSTRUMENTLIST").getChild (0).setProperty ("UniqueId", instrumentId, nullptr);
    connect (instrumentId, 2);
    EXPECT_EQ (c.getNumCords(), 2);

    list ("SIGNALPROCESSORLIST").removeChild (0, nullptr);
    EXPECT_EQ (c.getNumSignalProcessors(), 0);
    Scene::removeConnectionsOfNode (sceneTree(), 3, nullptr);
    EXPECT_EQ (c.getNumCords(), 0);
}

TEST_F (SceneCanvasTest, RightAfterAnInputChangesToToggleModeItsSecondPortIsShown)
{
    auto& c = canvas();
    auto in = addInput (1);
    auto* node = c.getMappingInput (0);
    // The second port exists from the start and is shown by adding it to the canvas, so its parent
    // tells whether it is shown.
    EXPECT_EQ (node->getSendPort (1)->getParentComponent(), nullptr);
    EXPECT_EQ (node->getSendPort (0)->getBounds().getCentreY(), 38);

    in.setProperty ("ToggleMode", true, nullptr);
    in.setProperty ("Type", 0, nullptr);
    EXPECT_EQ (node->getSendPort (1)->getParentComponent(), &c);
    EXPECT_EQ (node->getIndicator (1)->getParentComponent(), &c);
    EXPECT_EQ (node->getSendPort (0)->getBounds().getCentreY(), 29);   // 20 + 9
    EXPECT_EQ (node->getSendPort (1)->getBounds().getCentreY(), 47);   // 56 - 9

    in.setProperty ("Type", 1, nullptr);
    // ToggleMode is still true here; Type 1 alone is enough to take the second port away.
    EXPECT_EQ (node->getSendPort (1)->getParentComponent(), nullptr);
    EXPECT_EQ (node->getIndicator (1)->getParentComponent(), nullptr);
}

TEST_F (SceneCanvasTest, IndicatorsFollowTheInputsActivityAndFadeByHalves)
{
    auto& c = canvas();
    auto in = addInput (1);
    auto* light = c.getMappingInput (0)->getIndicator (0);

    // These messages change no property. The tree only serves as a channel to its listeners, here
    // from the input to its indicator.
    in.sendPropertyChangeMessage ("InputMessageSent");
    EXPECT_EQ (light->getLevel(), 1.0f);
    in.sendPropertyChangeMessage ("InputMessageEnd");
    EXPECT_TRUE (light->isFading());

    std::vector<float> levels;
    for (int i = 0; i < 4; ++i)
    {
        light->timerCallback();
        levels.push_back (light->getLevel());
    }
    // The value after 0.125 is 0, not 0.0625, so the fade ends after four ticks. Halves are exact
    // in binary, which allows comparing the floats for equality.
    EXPECT_EQ (levels, (std::vector<float> { 0.5f, 0.25f, 0.125f, 0.0f }));
    EXPECT_FALSE (light->isFading());

    // A new value during a fade lights it fully and stops the fade; the real timer ends it.
    in.sendPropertyChangeMessage ("InputMessageEnd");
    in.sendPropertyChangeMessage ("InputMessageSent");
    EXPECT_FALSE (light->isFading());
    in.sendPropertyChangeMessage ("InputMessageEnd");
    EXPECT_TRUE (pumpUntil ([&] { return light->getLevel() == 0.0f; }, 3000));
}

TEST_F (SceneCanvasTest, ProcessorPortCountsFromAFileAreClampedAndItsDragStopsAtTheTop)
{
    juce::ValueTree damaged ("SIGNALPROCESSOR", { { "UniqueId", 9 }, { "NumReceivePorts", 100000 }, { "NumSendPorts", -5 } });
    SignalProcessorComponent node (damaged);
    // Port counts are held between 0 and 64, so a huge or negative number in a file cannot blow up
    // the node: its height stops at 42 + 12 * 64 = 810. The same sum gives 54 for one port.
    EXPECT_EQ (node.getNumReceivePorts(), 64);
    EXPECT_EQ (node.getNumSendPorts(), 0);
    EXPECT_EQ (node.getNodeHeight(), 42 + 12 * 64);

    auto& c = canvas();
    auto tree = addProcessor (3, 30);
    auto* p = c.getSignalProcessor (0);
    p->mouseDown (mouseAt (*p, { 10, 10 }));
    // Giving mouseAt() a press position marks the event as a drag even when the pointer has not
    // moved, which is the case wanted here.
    p->mouseDrag (mouseAt (*p, { 10, 10 }, juce::ModifierKeys::leftButtonModifier, juce::Point<int> { 10, 10 }));
    EXPECT_FALSE (undo->canUndo());    // a click without movement writes nothing
    p->mouseDrag (mouseAt (*p, { 10, -100 }, juce::ModifierKeys::leftButtonModifier, juce::Point<int> { 10, 10 }));
    // The pointer goes 110 up from a YPosition of 30, to -80, which is held at 0.
    EXPECT_EQ (p->getCurrentYPosition(), 0);
    EXPECT_EQ ((int) tree["YPosition"], 30);   // written once, on release
    p->mouseUp (mouseAt (*p, { 10, -100 }, {}, juce::Point<int> { 10, 10 }));
    EXPECT_EQ ((int) tree["YPosition"], 0);
    EXPECT_EQ (undo->getUndoDescription(), "Move Node");
}
