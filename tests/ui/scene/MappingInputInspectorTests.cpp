/*
 * Google Test cases that drive the mapping input inspector without a user: the input combination
 * box, the event and movement panels, and the page that holds them. A test builds fake devices and
 * mapping input trees, calls the mouse, drag, key or timer handlers itself, then checks the value
 * tree, the component state or the pixels of a snapshot. The value tree is the meeting point:
 * components write edits to it, and changes made straight to it must show up in the components.
 * Menu and dialog answers are queued before the press that opens them, and the signal monitor is a
 * singleton that all the tests share.
 */
#include "SceneEditorTestSupport.h"

#include "support/FrameworkAssertions.h"
#include "support/ScriptedPrompts.h"

#include "model/InputCombination.h"
#include "model/MappingInput.h"
#include "model/Scene.h"
#include "model/SignalMonitor.h"
#include "ui/scene/MappingInputInspectorComponent.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    using SourceDetails = juce::DragAndDropTarget::SourceDetails;

    // The five elements and their order are what the box reads from a drag: tag, device id, input
    // kind, input id, input set. Kinds are 1 for an event, 2 for a qualifier, 3 for a movement and
    // 4 for a qualifier set. A drag one element short is turned away.
    juce::var deviceInputDrag (int device, int kind, const juce::String& inputId, int set)
    {
        return juce::Array<juce::var> { "DeviceInput", device, kind, inputId, set };
    }

    // Builds a combination's child node directly, so a test can seed states that no drop would
    // produce, such as an unknown device or an input id the device lacks. Mind the argument order:
    // the kind comes last here but second in deviceInputDrag.
    juce::ValueTree inputIdentifier (int device, const juce::String& inputId, int kind)
    {
        return juce::ValueTree ("INPUTIDENTIFIER", { { "DeviceUniqueId", device }, { "InputId", inputId },
                                                     { "InputType", kind }, { "Inverted", false } });
    }

    class MappingInputInspectorTest : public SceneEditorTest
    {
    protected:
        void SetUp() override
        {
            SceneEditorTest::SetUp();
            bind();
            // The singleton outlives each test, so it is reset on both sides. Doing it last here
            // also discards whatever the base set-up or bind() may have stored in it.
            SignalMonitor::getInstance().reset();
        }

        void TearDown() override
        {
            // Panels that a test made as locals are already destroyed by now, so none of them is
            // still reading the monitor when it is emptied.
            SignalMonitor::getInstance().reset();
            SceneEditorTest::TearDown();
        }

        /** A fake device with inputs of those kinds ("input0"...), named and typed on its node. */
        std::shared_ptr<FakeDevice> device (const std::vector<int>& kinds, const juce::String& name,
                                            const juce::String& type = "FakeDevice")
        {
            // The device is added first because its list node is then looked up by the unique id
            // it was given. The properties are set with no undo manager, which keeps this set-up
            // off the undo stack that several tests examine.
            auto d = addFakeDevice (kinds);
            auto node = DeviceManager::findDeviceTree (manager->getDeviceListTree(), d->getUniqueId());
            node.setProperty ("UserDeviceName", name, nullptr);
            node.setProperty ("DeviceType", type, nullptr);
            return d;
        }

        juce::ValueTree newMappingInput()
        {
            // Passing no undo manager matters: the Set Min and Set Max test expects canUndo() to
            // be false afterwards, which an undoable insertion here would break.
            return Scene::addMappingInput (sceneTree(), nullptr);
        }

        static juce::ValueTree combinationOf (const juce::ValueTree& mappingInput)
        {
            // ValueTree is a handle to a shared node, so children appended through the returned
            // value land in the mapping input itself. Without such a child the result is an
            // invalid tree.
            return mappingInput.getChildWithName ("INPUTCOMBINATION");
        }

        static SourceDetails drag (const juce::var& description)
        {
            // The drag has no source component, so handlers tested with it must work from the
            // description and the position alone.
            return SourceDetails (description, nullptr, { 10, 10 });
        }

        static juce::StringArray rowTexts (InputCombinationComponent& box)
        {
            // Flattens the box into one list, columns from left to right and rows from top to
            // bottom in each, so a whole box can be compared with a single joined string.
            juce::StringArray texts;
            for (auto& column : box.getColumns())
                for (auto* row : column->getRows())
                    texts.add (row->getDisplayText());
            return texts;
        }

        static juce::MouseEvent click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            // The point (5, 5) lies inside a row, which is 100 by 20 pixels. Callers pass other
            // modifiers to get a shift-click, a ctrl-click or a right-click.
            return mouseAt (c, { 5, 5 }, mods);
        }

        // Takes the place of real menus and dialogs: it records what was shown and replies with
        // the queued answers. An answer has to be queued before the press that opens the prompt.
        ScriptedPrompts prompts;
    };
}

//==============================================================================
// The input combination box.

TEST_F (MappingInputInspectorTest, DropsOfKindsTheBoxDoesNotTakeAreRefusedWithTheirMessage)
{
    // The kinds run 1 to 4 in order, so the input of kind k is "input" followed by k - 1. The
    // drops below use that: kind 3 is sent as "input2".
    auto d = device ({ 1, 2, 3, 4 }, "Glove");
    const int id = d->getUniqueId();

    struct Case { juce::Array<int> kinds; int dropped; const char* message; };
    // A box that takes only movements has a sentence of its own, while a box with several kinds
    // lists them one per line in the order given. Kind 4, the qualifier set, is refused even by
    // the box that takes the other three.
    const Case cases[] = {
        { { 3 }, 2, "This input combination box only allows Movement inputs" },
        { { 1, 2 }, 3, "Please only add the following input types to this input combination box: \n\nEvent\nQualifier\n" },
        { { 1, 2, 3 }, 4, "Please only add the following input types to this input combination box: \n\nEvent\nQualifier\nMovement\n" },
    };

    for (auto& c : cases)
    {
        // Prompts pile up across the cases, so the list is emptied to let the check below demand
        // exactly one message for this drop.
        prompts.clear();
        InputCombinationComponent box (c.kinds);
        auto combination = combinationOf (newMappingInput());
        box.setInputCombination (combination);

        box.itemDropped (drag (deviceInputDrag (id, c.dropped, "input" + juce::String (c.dropped - 1), -1)));
        EXPECT_EQ (combination.getNumChildren(), 0);
        ASSERT_EQ (prompts.messages().size(), 1u);
        EXPECT_EQ (prompts.messages()[0].title, "Vorlet");
        EXPECT_EQ (prompts.messages()[0].text, c.message);
    }

    // A device that is not in the project: nothing added, nothing said.
    prompts.clear();
    InputCombinationComponent box ({ 1, 2, 3 });
    auto combination = combinationOf (newMappingInput());
    box.setInputCombination (combination);
    // The project holds a single device here, so its id plus 100 belongs to none. The kind is one
    // the box accepts, which leaves the unknown device as the only reason to ignore the drop.
    box.itemDropped (drag (deviceInputDrag (id + 100, 3, "input2", -1)));
    EXPECT_EQ (combination.getNumChildren(), 0);
    EXPECT_EQ (prompts.numShown(), 0u);

    // Anything but the five-element description is no drag for the box.
    EXPECT_FALSE (box.isInterestedInDragSource (drag (juce::Array<juce::var> { "DeviceInput", id, 3, "input2" })));
    EXPECT_FALSE (box.isInterestedInDragSource (drag ("MappingInputComponent")));
    EXPECT_TRUE (box.isInterestedInDragSource (drag (deviceInputDrag (id, 3, "input2", -1))));
}

