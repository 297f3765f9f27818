/*
 * Tests the nodes themselves: their painting, naming, menus, inspector and parameter call-out.
 * Some nodes stand alone on a tree and are rendered to an image; others live on the bound canvas
 * and get synthetic mouse events, with menu answers queued before the press that opens the menu.
 * Results are read back from the ValueTree, the component and the undo history. Call-outs and
 * device signals arrive through the message loop or the device jobs, so those checks pump or wait
 * first.
 */
#include "SceneEditorTestSupport.h"

#include "support/ScriptedPrompts.h"

#include "model/InputCombination.h"
#include "model/Scene.h"
#include "model/SignalMonitor.h"
#include "ui/scene/MappingInputInspectorComponent.h"
#include "ui/toolkit/ColourPalette.h"
#include "ui/toolkit/ThemeColours.h"

using namespace vorlet::test;

namespace
{
    class SceneNodeTest : public SceneEditorTest
    {
    protected:
        void SetUp() override
        {
            SceneEditorTest::SetUp();
            bind();
        }

        static bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
        {
            return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
                && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
        }

        // The tree belongs to no scene, so its own child decides validity: without an
        // INPUTCOMBINATION marked Valid the node is drawn as invalid.
        static juce::ValueTree standaloneInput (bool valid, const juce::String& colour = "ff3a7bd5")
        {
            juce::ValueTree t ("MAPPINGINPUT", { { "UniqueId", 77 }, { "Name", "Wrist" }, { "Type", 0 }, { "ToggleMode", 0 },
                                                 { "LabelColour", colour }, { "ShouldAutoGenerateName", false } });
            if (valid)
                t.appendChild (juce::ValueTree ("INPUTCOMBINATION", { { "Valid", true } }), nullptr);
            return t;
        }

        // answerMenu() queues the reply before the mouse press, since the menu opens and is
        // answered inside mouseDown().
        ScriptedPrompts prompts;
    };
}

//==============================================================================
// The mapping input node.

TEST_F (SceneNodeTest, InputNodePaintsItsGradientSelectionAndInvalidOutline)
{
    const auto colour = juce::Colour (0xff3a7bd5);
    for (int theme : { 0, 1 })
    {
        MappingInputComponent valid (standaloneInput (true));
        auto image = renderSnapshot (valid, 290, 36, theme);
        // The samples lie 4 pixels in from opposite corners, (4, 4) and (289 - 4, 35 - 4), where
        // the gradient is close to its two end colours.
        EXPECT_TRUE (near (image.getPixelAt (4, 4), colour, 4)) << image.getPixelAt (4, 4).toString();
        EXPECT_TRUE (near (image.getPixelAt (285, 31), colour.withRotatedHue (-0.05f), 4)) << image.getPixelAt (285, 31).toString();
        EXPECT_TRUE (near (image.getPixelAt (0, 18), colour, 4));   // no outline on a valid, unselected node

        SelectableComponent::selectOnly (&valid);
        image = renderSnapshot (valid, 290, 36, theme);
        // The selection outline is read at x 1 and the invalid one at x 0, halfway down the left
        // edge.
        EXPECT_EQ (image.getPixelAt (1, 18), getThemeColour (42));
        saveSnapshot (image, juce::String ("mapping-input-node-selected-") + (theme == 0 ? "dark" : "light"));
        // The selection is static, so it is cleared while `valid` still exists and before the next
        // node is drawn.
        SelectableComponent::deselectAll();

        MappingInputComponent invalid (standaloneInput (false));
        image = renderSnapshot (invalid, 290, 36, theme);
        EXPECT_EQ (image.getPixelAt (0, 18), getThemeColour (43));
        saveSnapshot (image, juce::String ("mapping-input-node-invalid-") + (theme == 0 ? "dark" : "light"));
    }

    // The icon follows "Type"; a type other than 0 and 1 shows none.
    MappingInputComponent node (standaloneInput (true));
    node.setSize (290, 36);
    EXPECT_TRUE (node.eventIcon->isVisible());
    EXPECT_EQ (node.eventIcon->getBounds(), juce::Rectangle<int> (8, 6, 24, 24));
    // The label starts 4 pixels after the icon, which ends at 32, and gets what is left of the
    // width: 230.
    EXPECT_EQ (node.nameLabel.getBounds(), juce::Rectangle<int> (36, 6, 290 - 36 - 8 - 16, 24));
    node.getValueTree().setProperty ("Type", 1, nullptr);
    EXPECT_TRUE (node.movementIcon->isVisible());
    EXPECT_FALSE (node.eventIcon->isVisible());
    node.getValueTree().setProperty ("Type", 4, nullptr);
    EXPECT_FALSE (node.movementIcon->isVisible());
    EXPECT_FALSE (node.eventIcon->isVisible());
    // Component titles are what JUCE hands to screen readers, so the name has to be part of them.
    EXPECT_EQ (node.getTitle(), "Mapping Input: Wrist");
    EXPECT_EQ (node.nameLabel.getTitle(), "Mapping Input Name: Wrist");
}

