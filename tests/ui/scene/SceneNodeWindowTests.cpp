/*
 * Drives the scene editor with a real X pointer and keyboard and checks what the nodes show and
 * what reaches the project tree. One long test shares a single view and graph, so the order of its
 * steps matters: the selection left by the shift-clicks is what the right click must ignore. Input
 * passes through the X server and comes back through the message loop, so most results are awaited
 * with pumpUntil.
 */
#include "RealPointer.h"
#include "SceneEditorTestSupport.h"

#include "support/ScriptedPrompts.h"

using namespace vorlet::test;

namespace
{
    class SceneNodeWindowTest : public RealPointer, public SceneEditorTest
    {
    protected:
        // Holds the key down around the click, so the press arrives with that modifier set. The
        // button is xdotool's number as text: "1" is left, "3" is right.
        void clickAt (juce::Point<int> p, const char* key = nullptr, const char* button = "1")
        {
            moveTo (p);
            if (key != nullptr)
                xdotool ({ "keydown", key });
            xdotool ({ "click", button });
            if (key != nullptr)
                xdotool ({ "keyup", key });
            pump (100);
        }

        ScriptedPrompts prompts;
    };
}

TEST_F (SceneNodeWindowTest, AltPressMenuRenameShiftClicksAndProcessorDragWithTheRealPointer)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";
    bind();

    // Input 1 runs through processor 3 to output 2. Input 4, output 5 and the instrument get no
    // cord, so they lie off that path.
    addInput (1);
    addInput (4);
    addProcessor (3, 60);
    addOutput (2);
    addOutput (5);
    addInstrument ("Keys");
    connect (1, 3);
    connect (3, 2);

    view->setTopLeftPosition (0, 0);
    view->addToDesktop (0);
    view->setVisible (true);
    // A window that the X server has not shown yet gets no pointer events, so nothing is clicked
    // before this holds.
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing() && view->getPeer() != nullptr
                                         && ProcessDisplay::isOnScreen (*view); }));
    view->toFront (true);

    auto& c = canvas();
    auto* input = c.getMappingInput (0);
    auto* other = c.getMappingInput (1);
    auto* processor = c.getSignalProcessor (0);
    auto* output = c.getMappingOutput (0);
    auto* otherOutput = c.getMappingOutput (1);
    auto* instrument = c.getInstrument (0);

    for (int theme : { 0, 1 })
    {
        look.setTheme (theme);
        saveSnapshot (view->createComponentSnapshot (view->getLocalBounds()),
                      juce::String ("scene-nodes-") + (theme == 0 ? "dark" : "light"));
    }
    look.setTheme (0);

    // Alt-press on the input: its path (processor, output) stays, the rest dims; release restores.
    moveTo (onScreen (c, input->getBounds().getCentre()));
    press ("alt");
    ASSERT_TRUE (pumpUntil ([&] { return other->getAlpha() < 0.2f; }, 3000));
    EXPECT_EQ (input->getAlpha(), 1.0f);
    EXPECT_EQ (processor->getAlpha(), 1.0f);
    EXPECT_EQ (output->getAlpha(), 1.0f);
    EXPECT_LT (otherOutput->getAlpha(), 0.2f);
    // The instrument has no cord either, yet it keeps full alpha: the dimming leaves instruments
    // out.
    EXPECT_EQ (instrument->getAlpha(), 1.0f);
    saveSnapshot (view->createComponentSnapshot (view->getLocalBounds()), "scene-nodes-alt-press");
    release ("alt");
    EXPECT_TRUE (pumpUntil ([&] { return other->getAlpha() == 1.0f && otherOutput->getAlpha() == 1.0f; }, 3000));

    // Shift-clicks on the body and on the name label each toggle the node once.
    SelectableComponent::deselectAll();
    clickAt (onScreen (c, input->getBounds().getCentre().withX (input->getRight() - 12)), "shift");
    EXPECT_TRUE (SelectableComponent::isSelected (input));
    // The label's bounds are relative to the node, so the node's position is added to get a canvas
    // point. A click handled by both label and node would toggle twice and leave the node
    // selected.
    clickAt (onScreen (c, input->getPosition() + input->nameLabel.getBounds().getCentre()), "shift");
    EXPECT_FALSE (SelectableComponent::isSelected (input));
    clickAt (onScreen (c, input->getPosition() + input->nameLabel.getBounds().getCentre()), "shift");
    EXPECT_TRUE (SelectableComponent::isSelected (input));

    // A right click on the unselected other input: its menu, once; "Duplicate" copies it alone.
    prompts.answerMenu (3);
    clickAt (onScreen (c, other->getBounds().getCentre()), nullptr, "3");
    ASSERT_TRUE (pumpUntil ([&] { return prompts.shownOfKind ("menu").size() == 1; }, 3000));
    // The wait above ends at the first menu; this extra time lets a second one show up and fail
    // the count.
    pump (100);
    EXPECT_EQ (prompts.shownOfKind ("menu").size(), 1u);
    // Two inputs plus one copy. Input 1 is still selected from the step before, so copying the old
    // selection too would give four.
    EXPECT_EQ (list ("MAPPINGINPUTLIST").getNumChildren(), 3);

    // Double-click the name and type a new one.
    input = c.getMappingInput (0);
    const auto label = onScreen (c, input->getPosition() + input->nameLabel.getBounds().getCentre());
    moveTo (label);
    xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return input->nameLabel.isBeingEdited(); }, 3000));
    xdotool ({ "key", "ctrl+a" });
    xdotool ({ "type", "Fist" });
    xdotool ({ "key", "Return" });
    ASSERT_TRUE (pumpUntil ([&] { return list ("MAPPINGINPUTLIST").getChild (0)["Name"].toString() == "Fist"; }, 3000));
    EXPECT_FALSE ((bool) list ("MAPPINGINPUTLIST").getChild (0)["ShouldAutoGenerateName"]);

    // Drag the processor down by 80 px: it follows, and "YPosition" is written on release.
    processor = c.getSignalProcessor (0);
    const auto from = onScreen (c, processor->getBounds().getCentre().withY (processor->getY() + 8));
    moveTo (from);
    press();
    // Eight moves of 10 px give 80 in all, so 60 becomes 140, but the tree must still say 60 while
    // the button is down.
    for (int i = 1; i <= 8; ++i)
        moveTo (from + juce::Point<int> (0, 10 * i));
    EXPECT_EQ ((int) list ("SIGNALPROCESSORLIST").getChild (0)["YPosition"], 60);
    release();
    ASSERT_TRUE (pumpUntil ([&] { return (int) list ("SIGNALPROCESSORLIST").getChild (0)["YPosition"] == 140; }, 3000));

    view->removeFromDesktop();
}