TEST_F (MappingInputInspectorTest, AcceptedDropsFollowTheReplacementRulesAndRebuildTheColumns)
{
    auto a = device ({ 1, 1, 2, 3 }, "Left");
    // Puts the second event in set 1 while its drag below also says set 1. Events of one device
    // replace each other only within a set, so this is what lets input0 and input1 stand side by
    // side.
    a->getInput (1)->inputSetIndex = 1;
    auto b = device ({ 3 }, "Right");

    InputCombinationComponent box ({ 1, 2, 3 });
    box.setSize (400, 200);
    auto combination = combinationOf (newMappingInput());
    box.setInputCombination (combination);

    // Lists the combination as "device:input" pairs in tree order, so the checks cover which
    // inputs remain and also that a new one is appended at the end.
    auto ids = [&] {
        juce::StringArray s;
        for (const auto& c : combination)
            s.add (c["DeviceUniqueId"].toString() + ":" + c["InputId"].toString());
        return s.joinIntoString (",");
    };
    const auto A = juce::String (a->getUniqueId()), B = juce::String (b->getUniqueId());

    box.itemDropped (drag (deviceInputDrag (a->getUniqueId(), 3, "input3", -1)));
    // A qualifier does not push out a movement, so both remain, in the order they were dropped.
    box.itemDropped (drag (deviceInputDrag (a->getUniqueId(), 2, "input2", -1)));
    EXPECT_EQ (ids(), A + ":input3," + A + ":input2");

    // An event replaces every movement.
    box.itemDropped (drag (deviceInputDrag (a->getUniqueId(), 1, "input0", -1)));
    EXPECT_EQ (ids(), A + ":input2," + A + ":input0");

    // An event of another input set stays beside it; a movement replaces both events.
    box.itemDropped (drag (deviceInputDrag (a->getUniqueId(), 1, "input1", 1)));
    EXPECT_EQ (ids(), A + ":input2," + A + ":input0," + A + ":input1");
    // A movement from another device still clears the events of the first one: both of A's events
    // go, and only its qualifier stays in front of the new input.
    box.itemDropped (drag (deviceInputDrag (b->getUniqueId(), 3, "input0", -1)));
    EXPECT_EQ (ids(), A + ":input2," + B + ":input0");

    ASSERT_EQ (box.getColumns().size(), 2u);
    // The box sets its own width and overrides the 400 given above. Columns are 105 pixels apart
    // with 10 pixels extra, and 250 is the least width: two columns need 2 * 105 + 10 = 220, so
    // the box stays at 250.
    EXPECT_EQ (box.getWidth(), 250);
    EXPECT_EQ (box.getColumns()[0]->getBounds(), juce::Rectangle<int> (5, 10, 100, 200 - 15));
    EXPECT_EQ (box.getColumns()[1]->getX(), 110);
    // Row bounds are relative to the column. The first 65 pixels of the column lie above the rows,
    // so the first row starts there and fills the full column width.
    EXPECT_EQ (box.getColumns()[0]->getRows()[0]->getBounds(), juce::Rectangle<int> (0, 65, 100, 20));
}

// A press on an input row whose box has left the screen (its scene switched away by remote
// control while the press was delivered) selects the row and gives the keys to nothing:
// no component off screen is asked to take them (which the framework refuses with an
// assertion in a debug build).
TEST_F (MappingInputInspectorTest, APressOnARowOfABoxOffScreenSelectsItAndTakesNoKeys)
{
    auto a = device ({ 3 }, "Left");
    InputCombinationComponent box ({ 1, 2, 3 });
    box.setSize (400, 200);
    box.setInputCombination (combinationOf (newMappingInput()));
    box.itemDropped (drag (deviceInputDrag (a->getUniqueId(), 3, "input0", -1)));
    ASSERT_EQ (box.getColumns().size(), 1u);
    ASSERT_FALSE (box.getColumns()[0]->getRows().isEmpty());
    auto* row = box.getColumns()[0]->getRows()[0];
    // The box was never put on the desktop or into a visible parent, and the test depends on that.
    // This guards the precondition, since a press on a showing box would prove nothing here.
    ASSERT_FALSE (box.isShowing());

    FrameworkAssertions assertions;
    row->mouseDown (mouseAt (*row, { 5, 5 }));
    EXPECT_TRUE (box.getSelection().isSelected (row));
    EXPECT_FALSE (box.hasKeyboardFocus (true));
    // The streamed text is evaluated only when the check fails, that is when there is at least one
    // failure, so index 0 is not read from an empty list.
    EXPECT_TRUE (assertions.failures().empty()) << assertions.failures()[0];
}

TEST_F (MappingInputInspectorTest, DragMarksShowWhatADropWouldReplaceAndLeavingOrDroppingClearsThem)
{
    // Device A: event set 0, event set 1, qualifier set 0, qualifier set 1, movement; B: one event; C not in the box.
    auto a = device ({ 1, 1, 2, 2, 3 }, "A");
    // Indices 1 and 3 go to set 1 and the rest to set 0, which gives device A one event and one
    // qualifier in each set.
    for (int i = 0; i < 5; ++i)
        a->getInput (i)->inputSetIndex = (i == 1 || i == 3) ? 1 : 0;
    auto b = device ({ 1 }, "B");
    b->getInput (0)->inputSetIndex = 0;
    auto c = device ({ 3 }, "C");
    const int A = a->getUniqueId(), B = b->getUniqueId(), C = c->getUniqueId();

    auto combination = combinationOf (newMappingInput());
    // Seeds the combination directly, so no replacement rule runs and an event can sit beside a
    // movement. The result is a column for A with event, qualifier and movement, and a column for
    // B with one event.
    for (auto& [dev, input, kind] : std::vector<std::tuple<int, const char*, int>> {
             { A, "input0", 1 }, { A, "input2", 2 }, { A, "input4", 3 }, { B, "input0", 1 } })
        combination.appendChild (inputIdentifier (dev, input, kind), nullptr);

    InputCombinationComponent box ({ 1, 2, 3 });
    box.setSize (400, 200);
    box.setInputCombination (combination);
    ASSERT_EQ (box.getColumns().size(), 2u);

    // Draws the marks as text: "x" for a row that would be replaced, "." for one that stays, "+"
    // for a placeholder under the column, "|" to end a column and "new" for the new column
    // placeholder. "x.x|x|new" means that A's event and movement and B's event would go and a new
    // column would come.
    auto marks = [&] {
        juce::String s;
        for (auto& column : box.getColumns())
        {
            for (auto* row : column->getRows())
                s << (row->isMarkedAsReplaced() ? "x" : ".");
            s << (column->placeholderShown ? "+" : "") << "|";
        }
        return s + (box.isNewColumnPlaceholderShown() ? "new" : "");
    };

    struct Case { int device, kind, set; const char* expected; };
    // A column's own placeholder shows only when the drop replaces nothing in the dragged device's
    // column. Event set 1 of A therefore gets no "+", since the movement goes, while qualifier set
    // 1 does.
    const Case cases[] = {
        { A, 1, 0, "x.x|.|" },      // event: all movements, the same device's events of that set
        { A, 1, 1, "..x|.|" },
        { B, 1, 0, "..x|x|" },
        { A, 2, 0, ".x.|.|" },      // qualifier: that device's qualifiers of that set
        { A, 2, 1, "...+|.|" },     // nothing replaced: the placeholder under the column
        { A, 3, 0, "x.x|x|" },      // movement: every movement and event
        { C, 3, 0, "x.x|x|new" },   // a device without a column: a new column
        { A, 4, 0, "...+|.|" },     // a qualifier set replaces nothing
    };

    for (auto& k : cases)
    {
        // The input id is "input0" in every case, even for qualifiers and movements, so the
        // expected marks rest on the device, kind and set in the drag and not on the id.
        box.itemDragEnter (drag (deviceInputDrag (k.device, k.kind, "input0", k.set)));
        EXPECT_EQ (marks(), k.expected) << "device " << k.device << " kind " << k.kind << " set " << k.set;
        EXPECT_TRUE (box.isHintHidden());
        // Leaving has to undo everything that entering did, the hint included; otherwise marks of
        // one case would leak into the next.
        box.itemDragExit (drag (deviceInputDrag (k.device, k.kind, "input0", k.set)));
        EXPECT_EQ (marks(), "...|.|");
        EXPECT_FALSE (box.isHintHidden());
    }

    // The new column goes 105 px right of the last one; on an empty box at (5, 5, 100, h - 10).
    box.itemDragEnter (drag (deviceInputDrag (C, 3, "input0", 0)));
    // The last column is B's at x 110, so the placeholder sits at x 215, where a third column
    // would go.
    EXPECT_EQ (box.getNewColumnPlaceholderArea(), box.getColumns().back()->getBounds().translated (105, 0));
    box.itemDropped (drag (deviceInputDrag (C, 3, "input0", 0)));
    EXPECT_FALSE (box.isNewColumnPlaceholderShown());
    // A keeps only its qualifier, B's column disappears with its last input, and C gets a column
    // with the movement. Two columns of one unmarked row each remain.
    EXPECT_EQ (marks(), ".|.|");   // the movement replaced both events and the movement

    InputCombinationComponent empty (juce::Array<int> { 1 });
    empty.setSize (250, 150);
    empty.setInputCombination (combinationOf (newMappingInput()));
    empty.itemDragEnter (drag (deviceInputDrag (A, 1, "input0", 0)));
    EXPECT_TRUE (empty.isNewColumnPlaceholderShown());
    EXPECT_EQ (empty.getNewColumnPlaceholderArea(), juce::Rectangle<int> (5, 5, 100, 140));
}