TEST_F (SceneNodeTest, IndicatorsLightFromADeviceThroughTheSceneAndFadeOnTheEndNotification)
{
    auto device = addFakeDevice (1);
    auto in = addInput (1);
    auto combination = in.getChildWithName ("INPUTCOMBINATION");
    // Adding the node may already have given it a combination, so a new one is made only if none
    // is there.
    if (! combination.isValid())
    {
        combination = juce::ValueTree ("INPUTCOMBINATION");
        in.appendChild (combination, nullptr);
    }
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
    addOutput (2);
    connect (1, 2);
    ASSERT_TRUE (waitForDeviceJobs());

    auto* node = canvas().getMappingInput (0);
    auto* light0 = node->getIndicator (0);
    auto* light1 = node->getIndicator (1);
    ASSERT_EQ (light0->getLevel(), 0.0f);

    for (float v : { 0.2f, 0.6f, 0.9f })
    {
        device->setInputValue (FakeDevice::inputId (0), v);
        ASSERT_TRUE (waitForDeviceJobs());
    }
    // The value travels from the device jobs to the message thread, so the light can only be seen
    // once the loop has been pumped.
    ASSERT_TRUE (pumpUntil ([&] { return light0->getLevel() == 1.0f; }, 5000));
    EXPECT_EQ (light1->getLevel(), 0.0f);

    // The fade, one 100 ms tick at a time (ticked by hand: the loop is not pumped meanwhile).
    in.sendPropertyChangeMessage ("InputMessageSent");
    // The message before this one set the light to 1 whatever the device left it at, so the
    // halving below starts from a known level.
    in.sendPropertyChangeMessage ("InputMessageEnd");
    EXPECT_TRUE (light0->isFading());
    for (float expected : { 0.5f, 0.25f, 0.125f, 0.0f })
    {
        light0->timerCallback();
        EXPECT_FLOAT_EQ (light0->getLevel(), expected);
    }

    // The Alt messages address the second light alone. Their end message is spelled
    // AltInputMessageEnded, not with End as for the first light.
    in.sendPropertyChangeMessage ("AltInputMessageSent");
    EXPECT_EQ (light1->getLevel(), 1.0f);
    EXPECT_EQ (light0->getLevel(), 0.0f);
    in.sendPropertyChangeMessage ("AltInputMessageEnded");
    EXPECT_TRUE (light1->isFading());
    EXPECT_FALSE (light0->isFading());
}

TEST_F (SceneNodeTest, SecondSendPortOnlyInToggleOrGateOfAnEventMappingAndTheCanvasRelaysOut)
{
    auto in = addInput (1);
    auto& c = canvas();
    auto* node = c.getMappingInput (0);

    // The second port shows when ToggleMode is not 0 and Type is not 1: { 1, 3 } shows it, { 2, 1
    // } and { 0, 3 } do not.
    struct Case { int toggleMode, type; bool shown; };
    const Case cases[] = { { 0, 0, false }, { 1, 0, true }, { 2, 0, true }, { 0, 1, false }, { 1, 1, false },
                           { 2, 1, false }, { 1, 3, true }, { 0, 3, false } };

    for (auto& k : cases)
    {
        in.setProperty ("ToggleMode", k.toggleMode, nullptr);
        in.setProperty ("Type", k.type, nullptr);
        auto* port1 = node->getSendPort (1);
        EXPECT_EQ (port1->getParentComponent() == &c, k.shown) << k.toggleMode << "/" << k.type;
        EXPECT_EQ (node->getIndicator (1)->getParentComponent() == &c, k.shown);
        // Port 0 sits at the centre alone, above it when both show.
        const int centre0 = node->getSendPort (0)->getBounds().getCentreY();
        // With one port the centre is at 38, the node's own; with two it is at 29, so equality has
        // to hold exactly when the second is hidden.
        EXPECT_EQ (centre0 == node->getBounds().getCentreY(), ! k.shown) << k.toggleMode << "/" << k.type;
    }
}