TEST_F (MappingInputInspectorTest, ColumnsGroupEachDeviceAndSortInATotalOrder)
{
    // Types descending; a "Hand" before none, smaller "Hand" first; otherwise first appearance.
    auto noHand1 = device ({ 3 }, "no hand 1", "Glove");
    auto right = device ({ 1 }, "right", "Glove");
    auto ring = device ({ 2 }, "ring", "Ring");
    auto noHand2 = device ({ 3 }, "no hand 2", "Glove");
    auto left = device ({ 1, 2 }, "left", "Glove");
    auto phone = device ({ 2 }, "phone", "Alpha");
    // "Hand" is set only on two of the gloves. The others have no such property at all, which must
    // sort after the value 0 as well as after 1.
    auto setHand = [&] (FakeDevice& d, int hand) {
        DeviceManager::findDeviceTree (manager->getDeviceListTree(), d.getUniqueId()).setProperty ("Hand", hand, nullptr);
    };
    setHand (*right, 1);
    setHand (*left, 0);

    auto combination = combinationOf (newMappingInput());
    for (auto* d : { noHand1.get(), left.get(), right.get(), phone.get(), ring.get(), noHand2.get() })
        combination.appendChild (inputIdentifier (d->getUniqueId(), "input0", d->getInput (0)->kind), nullptr);
    // This input comes after those of other devices, yet it has to join the column that "left"
    // already has, hence "left(2)" in the expected order.
    combination.appendChild (inputIdentifier (left->getUniqueId(), "input1", 2), nullptr);   // interleaved

    InputCombinationComponent box ({ 1, 2, 3 });
    box.setSize (300, 200);
    box.setInputCombination (combination);

    juce::StringArray order;
    for (auto& column : box.getColumns())
        order.add (column->getDeviceName() + "(" + juce::String (column->getRows().size()) + ")");
    // Types come first, descending: Ring, Glove, Alpha. Within Glove, hand 0 precedes hand 1, then
    // the two without a hand follow in the order in which they were appended.
    EXPECT_EQ (order.joinIntoString (","), "ring(1),left(2),right(1),no hand 1(1),no hand 2(1),phone(1)");
    EXPECT_EQ (box.getWidth(), 105 * 6 + 10);

    // Three devices: 325 wide.
    while (combination.getNumChildren() > 3)
        combination.removeChild (combination.getNumChildren() - 1, nullptr);
    // Called directly so that the columns match the shortened tree before they are counted. The
    // three inputs left belong to three devices, and 3 * 105 + 10 gives 325, above the minimum of
    // 250.
    box.rebuildColumns();
    EXPECT_EQ (box.getColumns().size(), 3u);
    EXPECT_EQ (box.getWidth(), 325);
}