TEST_F (SceneNodeTest, ARenameIsOneUndoStepAndAutoNamingFollowsInputsUntilThen)
{
    auto device = addFakeDevice (2);
    // Scene::addMappingInput() makes a node that names itself, unlike the fixture's addInput(),
    // which turns that off.
    auto mapping = Scene::addMappingInput (sceneTree(), nullptr);
    auto combination = mapping.getChildWithName ("INPUTCOMBINATION");
    auto* node = canvas().getMappingInput (0);
    ASSERT_NE (node, nullptr);
    ASSERT_TRUE ((bool) mapping["ShouldAutoGenerateName"]);

    // Auto-named: an added input renames at once.
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input0", InputKind::movement);
    const auto autoName = mapping["Name"].toString();
    EXPECT_TRUE (autoName.contains ("Input 0")) << autoName;
    EXPECT_EQ (node->nameLabel.getText(), autoName);

    undo->clearUndoHistory();
    node->nameLabel.showEditor();
    ASSERT_NE (node->nameLabel.getCurrentTextEditor(), nullptr);
    node->nameLabel.getCurrentTextEditor()->setText ("Lift");
    // false means do not discard: the editor's text is committed as if the user had confirmed it.
    node->nameLabel.hideEditor (false);
    EXPECT_EQ (mapping["Name"].toString(), "Lift");
    EXPECT_FALSE ((bool) mapping["ShouldAutoGenerateName"]);

    // A later input change keeps the name.
    InputCombination::addDeviceInput (combination, device->getUniqueId(), "input1", InputKind::event);
    EXPECT_EQ (mapping["Name"].toString(), "Lift");

    // One undo step takes the name back; automatic naming stays off.
    undo->undo();
    EXPECT_EQ (mapping["Name"].toString(), autoName);
    EXPECT_EQ (node->nameLabel.getText(), autoName);
    // The rename changed two properties but only the name is part of the undo step, so a later
    // input change does not overwrite the name restored here.
    EXPECT_FALSE ((bool) mapping["ShouldAutoGenerateName"]);
    EXPECT_FALSE (undo->canUndo());
}

TEST_F (SceneNodeTest, APopupClickOnAnUnselectedNodeSelectsItAloneAndDeleteTakesOnlyIt)
{
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        auto& c = canvas();
        // Each round leaves one node behind, so the second starts with `before` at 1 and adds ids
        // 101 and 102; id 101 from the first round has been deleted by then.
        const int before = c.getNumMappingInputs();
        addInput (100 + before);
        addInput (101 + before);
        auto* first = c.getMappingInput (before);
        auto* second = c.getMappingInput (before + 1);
        SelectableComponent::selectOnly (first);

        prompts.answerMenu (4);
        // `first` is selected when the press lands on `second`; unless the press moves the
        // selection, Delete would take the wrong node. `second` must not be used after this line.
        second->mouseDown (mouseAt (*second, { 50, 10 }, mods));
        const auto menus = prompts.shownOfKind ("menu");
        ASSERT_FALSE (menus.empty());
        EXPECT_EQ (menus.back().text, "1 Copy\n2 Cut\n3 Duplicate\n4 Delete\n5 Copy Colour\n6 Paste Colour\n7 Colour Selector");
        EXPECT_EQ (c.getNumMappingInputs(), before + 1);
        EXPECT_EQ ((juce::int64) list ("MAPPINGINPUTLIST").getChild (before)["UniqueId"], 100 + before);
        EXPECT_EQ (inspectorShown > 0, true);
    }
}

TEST_F (SceneNodeTest, MenuColoursCopyPasteAndPaletteActOnTheSelection)
{
    auto a = addInput (1);
    auto b = addInput (2);
    a.setProperty ("LabelColour", "ff112233", nullptr);
    auto& c = canvas();
    auto* first = c.getMappingInput (0);
    auto* second = c.getMappingInput (1);
    // copiedColour is static and may still hold a colour from another test; 0 stands for nothing
    // copied.
    SelectableComponent::copiedColour = 0;

    // Paste before any copy does nothing.
    SelectableComponent::selectOnly (second);
    prompts.answerMenu (6);
    second->mouseDown (mouseAt (*second, { 50, 10 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (b.hasProperty ("LabelColour") && b["LabelColour"].toString().containsIgnoreCase ("112233"));

    prompts.answerMenu (5);
    // The press selects `first` alone, so Copy Colour reads it and not `second`, which was
    // selected before.
    first->mouseDown (mouseAt (*first, { 50, 10 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (SelectableComponent::copiedColour, 0xff112233u);

    prompts.answerMenu (6);
    second->mouseDown (mouseAt (*second, { 50, 10 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (juce::Colour::fromString (b["LabelColour"].toString()).getARGB(), 0xff112233u);
    EXPECT_EQ (second->nodeColour.getARGB(), 0xff112233u);
}

TEST_F (SceneNodeTest, ClickShowsTheInspectorAndOpeningItClearsTheSignalHistory)
{
    addInput (1);
    auto* node = canvas().getMappingInput (0);
    // Counting starts here, so the press and release below have to make exactly one call between
    // them.
    inspectorShown = 0;

    node->mouseDown (mouseAt (*node, { 100, 10 }));
    node->mouseUp (mouseAt (*node, { 100, 10 }, {}));
    EXPECT_EQ (inspectorShown, 1);
    EXPECT_EQ (lastInspected, static_cast<Inspectable*> (node));

    SignalMonitor::getInstance().appendOutputValue (3.0f);
    std::unique_ptr<juce::Component> page (node->createInspector());
    EXPECT_NE (dynamic_cast<MappingInputInspectorComponent*> (page.get()), nullptr);
    // The 3 appended above must be gone: making the page resets the history, so its latest value
    // is 0.
    EXPECT_EQ (SignalMonitor::getInstance().getOutputHistory().back(), 0.0f);
}

//==============================================================================
// The signal processor node.

TEST_F (SceneNodeTest, ProcessorMenuOffersTheColourPaletteLikeTheOtherNodes)
{
    auto tree = addProcessor (3, 0);
    tree.setProperty ("LabelColour", "ff112233", nullptr);
    auto* node = canvas().getSignalProcessor (0);
    ASSERT_NE (node, nullptr);
    SelectableComponent::selectOnly (node);
    SelectableComponent::copiedColour = 0;

    const auto chosen = ColourPalette().colours[4];
    // Entry 7 opens the palette, and the second argument is the colour the script picks there.
    prompts.answerMenu (7, chosen);
    node->mouseDown (mouseAt (*node, { 20, 10 }, juce::ModifierKeys::rightButtonModifier));

    const auto menus = prompts.shownOfKind ("menu");
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus.back().text, "1 Copy\n2 Cut\n3 Duplicate\n4 Delete\n5 Copy Colour\n6 Paste Colour -\n7 Colour Selector");
    EXPECT_EQ (juce::Colour::fromString (tree["LabelColour"].toString()), chosen);
    EXPECT_EQ (node->nodeColour, chosen);

    // Undone as one step.
    undo->undo();
    EXPECT_EQ (tree["LabelColour"].toString(), "ff112233");
}

TEST_F (SceneNodeTest, ProcessorDragFollowsThePointerExactlyAndWritesOnceOnRelease)
{
    auto tree = addProcessor (3, 100);
    auto& c = canvas();
    auto* p = c.getSignalProcessor (0);
    // The canvas y of a node whose YPosition is 0, here 20, which is the highest place a drag may
    // reach.
    const int top = p->getY() - 100;
    const juce::Point<int> grab { 20, 15 };
    const auto downOnCanvas = p->getPosition() + grab;

    p->mouseDown (mouseAt (*p, grab));
    // Each step is delivered in the node's coordinates as they are when the event comes.
    for (int k = 1; k <= 12; ++k)
    {
        // Odd steps go up by 3k and even ones down by 7k, from -33 to +84 around the press, so an
        // error that adds up from step to step would show.
        const auto pointer = downOnCanvas + juce::Point<int> (0, k % 2 == 0 ? 7 * k : -3 * k);
        // The node moves under the pointer, so both points are converted anew. In step 2 the node
        // is at 117 after step 1 and the pointer at 149, which gives 32 locally.
        p->mouseDrag (mouseAt (*p, pointer - p->getPosition(), juce::ModifierKeys::leftButtonModifier, downOnCanvas - p->getPosition()));
        EXPECT_EQ (p->getY(), juce::jmax (top, pointer.y - grab.y)) << "step " << k;
        EXPECT_EQ ((int) tree["YPosition"], 100);
    }
    const auto last = downOnCanvas + juce::Point<int> (0, 7 * 12);
    p->mouseUp (mouseAt (*p, last - p->getPosition(), {}, downOnCanvas - p->getPosition()));
    EXPECT_EQ ((int) tree["YPosition"], 100 + 7 * 12);
    EXPECT_EQ (undo->getUndoDescription(), "Move Node");

    // A click without movement writes nothing.
    undo->clearUndoHistory();
    p->mouseDown (mouseAt (*p, grab));
    p->mouseUp (mouseAt (*p, grab, {}));
    EXPECT_FALSE (undo->canUndo());
    EXPECT_TRUE (SelectableComponent::isSelected (p));
}

TEST_F (SceneNodeTest, ProcessorNodeShowsItsHeaderColourActivityAndParameters)
{
    auto tree = addProcessor (3, 0);
    tree.setProperty ("ProcessorId", "a-rather-long-processor-name", nullptr);
    tree.setProperty ("LabelColour", "ffc08040", nullptr);
    tree.setProperty ("Description", "Inverts the signal", nullptr);
    juce::ValueTree parameters ("PARAMETERS");
    for (auto* name : { "Gain", "Offset", "Smoothing" })
        parameters.appendChild (juce::ValueTree ("SIGNALPROCESSORPARAMETER", { { "Name", name }, { "Value", 0.5 } }), nullptr);
    tree.appendChild (parameters, nullptr);

    SignalProcessorComponent node (tree);
    EXPECT_EQ (node.getTooltip(), "Inverts the signal");
    EXPECT_EQ (node.getAlpha(), 1.0f);

    const auto colour = juce::Colour (0xffc08040);
    for (int theme : { 0, 1 })
    {
        auto image = renderSnapshot (node, 70, 54, theme);
        saveSnapshot (image, juce::String ("signal-processor-node-") + (theme == 0 ? "dark" : "light"));
        // The header band darkens the gradient by 0x0d black; the body below does not.
        // Halfway along the diagonal the gradient is halfway to 5/7 of each channel.
        EXPECT_TRUE (near (image.getPixelAt (35, 27), colour.interpolatedWith (juce::Colour (0xff895b2d), 0.5f), 4))
            << image.getPixelAt (35, 27).toString();
        // The header band darkens what is under it, further than the gradient goes below it.
        EXPECT_LT (image.getPixelAt (66, 2).getBrightness(), image.getPixelAt (66, 14).getBrightness());
    }
    // Centred in the 70 pixel width, (70 - 20) / 2 = 25, and flush with the bottom, 34 + 20 = 54.
    EXPECT_EQ (node.settingsButton.getBounds(), juce::Rectangle<int> (25, 34, 20, 20));

    // The colour follows the tree; an inactive processor is faint from the start.
    tree.setProperty ("LabelColour", "ff204080", nullptr);
    EXPECT_EQ (node.nodeColour.getARGB(), 0xff204080u);
    tree.setProperty ("Active", false, nullptr);
    SignalProcessorComponent inactive (tree);
    // JUCE stores alpha in 8 bits, a step of about 0.004, so 0.1 does not come back exactly.
    EXPECT_NEAR (inactive.getAlpha(), 0.1f, 0.005f);

    // Three parameters: a 160 x 122 call-out with rows 30 px apart, values written without undo.
    // (A processor outside the scene: the model keeps the parameters of its own kind.)
    juce::ValueTree loose ("SIGNALPROCESSOR");
    // A ValueTree node has one parent at a time, so the parameters are copied instead of being
    // taken away from `tree`.
    loose.appendChild (parameters.createCopy(), nullptr);
    // From here on `parameters` means the copy; the check on Value further down has to read the
    // tree that the call-out edits.
    parameters = loose.getChild (0);
    ProcessorParametersComponent content (loose);
    EXPECT_EQ (content.getWidth(), 160);
    EXPECT_EQ (content.getHeight(), 122);
    ASSERT_EQ (content.boxes.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        // Across, a 16 margin, 68 label, 10 gap, 50 box and 16 margin make the width of 160.
        EXPECT_EQ (content.labels[i]->getBounds(), juce::Rectangle<int> (16, 16 + 30 * i, 68, 20));
        EXPECT_EQ (content.boxes[(size_t) i]->getBounds(), juce::Rectangle<int> (94, 16 + 30 * i, 50, 20));
    }
    EXPECT_EQ (content.labels[2]->getText(), "Smoothing");
    content.boxes[1]->handleTextEntry ("0.75");
    EXPECT_DOUBLE_EQ ((double) parameters.getChild (1)["Value"], 0.75);
    EXPECT_FALSE (undo->canUndo());

    EXPECT_EQ (ProcessorParametersComponent (juce::ValueTree ("SIGNALPROCESSOR")).getHeight(), 60);

    // The settings button opens the call-out on the desktop.
    const int before = juce::Desktop::getInstance().getNumComponents();
    node.setBounds (0, 0, 70, 54);
    node.addToDesktop (0);
    node.settingsButton.triggerClick();
    // The node itself adds one desktop component, so the call-out is there when the count exceeds
    // before + 1. triggerClick() works through a message, hence the pumping.
    ASSERT_TRUE (pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > before + 1; }, 3000));
    juce::CallOutBox* box = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* b = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            box = b;
    ASSERT_NE (box, nullptr);
    box->dismiss();
    // dismiss() posts a message, so the loop runs for a moment to let the box close before the
    // node leaves the desktop.
    pump (100);
    node.removeFromDesktop();
}

//==============================================================================
// The parameters call-out edits a processor of the scene shown: a switch to another scene,
// or the processor's removal, closes it by itself.
TEST_F (SceneNodeTest, TheParametersCallOutClosesOnASceneSwitchOrTheProcessorsRemoval)
{
    arrangementTree().appendChild (makeScene ("S2"), nullptr);
    juce::int64 nextProcessorId = 900;
    auto& desktop = juce::Desktop::getInstance();
    const auto openCallOut = [&desktop]() -> juce::CallOutBox*
    {
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* b = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                return b;
        return nullptr;
    };
    // A call-out left open by another test would make the waits below meaningless.
    ASSERT_EQ (openCallOut(), nullptr);

    struct Case { const char* name; std::function<void (juce::ValueTree&)> change; };
    const Case cases[] = {
        { "scene switch",      [this] (juce::ValueTree&) { arrangementTree().setProperty ("CurrentScene", 1, nullptr); } },
        { "processor removed", [] (juce::ValueTree& p) { p.getParent().removeChild (p, nullptr); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first case leaves scene 1 current, so the second needs this to start from scene 0,
        // where addProcessor() puts its node.
        arrangementTree().setProperty ("CurrentScene", 0, nullptr);
        auto processor = addProcessor (++nextProcessorId);
        SignalProcessorComponent node (processor);
        node.setBounds (0, 0, 70, 54);
        node.addToDesktop (0);
        // Declared after `node`, so it runs before the node is destroyed, also when the ASSERT
        // below returns early.
        ScopeExit hide ([&] { node.removeFromDesktop(); });

        node.settingsButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return openCallOut() != nullptr; }, 3000));
        c.change (processor);
        EXPECT_TRUE (pumpUntil ([&] { return openCallOut() == nullptr; }, 3000)) << "the call-out stayed open";
    }
}