TEST_F (MappingInputInspectorTest, RowsSelectByClickAndDeleteRemovesTheSelectedOnesWithoutModifiers)
{
    auto d = device ({ 1, 2, 3 }, "Glove");
    auto combination = combinationOf (newMappingInput());
    for (int i = 0; i < 3; ++i)
        combination.appendChild (inputIdentifier (d->getUniqueId(), "input" + juce::String (i), i + 1), nullptr);

    InputCombinationComponent box ({ 1, 2, 3 });
    box.setSize (300, 200);
    box.setInputCombination (combination);
    // Looks the row up again on each call, so no pointer is held in the test across a rebuild of
    // the columns.
    auto rows = [&] (int i) { return box.getColumns()[0]->getRows()[i]; };
    auto& selection = box.getSelection();

    // The selection runs through these states: a plain click gives {0}, shift on row 1 gives {0,
    // 1}, shift on row 0 takes it out again and gives {1}, a plain click on row 2 replaces all
    // with {2}, and shift on row 0 gives {0, 2}.
    rows (0)->mouseDown (click (*rows (0)));
    rows (1)->mouseDown (click (*rows (1), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (selection.getNumSelected(), 2);
    rows (0)->mouseDown (click (*rows (0), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (selection.isSelected (rows (0)));
    rows (2)->mouseDown (click (*rows (2)));
    EXPECT_EQ (selection.getNumSelected(), 1);
    EXPECT_TRUE (selection.isSelected (rows (2)));
    rows (0)->mouseDown (click (*rows (0), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));

    // Modifiers keep the rows; Delete removes both selected; Backspace with nothing selected is still taken.
    EXPECT_FALSE (box.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (box.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (combination.getNumChildren(), 3);
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    ASSERT_EQ (combination.getNumChildren(), 1);
    // Rows 0 and 2 were selected, so the middle input is the one that survives. The selected rows
    // need not be adjacent.
    EXPECT_EQ (combination.getChild (0)["InputId"].toString(), "input1");
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (combination.getNumChildren(), 1);
    // An unrelated key must be reported as not handled so that it can travel on to other
    // components.
    EXPECT_FALSE (box.keyPressed (juce::KeyPress ('a')));

    // A click on the box outside the columns deselects.
    box.getColumns()[0]->getRows()[0]->mouseDown (click (*box.getColumns()[0]->getRows()[0]));
    // The single column covers x 5 to 105, so x 250 is clear of it and the press counts as one on
    // the box itself.
    box.mouseDown (mouseAt (box, { 250, 150 }));
    EXPECT_EQ (selection.getNumSelected(), 0);
}

TEST_F (MappingInputInspectorTest, OnlyQualifiersOfPresentDevicesOfferInvert)
{
    auto d = device ({ 1, 2 }, "Glove");
    // Gives the qualifier a name that differs from its id, so the row text proves that the display
    // name is used. "gone" is not an input of this device, so its row falls back to the error text
    // with the raw id.
    d->getInput (1)->displayName = "Fist";
    auto combination = combinationOf (newMappingInput());
    combination.appendChild (inputIdentifier (d->getUniqueId(), "input0", 1), nullptr);
    combination.appendChild (inputIdentifier (d->getUniqueId(), "input1", 2), nullptr);
    combination.appendChild (inputIdentifier (d->getUniqueId(), "gone", 2), nullptr);

    InputCombinationComponent box ({ 1, 2, 3 });
    box.setSize (300, 200);
    box.setInputCombination (combination);
    EXPECT_EQ (rowTexts (box).joinIntoString ("|"), "Input 0|Fist|Error: gone");

    auto* event = box.getColumns()[0]->getRows()[0];
    event->mouseDown (click (*event, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (prompts.shownOfKind ("menu").size(), 0u);

    // The answer is queued first because the press below opens the menu. 1 is the item id of
    // "Invert", as the recorded menu text shows.
    prompts.answerMenu (1);
    auto* qualifier = box.getColumns()[0]->getRows()[1];
    qualifier->mouseDown (click (*qualifier, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));   // ctrl-click
    ASSERT_EQ (prompts.shownOfKind ("menu").size(), 1u);
    EXPECT_EQ (prompts.shownOfKind ("menu")[0].text.trim(), "1 Invert");
    EXPECT_TRUE ((bool) combination.getChild (1)["Inverted"]);
    // Read through the pointer taken before the menu opened, so the test also relies on inverting
    // an input to update the row in place and not to rebuild the columns.
    EXPECT_EQ (qualifier->getDisplayText(), "Not Fist");

    // "Error" texts never get the "Not ".
    combination.getChild (2).setProperty ("Inverted", true, nullptr);
    EXPECT_EQ (box.getColumns()[0]->getRows()[2]->getDisplayText(), "Error: gone");
}

TEST_F (MappingInputInspectorTest, RepairingAnInputOfAMissingDeviceOffersTheOthersAndAsksWithTheCount)
{
    auto withInput = device ({ 3, 1 }, "Has it");
    auto without = device ({ 2 }, "Lacks it");
    // The broken inputs are called "input1", which the first device has and the second lacks. That
    // decides which device can be picked in the menu, and "Tap" shows later that the row resolves
    // to the new device.
    withInput->getInput (1)->displayName = "Tap";
    const int missing = 4711;

    // Five broken inputs of the missing device: one in the box, four elsewhere in the project.
    auto first = newMappingInput();
    auto combination = combinationOf (first);
    combination.appendChild (inputIdentifier (missing, "input1", 1), nullptr);
    // Each pass makes a separate mapping input with one broken input. With the one in the box
    // there are five, and the question must count only the other four.
    for (int i = 0; i < 4; ++i)
        combinationOf (newMappingInput()).appendChild (inputIdentifier (missing, "input1", 1), nullptr);

    // Counts the change messages for "SCENE" and ignores other properties; the comparison adds 1
    // or 0. This tells one message for the whole repair from none, or from one per input.
    struct SceneWatch : juce::ValueTree::Listener
    {
        int scenes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { scenes += p == juce::Identifier ("SCENE"); }
    } watch;
    // JUCE attaches a listener to this particular ValueTree handle and not to the shared node. The
    // handle is therefore kept in a local for as long as the watch has to count.
    auto scene = sceneTree();
    scene.addListener (&watch);

    InputCombinationComponent box ({ 1, 2, 3 });
    box.setSize (300, 200);
    box.setInputCombination (combination);
    auto* row = box.getColumns()[0]->getRows()[0];
    EXPECT_EQ (row->getDisplayText(), "Error: input1");

    // Cancel: only the row moves.
    prompts.answerMenu (withInput->getUniqueId());
    // Two prompts follow from one press: the menu, whose item ids are the device ids, and then the
    // question about the other inputs. Both answers must be waiting before the row is pressed.
    prompts.answerOkCancel (false);
    row->mouseDown (click (*row, juce::ModifierKeys::rightButtonModifier));
    const auto menu = prompts.shownOfKind ("menu");
    ASSERT_EQ (menu.size(), 1u);
    EXPECT_TRUE (menu[0].text.contains ("Assign To..."));
    EXPECT_TRUE (menu[0].text.contains (juce::String (withInput->getUniqueId()) + " Has it"));
    EXPECT_TRUE (menu[0].text.contains (juce::String (without->getUniqueId()) + " Lacks it -"));   // listed, disabled
    const auto question = prompts.shownOfKind ("okCancel");
    ASSERT_EQ (question.size(), 1u);
    EXPECT_EQ (question[0].title, "Update Other Inputs");
    EXPECT_EQ (question[0].text, "There are 4 other broken inputs in the project that came from the same missing device, "
                                 "assign these to this new device also?");
    EXPECT_EQ ((int) combination.getChild (0)["DeviceUniqueId"], withInput->getUniqueId());
    // With Cancel the chosen row is still reassigned, but the scene is not notified.
    EXPECT_EQ (watch.scenes, 0);
    EXPECT_EQ (rowTexts (box).joinIntoString ("|"), "Tap");   // the box rebuilt

    // OK: the others follow and the scene hears of it.
    combination.getChild (0).setProperty ("DeviceUniqueId", missing, nullptr);
    // The box rebuilds its columns on this message, so the row has to be fetched again on the next
    // line; the earlier pointer belongs to the columns before the rebuild.
    combination.sendPropertyChangeMessage ("INPUTCOMBINATION");
    row = box.getColumns()[0]->getRows()[0];
    prompts.answerMenu (withInput->getUniqueId());
    prompts.answerOkCancel (true);
    row->mouseDown (click (*row, juce::ModifierKeys::rightButtonModifier));
    // The prompt list was not cleared, so it still holds the cancelled question and the newest one
    // is at the back. The count is 4 again, which shows that Cancel left the other inputs alone.
    EXPECT_EQ (prompts.shownOfKind ("okCancel").back().text.substring (0, 12), "There are 4 ");
    juce::Array<juce::ValueTree> all;
    findAllChildrenOfType (root, all, "INPUTIDENTIFIER");
    ASSERT_EQ (all.size(), 5);
    for (auto& node : all)
        EXPECT_EQ ((int) node["DeviceUniqueId"], withInput->getUniqueId());
    // One message for the whole repair, however many inputs were changed.
    EXPECT_EQ (watch.scenes, 1);

    scene.removeListener (&watch);
}

TEST_F (MappingInputInspectorTest, AProjectWithoutDevicesOffersNothingToAssign)
{
    auto combination = combinationOf (newMappingInput());
    combination.appendChild (inputIdentifier (99, "x", 1), nullptr);
    InputCombinationComponent box ({ 1, 2, 3 });
    box.setSize (300, 200);
    box.setInputCombination (combination);
    auto* row = box.getColumns()[0]->getRows()[0];
    // 0 is what a JUCE menu returns when it is dismissed without a choice, so the input must keep
    // its unknown device id.
    prompts.answerMenu (0);
    row->mouseDown (click (*row, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (prompts.shownOfKind ("menu").size(), 1u);
    EXPECT_TRUE (prompts.shownOfKind ("menu")[0].text.contains ("No Devices To Assign To"));
    EXPECT_EQ ((int) combination.getChild (0)["DeviceUniqueId"], 99);
}

TEST_F (MappingInputInspectorTest, RowsShowKindStripsDimReplacedRowsAndOutlineTheSelection)
{
    auto d = device ({ 1, 2, 3 }, "Glove");
    auto combination = combinationOf (newMappingInput());
    for (int i = 0; i < 3; ++i)
        combination.appendChild (inputIdentifier (d->getUniqueId(), "input" + juce::String (i), i + 1), nullptr);

    InputCombinationPanel panel (true, true, true, "");
    panel.setInputCombination (combination);
    auto& box = panel.getBox();

    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (panel, 250, 200, theme);
        // The snapshot covers the panel, so the row's screen position is turned into a position
        // relative to the panel before pixels are read.
        const auto origin = box.getColumns()[0]->getRows()[0]->getScreenBounds().getPosition() - panel.getScreenPosition();
        for (int kind = 1; kind <= 3; ++kind)
        {
            // Rows are 23 pixels apart: 20 of height and 3 of gap. The inputs were added in the
            // order of their kinds, so kind 3 is found 46 pixels below the first row.
            const auto rowTop = origin + juce::Point<int> (0, 23 * (kind - 1));
            // One pixel in from the left edge hits the kind strip, whose colour index falls as the
            // kind rises: 48 for an event, 47 for a qualifier, 46 for a movement. The next check
            // samples the row's body near its top edge.
            EXPECT_EQ (image.getPixelAt (rowTop.x + 1, rowTop.y + 10), getThemeColour (49 - kind)) << "kind " << kind;
            EXPECT_EQ (image.getPixelAt (rowTop.x + 50, rowTop.y + 1), getThemeColour (29, 36)) << "kind " << kind;
        }
    }

    // A movement dragged over the box dims every row it would replace; a selected row is outlined.
    box.itemDragEnter (drag (deviceInputDrag (d->getUniqueId(), 3, "input2", -1)));
    auto* event = box.getColumns()[0]->getRows()[0];
    auto* qualifier = box.getColumns()[0]->getRows()[1];
    // The selected row is the qualifier, which a movement does not replace. The dimming and the
    // outline thus fall on different rows and can be checked apart.
    box.getSelection().selectOnly (qualifier);
    auto image = renderSnapshot (panel, 250, 200, 0);
    saveSnapshot (image, "input-combination-box-dragging");
    const auto eventAt = event->getScreenPosition() - panel.getScreenPosition();
    const auto qualifierAt = qualifier->getScreenPosition() - panel.getScreenPosition();
    EXPECT_EQ (image.getPixelAt (eventAt.x + 50, eventAt.y + 1), getThemeColour (37));
    EXPECT_EQ (image.getPixelAt (qualifierAt.x + 50, qualifierAt.y + 1), getThemeColour (36));
    // The outline straddles the row's edge: lighter than the row's body, grey.
    const auto outline = image.getPixelAt (qualifierAt.x + 50, qualifierAt.y);
    // The margin of 0.1 demands a clear difference in brightness without fixing the exact blend
    // that the half-covered edge pixel ends up with.
    EXPECT_GT (outline.getBrightness(), getThemeColour (36).getBrightness() + 0.1f);
    EXPECT_EQ (outline.getRed(), outline.getBlue());
    // The row without a selection has the same colour at its edge as inside, so the lighter edge
    // above comes from the selection and is not drawn on every row.
    EXPECT_EQ (image.getPixelAt (eventAt.x + 50, eventAt.y), image.getPixelAt (eventAt.x + 50, eventAt.y + 1));
    box.itemDragExit (drag (deviceInputDrag (d->getUniqueId(), 3, "input2", -1)));
}

//==============================================================================
// The event panel.

TEST_F (MappingInputInspectorTest, EventPanelCyclesTheModeAndShowsTheAlternativeRowOnlyInToggleAndGate)
{
    auto d = device ({ 1 }, "Glove");
    auto mapping = newMappingInput();
    auto combination = combinationOf (mapping);
    // An event input is needed before the panel is made: with only qualifiers the velocity toggles
    // would be hidden, and the alternative one could not follow the mode in the loop below.
    InputCombination::addDeviceInput (combination, d->getUniqueId(), "input0", 1);

    EventDisplayPanel panel (mapping);
    panel.setSize (320, 250);

    const char* names[] = { "Trigger", "Toggle", "Gate", "Trigger" };
    // Four passes cover the three modes and the wrap back to the first. Each pass ends with a
    // click, so the fourth leaves the mode at 1, "Toggle", which the check of an unknown mode
    // relies on further down.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (panel.modeButton.getButtonText(), names[i]);
        const bool alternative = i == 1 || i == 2;
        EXPECT_EQ (panel.altOutputValueBox.isVisible(), alternative);
        EXPECT_EQ (panel.altOutputValueLabel.isVisible(), alternative);
        EXPECT_EQ (panel.altSendButton.isVisible(), alternative);
        EXPECT_EQ (panel.altVelocityButton.isVisible(), alternative);
        EXPECT_EQ ((int) mapping["ToggleMode"], i % 3);
        panel.modeButton.triggerClick();
        // JUCE delivers triggerClick() through the message queue, so the message loop must run for
        // a moment before the result can be read.
        pump (20);
    }

    // Geometry at the preferred width: left column x 5-110, mode row y 33, graph (120, 53, 186, 125).
    EXPECT_EQ (panel.modeLabel.getBounds(), juce::Rectangle<int> (5, 33, 40, 20));
    EXPECT_EQ (panel.modeButton.getBounds(), juce::Rectangle<int> (45, 33, 60, 20));
    EXPECT_EQ (panel.outputValueBox.getBounds(), juce::Rectangle<int> (9, 78, 48, 20));
    EXPECT_EQ (panel.sendButton.getBounds(), juce::Rectangle<int> (65, 78, 45, 20));
    EXPECT_EQ (panel.velocityButton.getBounds(), juce::Rectangle<int> (9, 103, 101, 20));
    EXPECT_EQ (panel.graph.getBounds(), juce::Rectangle<int> (120, 53, 186, 125));

    // A mode outside 0..2 keeps the text, shows the alternative row, and the next click gives 0.
    mapping.setProperty ("ToggleMode", 7, nullptr);
    EXPECT_EQ (panel.modeButton.getButtonText(), "Toggle");   // as the last click left it
    EXPECT_TRUE (panel.altSendButton.isVisible());
    // The next mode must be exactly 0. Plain wrapping would not give that: (7 + 1) % 3 is 2.
    panel.modeButton.triggerClick();
    pump (20);
    EXPECT_EQ ((int) mapping["ToggleMode"], 0);
}

TEST_F (MappingInputInspectorTest, EventPanelHidesGraphAndVelocityForQualifiersOnly)
{
    auto d = device ({ 2, 1 }, "Glove");
    auto mapping = newMappingInput();
    // Toggle mode would normally show the whole alternative row, so an alternative velocity button
    // that stays hidden is hidden because of the qualifier and not because of the mode.
    mapping.setProperty ("ToggleMode", 1, nullptr);
    auto combination = combinationOf (mapping);
    InputCombination::addDeviceInput (combination, d->getUniqueId(), "input0", 2);

    EventDisplayPanel panel (mapping);
    panel.setSize (320, 250);
    EXPECT_FALSE (panel.graph.isVisible());
    EXPECT_FALSE (panel.velocityButton.isVisible());
    EXPECT_FALSE (panel.altVelocityButton.isVisible());
    EXPECT_TRUE (panel.altSendButton.isVisible());   // only graph and toggles go

    // The panel gets no refresh call here or after the removal below; it has to notice by itself
    // that the combination gained or lost its only event.
    InputCombination::addDeviceInput (combination, d->getUniqueId(), "input1", 1);
    EXPECT_TRUE (panel.graph.isVisible());
    EXPECT_TRUE (panel.velocityButton.isVisible());
    EXPECT_TRUE (panel.altVelocityButton.isVisible());

    combination.removeChild (1, nullptr);
    EXPECT_FALSE (panel.graph.isVisible());

    // Without a combination at all: qualifiers only, and a threshold outside the project.
    auto bare = juce::ValueTree ("MAPPINGINPUT", { { "ToggleMode", 0 } });
    // The bare tree has neither a combination nor a parent, so building and laying out the panel
    // must cope with both lookups finding nothing.
    EventDisplayPanel lone (bare);
    lone.setSize (320, 250);
    EXPECT_FALSE (lone.graph.isVisible());
}

TEST_F (MappingInputInspectorTest, EventPanelValueEditsAreUndoableVelocityIsNot)
{
    auto mapping = newMappingInput();
    EventDisplayPanel panel (mapping);
    const auto before = (float) mapping["OutputValue"];

    // The starting value is read and not assumed, so the checks speak of a flip and hold for
    // either default.
    const bool velocity = (bool) mapping["OutputVelocitySensitive"];

    // Opens a fresh transaction so that the single undo below takes back this edit and nothing
    // older.
    undo->beginNewTransaction ("edit");
    panel.outputValueBox.handleTextEntry ("42");
    EXPECT_FLOAT_EQ ((float) mapping["OutputValue"], 42.0f);
    panel.velocityButton.triggerClick();
    pump (20);
    EXPECT_EQ ((bool) mapping["OutputVelocitySensitive"], ! velocity);

    undo->undo();
    EXPECT_FLOAT_EQ ((float) mapping["OutputValue"], before);
    // The undo restores the output value alone. The velocity flag is written outside the undo
    // history, so it keeps its flipped state even though it was changed after the value.
    EXPECT_EQ ((bool) mapping["OutputVelocitySensitive"], ! velocity);
}

TEST_F (MappingInputInspectorTest, AnEventFromADeviceShowsAsOneSpikeAndNoValueIsLostAtTheTick)
{
    auto d = device ({ 1 }, "Glove");
    auto mapping = newMappingInput();
    auto combination = combinationOf (mapping);
    InputCombination::addDeviceInput (combination, d->getUniqueId(), "input0", 1);
    // The jobs set off by adding the input have to finish before the device sends a value, so that
    // the value meets a settled state.
    ASSERT_TRUE (waitForDeviceJobs());

    EventDisplayPanel panel (mapping);
    panel.setSize (320, 250);
    panel.setVisible (true);   // makes this mapping input the current event source
    auto& monitor = SignalMonitor::getInstance();
    ASSERT_NE (monitor.selectedEventSource.load(), nullptr);

    // Waited for without running the message loop: the panel's own timer would take the
    // value before the ticks below do.
    d->setInputValue (FakeDevice::inputId (0), 0.75f);
    ASSERT_TRUE (waitFor ([&] { return monitor.latestEventValue.load() == 0.75f; }, 10000));

    // The first tick moves the value into the graph and leaves 0 behind; the second must then draw
    // 0. If a tick did not empty the monitor, the value would appear twice.
    panel.timerCallback();
    panel.timerCallback();
    int spikes = 0;
    // Adds 1 for the expected value, nothing for 0 and 100 for anything else, so a total of 1
    // means exactly one spike and no stray value.
    for (float v : panel.graph.values)
        spikes += v == 0.75f ? 1 : (v == 0.0f ? 0 : 100);
    EXPECT_EQ (spikes, 1);
    EXPECT_EQ (monitor.latestEventValue.load(), 0.0f);

    // A value stored right after a tick is the next tick's, not wiped.
    monitor.latestEventValue = 0.5f;
    panel.timerCallback();
    // writeIndex is the slot to be written next, so the newest value is one before it in the ring.
    // Adding numValues - 1 before the modulo avoids a negative index: a writeIndex of 0 leads to
    // the last slot.
    EXPECT_EQ (panel.graph.values[(size_t) ((panel.graph.writeIndex + InputEventGraph::numValues - 1) % InputEventGraph::numValues)], 0.5f);
}

//==============================================================================
// The movement panel.

TEST_F (MappingInputInspectorTest, MovementPanelShowsTheSectionsItsTreeCarries)
{
    auto mapping = newMappingInput();
    // The sections follow from the properties in the tree. A full mapping input gives 560 pixels,
    // input, warp and output without a threshold 400, the input range alone 70, and an empty tree
    // 0.
    EXPECT_EQ (MovementDisplayPanel (mapping, "Movement").getPreferredWidth(), 560);

    juce::ValueTree threeColumns ("PARAMETER", { { "InputMin", 0.0 }, { "InputMax", 1.0 }, { "OutputMin", 0.0 },
                                                 { "OutputMax", 127.0 }, { "WarpFactor", 0.0 } });
    MovementDisplayPanel three (threeColumns, "Range");
    EXPECT_EQ (three.getPreferredWidth(), 400);
    EXPECT_TRUE (three.warp.isVisible());
    EXPECT_FALSE (three.thresholdButton.isVisible());

    juce::ValueTree inputOnly ("PARAMETER", { { "InputMin", 0.0 }, { "InputMax", 1.0 } });
    MovementDisplayPanel input (inputOnly, "Range");
    input.setSize (70, 140);
    EXPECT_EQ (input.getPreferredWidth(), 70);
    EXPECT_EQ (input.inputMaxBox.getBounds(), juce::Rectangle<int> (5, 28, 60, 20));
    // The minimum box is tied to the bottom: 115 + 20 = 135, which leaves a margin of 5 in a panel
    // 140 high.
    EXPECT_EQ (input.inputMinBox.getBounds(), juce::Rectangle<int> (5, 115, 60, 20));
    EXPECT_TRUE (input.inputLabel.getBounds().isEmpty());   // no place for the "Input" label

    EXPECT_EQ (MovementDisplayPanel (juce::ValueTree ("PARAMETER"), "x").getPreferredWidth(), 0);
}

TEST_F (MappingInputInspectorTest, MovementPanelLaysOutItsColumnsAndSwapsOutputForThresholdControls)
{
    auto mapping = newMappingInput();
    MovementDisplayPanel panel (mapping, "Movement");
    panel.setSize (560, 200);

    // Body from y 23; A = (5, 28, 550, 167). S = 195 - 61 = ... set by the input column.
    EXPECT_EQ (panel.inputLabel.getBounds(), juce::Rectangle<int> (5, 28, 60, 30));
    EXPECT_EQ (panel.inputMaxBox.getBounds(), juce::Rectangle<int> (8, 58, 57, 20));
    EXPECT_EQ (panel.setMinButton.getBounds(), juce::Rectangle<int> (8, 150, 57, 20));
    // The side of the square warp area runs from the top of the maximum box at y 58 to the bottom
    // of the Set Min button at 150 + 20 = 170, so it is 112. The graph then starts at x 200 and is
    // 168 wide.
    const int S = 170 - 58;
    EXPECT_EQ (panel.warp.getBounds(), juce::Rectangle<int> (78, 58, S, S));
    EXPECT_EQ (panel.graph.getBounds().getX(), 75 + S + 3 + 10);
    EXPECT_EQ (panel.graph.getWidth(), (int) (S * 1.5));
    EXPECT_EQ (panel.thresholdButton.getBounds().getRight(), panel.thresholdLabel.getX() + 100);
    EXPECT_EQ (panel.typeBox.getWidth(), 68);

    EXPECT_TRUE (panel.outputMaxBox.isVisible());
    EXPECT_FALSE (panel.onsetBox.isVisible());
    // Kept from before the switch, because the onset box has to appear in exactly the place that
    // the output maximum gives up.
    const auto outputMax = panel.outputMaxBox.getBounds();

    undo->beginNewTransaction ("threshold");
    panel.thresholdButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel.thresholdButton.getButtonText() == "On"; }, 2000));
    EXPECT_TRUE ((bool) mapping["MovementThresholdEnabled"]);
    EXPECT_FALSE (panel.outputMaxBox.isVisible());
    EXPECT_FALSE (panel.outputMinLabel.isVisible());
    EXPECT_TRUE (panel.onsetBox.isVisible());
    EXPECT_TRUE (panel.releaseButton.isVisible());
    EXPECT_EQ (panel.onsetBox.getBounds(), outputMax);
    EXPECT_EQ (panel.onsetButton.getRight(), outputMax.getX() - 2);

    // Turning the threshold on is one undoable step, and the panel must follow the tree back to
    // the output controls without any click.
    undo->undo();
    ASSERT_TRUE (pumpUntil ([&] { return panel.thresholdButton.getButtonText() == "Off"; }, 2000));
    EXPECT_TRUE (panel.outputMaxBox.isVisible());
    EXPECT_FALSE (panel.onsetBox.isVisible());
}

TEST_F (MappingInputInspectorTest, SetMinAndSetMaxTakeTheLatestMovementValueWithoutUndo)
{
    auto mapping = newMappingInput();
    MovementDisplayPanel panel (mapping, "Movement");

    panel.setMinButton.triggerClick();
    pump (20);
    // The monitor was reset in SetUp and has seen no movement, so its latest value is 0.
    EXPECT_EQ ((double) mapping["InputMin"], 0.0);

    SignalMonitor::getInstance().latestMovementInput = 0.25f;
    panel.setMaxButton.triggerClick();
    pump (20);
    // 0.25 has an exact binary form, so turning the float into a double loses nothing and an exact
    // comparison is fair.
    EXPECT_DOUBLE_EQ ((double) mapping["InputMax"], 0.25);
    EXPECT_FALSE (undo->canUndo());
}

TEST_F (MappingInputInspectorTest, WarpFollowsThePointerAlongTheDiagonalAndAltClickStraightensIt)
{
    struct Case { float x, y; double expected; };
    // The expected values follow x / width + y / height - 1, clamped to -1..1. For (30, 50) that
    // is 0.3 + 0.5 - 1 = -0.2; (90, 10) lies on the other diagonal and gives 0; (200, 200) gives 3
    // and is cut to 1.
    const Case cases[] = { { 0, 0, -1.0 }, { 100, 100, 1.0 }, { 50, 50, 0.0 }, { 30, 50, -0.2 }, { 90, 10, 0.0 },
                           { 80, 100, 0.8 }, { -20, -20, -1.0 }, { 200, 200, 1.0 } };
    for (auto& c : cases)
        EXPECT_NEAR (WarpFactorComponent::warpForPointer (c.x, c.y, 100, 100), c.expected, 1e-9) << c.x << "," << c.y;

    auto mapping = newMappingInput();
    MovementDisplayPanel panel (mapping, "Movement");
    auto& warp = panel.warp;
    // Replaces the size that the panel's layout would give, so pointer positions read as
    // percentages and the drag below can reuse the (30, 50) case.
    warp.setSize (100, 100);

    undo->beginNewTransaction ("warp");
    warp.mouseDrag (mouseAt (warp, { 30, 50 }));
    EXPECT_NEAR ((double) mapping["WarpFactor"], -0.2, 1e-9);
    // The drag and the reset are put in separate transactions, so the one undo at the end brings
    // back -0.2 and not the value from before the drag.
    undo->beginNewTransaction ("reset");
    warp.mouseDown (mouseAt (warp, { 70, 20 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    EXPECT_EQ ((double) mapping["WarpFactor"], 0.0);
    // A plain press must not move the warp. Had it been treated like a drag, (70, 20) would have
    // given 0.7 + 0.2 - 1 = -0.1.
    warp.mouseDown (mouseAt (warp, { 70, 20 }));
    EXPECT_EQ ((double) mapping["WarpFactor"], 0.0);
    undo->undo();
    EXPECT_NEAR ((double) mapping["WarpFactor"], -0.2, 1e-9);
}

TEST_F (MappingInputInspectorTest, ThresholdLineDragsOnlyWhenEnabledAndStaysOnTheGraph)
{
    auto mapping = newMappingInput();
    MovementDisplayPanel panel (mapping, "Movement");
    auto& graph = panel.graph;
    // A height of 100 makes the threshold easy to read from y, with 1 at the top: y 30 gives 1 -
    // 0.3 = 0.7. The positions -40 and 180 would give 1.4 and -0.8, which are held at 1 and 0.
    graph.setSize (150, 100);
    ASSERT_TRUE (graph.showsThresholdLine);
    const auto stored = (double) mapping["MovementThreshold"];

    graph.mouseDrag (mouseAt (graph, { 20, 30 }));
    // The threshold is still disabled, so the drag must leave the stored value as it was. The same
    // drag is repeated after enabling, which shows that the flag makes the difference.
    EXPECT_EQ ((double) mapping["MovementThreshold"], stored);

    mapping.setProperty ("MovementThresholdEnabled", true, nullptr);
    graph.mouseDrag (mouseAt (graph, { 20, 30 }));
    EXPECT_DOUBLE_EQ ((double) mapping["MovementThreshold"], 0.7);
    graph.mouseDrag (mouseAt (graph, { 20, -40 }));
    EXPECT_DOUBLE_EQ ((double) mapping["MovementThreshold"], 1.0);
    graph.mouseDrag (mouseAt (graph, { 20, 180 }));
    EXPECT_DOUBLE_EQ ((double) mapping["MovementThreshold"], 0.0);

    // A stored value outside 0..1 loads as it is.
    mapping.setProperty ("MovementThreshold", 1.5, nullptr);
    EXPECT_DOUBLE_EQ ((double) mapping["MovementThreshold"], 1.5);
}

//==============================================================================
// The page.

TEST_F (MappingInputInspectorTest, RenamingInTheHeaderTurnsAutoNameOffButTheSameTextKeepsIt)
{
    auto d = device ({ 1 }, "Glove");
    auto mapping = newMappingInput();
    mapping.setProperty ("ShouldAutoGenerateName", true, nullptr);
    auto combination = combinationOf (mapping);
    InputCombination::addDeviceInput (combination, d->getUniqueId(), "input0", 1);
    // Generates the name before the page exists, so the title box can be compared with a known
    // text from the start.
    MappingInput::updateAutoGeneratedName (mapping);
    const auto autoName = mapping["Name"].toString();

    MappingInputInspectorComponent page (mapping);
    page.setSize (900, 260);
    EXPECT_TRUE (page.autoNameButton.getToggleState());
    EXPECT_EQ (page.titleBox.getText(), autoName);

    page.titleBox.showEditor();
    // Passing false tells JUCE to keep the editor's contents, so this commits the text. As it is
    // unchanged, the commit must not count as a rename by the user.
    page.titleBox.hideEditor (false);
    EXPECT_TRUE ((bool) mapping["ShouldAutoGenerateName"]);

    undo->beginNewTransaction ("rename");
    page.titleBox.showEditor();
    page.titleBox.getCurrentTextEditor()->setText ("Fist pump");
    page.titleBox.hideEditor (false);
    EXPECT_EQ (mapping["Name"].toString(), "Fist pump");
    EXPECT_FALSE ((bool) mapping["ShouldAutoGenerateName"]);
    EXPECT_FALSE (page.autoNameButton.getToggleState());
    undo->undo();
    EXPECT_EQ (mapping["Name"].toString(), autoName);

    // Auto Name back on renames at once; inverting an input renames again.
    page.autoNameButton.triggerClick();
    pump (20);
    EXPECT_TRUE ((bool) mapping["ShouldAutoGenerateName"]);
    EXPECT_TRUE (page.autoNameButton.getToggleState());
    // Changes the tree directly, without telling the page. The name has to be generated again from
    // that alone, and "~" is how an inverted input appears in it.
    combinationOf (mapping).getChild (0).setProperty ("Inverted", true, nullptr);
    EXPECT_TRUE (mapping["Name"].toString().contains ("~"));
}

TEST_F (MappingInputInspectorTest, TypeSwapsTheEventAndMovementPanelsOnTheSamePage)
{
    auto mapping = newMappingInput();
    mapping.setProperty ("Type", 0, nullptr);
    MappingInputInspectorComponent page (mapping);
    page.setSize (1000, 260);

    EXPECT_TRUE (page.inputsPanel->isVisible());
    EXPECT_TRUE (page.eventPanel->isVisible());
    EXPECT_FALSE (page.movementPanel->isVisible());
    // The inputs panel is 250 wide with 8 pixels on either side, so the next panel starts at x
    // 266. Vertically it starts at 38 + 16 = 54 and is 260 - 62 = 198 high. The movement panel
    // gets the same corner with its own width of 560.
    EXPECT_EQ (page.eventPanel->getBounds(), juce::Rectangle<int> (8 + 250 + 8, 38 + 16, 320, 260 - 38 - 24));

    // The address is kept to show that a change of type only hides the panel and does not build it
    // again.
    auto* eventPanel = page.eventPanel.get();
    mapping.setProperty ("Type", 1, nullptr);
    EXPECT_FALSE (page.eventPanel->isVisible());
    EXPECT_TRUE (page.movementPanel->isVisible());
    EXPECT_EQ (page.movementPanel->getBounds(), juce::Rectangle<int> (266, 54, 560, 198));
    EXPECT_EQ (page.eventPanel.get(), eventPanel);   // the same page

    // A type that is neither event nor movement leaves both panels hidden, while the inputs stay
    // available.
    mapping.setProperty ("Type", 5, nullptr);
    EXPECT_FALSE (page.eventPanel->isVisible());
    EXPECT_FALSE (page.movementPanel->isVisible());
    EXPECT_TRUE (page.inputsPanel->isVisible());
}

TEST_F (MappingInputInspectorTest, TheCanvasNodeOpensThePageWithAnEmptySignalGraph)
{
    addInput (1);
    auto* node = canvas().getMappingInput (0);
    ASSERT_NE (node, nullptr);

    // Puts something into the output history first; without it the check for zeros would pass even
    // if opening the page cleared nothing.
    SignalMonitor::getInstance().appendOutputValue (0.9f);
    // The node returns a plain pointer that the caller has to delete, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<juce::Component> page (node->createInspector());
    EXPECT_NE (dynamic_cast<MappingInputInspectorComponent*> (page.get()), nullptr);
    for (float v : SignalMonitor::getInstance().getOutputHistory())
        EXPECT_EQ (v, 0.0f);
}

TEST_F (MappingInputInspectorTest, PagesOfAnEventAndAMovementMappingAsTheUserSeesThem)
{
    auto glove = device ({ 1, 2, 3 }, "Left Glove");
    auto ring = device ({ 3 }, "Ring");
    // Nothing is asserted in this test. It renders one page of each type in both themes and saves
    // the four images for a person to look at.
    for (int type : { 0, 1 })
    {
        auto mapping = newMappingInput();
        mapping.setProperty ("Type", type, nullptr);
        mapping.setProperty ("ToggleMode", 1, nullptr);
        auto combination = combinationOf (mapping);
        if (type == 0)
        {
            InputCombination::addDeviceInput (combination, glove->getUniqueId(), "input0", 1);
            InputCombination::addDeviceInput (combination, glove->getUniqueId(), "input1", 2);
        }
        else
        {
            InputCombination::addDeviceInput (combination, ring->getUniqueId(), "input0", 3);
            InputCombination::addDeviceInput (combination, glove->getUniqueId(), "input1", 2);
            // Fills the output history with a sine around 64 with a swing of 50, so values run
            // from about 14 to 114 and the movement graph has a curve to draw.
            for (int i = 0; i < 300; ++i)
                SignalMonitor::getInstance().appendOutputValue (64.0f + 50.0f * std::sin ((float) i / 20.0f));
        }
        mapping.setProperty ("Name", type == 0 ? "Tap" : "Ring tilt", nullptr);

        MappingInputInspectorComponent page (mapping);
        for (int theme : { 0, 1 })
        {
            auto image = renderSnapshot (page, 1000, 260, theme, 1.0f, getThemeColour (25, 32));
            saveSnapshot (image, juce::String ("mapping-input-page-") + (type == 0 ? "event" : "movement")
                                     + (theme == 0 ? "-dark" : "-light"));
        }
    }
}

TEST_F (MappingInputInspectorTest, RowMenusAnsweredAfterTheirPageClosedOrTheirInputWentTouchNothing)
{
    // The page (and the row that asked) goes with an arrangement switch or a load while
    // the row's menu is open; or the input goes from the combination. The answer then
    // touches neither the freed row nor any input.
    auto present = device ({ 1, 2 }, "Glove");
    // No device has this id, so its rows offer "Assign To". The id of the present device leads to
    // "Invert" instead, because "input1" is its qualifier.
    const int missing = 4711;
    // A second arrangement with a scene of its own gives the switch below somewhere to go.
    juce::ValueTree second ("ARRANGEMENT", { { "Name", "B" }, { "CurrentScene", 0 } });
    second.appendChild (makeScene ("B1"), nullptr);
    root.appendChild (second, nullptr);

    enum class Meanwhile { arrangementSwitch, load, inputRemoved };
    struct Case { const char* menu; int device; int answer; Meanwhile meanwhile; };
    // The answer is the menu's item id: 1 for "Invert", the target device's id for "Assign To".
    // Both menus are paired with each of the three events, because each menu has its own action to
    // hold back.
    const Case cases[] = {
        { "Invert",    present->getUniqueId(), 1,                      Meanwhile::arrangementSwitch },
        { "Invert",    present->getUniqueId(), 1,                      Meanwhile::load },
        { "Invert",    present->getUniqueId(), 1,                      Meanwhile::inputRemoved },
        { "Assign To", missing,                present->getUniqueId(), Meanwhile::arrangementSwitch },
        { "Assign To", missing,                present->getUniqueId(), Meanwhile::load },
        { "Assign To", missing,                present->getUniqueId(), Meanwhile::inputRemoved },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.menu) + " " + juce::String ((int) c.meanwhile));
        // An earlier case may have left the second arrangement selected. The switch takes effect
        // through the message loop, so the test waits until the first one is current before it
        // adds a mapping input.
        root.setProperty ("CurrentArrangement", 0, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return arrangementTree() == root.getChild (0); }));

        auto combination = combinationOf (newMappingInput());
        combination.appendChild (inputIdentifier (c.device, "input1", 2), nullptr);
        // Holds its own reference to the node, which keeps the input readable after it has left
        // the combination or its page has closed.
        auto identifier = combination.getChild (0);

        // On the heap so that the callback below can destroy it, and the row with it, while the
        // menu is still open.
        auto box = std::make_unique<InputCombinationComponent> (juce::Array<int> { 1, 2, 3 });
        box->setSize (300, 200);
        box->setInputCombination (combination);
        ASSERT_EQ (box->getColumns().size(), 1u);
        auto* row = box->getColumns()[0]->getRows()[0];

        juce::ValueTree loaded;
        juce::String before;
        prompts.answerMenu (c.answer);
        // The callback runs while the menu is on show and before the queued answer is delivered,
        // which is exactly the gap in which the page or the input disappears.
        prompts.whileNextQuestionShown ([&]
        {
            switch (c.meanwhile)
            {
                case Meanwhile::arrangementSwitch:
                    root.setProperty ("CurrentArrangement", 1, nullptr);   // what "/arrangement 2" does
                    EXPECT_TRUE (pumpUntil ([&] { return arrangementTree() == root.getChild (1); }));
                    box.reset();
                    break;
                case Meanwhile::load:
                    // A deep copy plays the part of a loaded project: equal contents but different
                    // nodes. The old input then belongs to a tree that the arrangements no longer
                    // use.
                    loaded = project.createCopy();
                    arrangements->setValueTree (loaded.getChildWithName (root.getType()));
                    box.reset();
                    break;
                case Meanwhile::inputRemoved:
                    combination.removeChild (identifier, nullptr);
                    break;
            }
            // Taken after the change and before the answer, so the comparison further down shows
            // only what the answer did.
            before = identifier.toXmlString();
        });
        row->mouseDown (click (*row, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
        // Gives a late answer time to arrive before the checks, which would otherwise pass merely
        // because nothing had happened yet.
        pump (20);

        EXPECT_EQ (prompts.shownOfKind ("menu").size(), 1u);
        EXPECT_EQ (identifier.toXmlString(), before);
        EXPECT_FALSE ((bool) identifier["Inverted"]);
        EXPECT_EQ ((int) identifier["DeviceUniqueId"], c.device);

        // When only the input was removed the box is still alive, so it is destroyed here before
        // the next case. In the other cases it is already gone and this does nothing.
        box.reset();
        prompts.clear();
        if (loaded.isValid())
            arrangements->setValueTree (root);
    }
}
