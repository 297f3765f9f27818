#include "RealPointer.h"
#include "SceneEditorTestSupport.h"

#include "support/ScriptedPrompts.h"

#include "devices/DeviceManager.h"
#include "ui/scene/MappingOutputInspectorComponent.h"
#include "ui/toolkit/InspectorContainerComponent.h"

using namespace vorlet::test;

namespace
{
    class MappingOutputWindowTest : public RealPointer, public SceneEditorTest
    {
    protected:
        void TearDown() override
        {
            if (auto* c = InspectorContainerComponent::getInstanceWithoutCreating())
                c->removeFromDesktop();
            view.reset();
            InspectorContainerComponent::deleteInstance();
            SceneEditorTest::TearDown();
        }

        static void moveTo (juce::Point<int> p)   { RealPointer::moveTo (p, 40); }

        void click (juce::Point<int> p, const char* button = "1", const char* repeat = "1")
        {
            moveTo (p);
            xdotool ({ "click", "--repeat", repeat, "--delay", "80", button });
            pump (150);
        }

        ScriptedPrompts prompts;
    };
}

TEST_F (MappingOutputWindowTest, ExpandMenusTypeListAndBackspaceDrivenWithTheRealPointer)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    bind();
    SceneInspectorHooks real;
    real.showInspector = [] (Inspectable& i) { if (auto* c = InspectorContainerComponent::getInstance()) c->showInspector (i); };
    view = std::make_unique<ArrangementComponent> (real);
    view->setArrangement (arrangementTree());
    view->setSize (800, 600);

    auto tree = addOutput (1);
    tree.appendChild (juce::ValueTree ("OSCOUTPUT"), nullptr);
    tree.appendChild (juce::ValueTree ("MIDIOUTPUT"), nullptr);

    auto* container = InspectorContainerComponent::getInstance();
    container->setBounds (800, 0, 1000, 420);
    container->addToDesktop (0);
    container->setVisible (true);
    view->setTopLeftPosition (0, 0);
    view->addToDesktop (0);
    view->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing() && container->isShowing(); }));
    pump (200);

    auto& c = canvas();
    auto* node = c.getMappingOutput (0);

    // The expand button shows the rows on the canvas.
    click (onScreen (*node, node->expandButton.getBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return (bool) tree["ViewIsExpanded"]; }, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return node->getRow (1)->isShowing(); }, 3000));

    // A right click opens the node's menu (answered by the script): Ungroup is offered.
    prompts.answerMenu (0);
    click (onScreen (*node, { 150, 18 }), "3");
    ASSERT_TRUE (pumpUntil ([&] { return ! prompts.shownOfKind ("menu").empty(); }, 3000));
    EXPECT_TRUE (prompts.shownOfKind ("menu").back().text.contains ("7 Ungroup"));

    // A click on the second row focuses it (pink outline) and shows it in the inspector.
    auto* row = node->getRow (1);
    click (onScreen (*row, { 120, 18 }));
    auto* inspector = dynamic_cast<MappingOutputInspectorComponent*> (container->getCurrentInspector().get());
    ASSERT_NE (inspector, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return inspector->settingsPanel->getCurrentForm() == &inspector->settingsPanel->midiForm; }, 3000));
    EXPECT_TRUE (row->hasKeyboardFocus (false));
    const auto rowImage = row->createComponentSnapshot (row->getLocalBounds());
    EXPECT_EQ (rowImage.getPixelAt (row->getWidth() / 2, 1), juce::Colours::pink);
    saveSnapshot (rowImage, "mapping-output-row-focused");

    // Backspace on the focused row removes its output.
    xdotool ({ "key", "BackSpace" });
    ASSERT_TRUE (pumpUntil ([&] { return tree.getNumChildren() == 1; }, 3000));
    EXPECT_FALSE ((bool) tree["ViewIsExpanded"]);

    // Double-clicking "Speech" in the type list adds a speech output.
    auto& types = inspector->outputTypePanel->listBox;
    const auto speechRow = types.getRowPosition (6, true);
    click (onScreen (types, speechRow.getCentre()), "1", "2");
    ASSERT_TRUE (pumpUntil ([&] { return tree.getNumChildren() == 2; }, 3000));
    EXPECT_EQ (tree.getChild (1).getType().toString(), "SPEECHOUTPUT");

    // Dragging "Global Mute" onto the output list adds one too.
    const auto from = onScreen (types, types.getRowPosition (4, true).getCentre());
    const auto to = onScreen (inspector->outputListPanel->outputList, { 140, 200 });
    moveTo (from);
    xdotool ({ "mousedown", "1" });
    pump (80);
    for (int i = 1; i <= 10; ++i)
        moveTo (from + (to - from) * i / 10);
    release();
    ASSERT_TRUE (pumpUntil ([&] { return tree.getNumChildren() == 3; }, 3000));
    EXPECT_EQ (tree.getChild (2).getType().toString(), "GLOBALMUTEOUTPUT");

    // The drag image fades out on the desktop's animator: let it finish while X is still there.
    EXPECT_TRUE (pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000));
    container->removeFromDesktop();
    view->removeFromDesktop();
}

TEST_F (MappingOutputWindowTest, FormsTakeComboPicksTypedNumbersAndSliderDragsFromTheRealPointer)
{
    ASSERT_FALSE (display.empty()) << "no Xvfb";

    juce::ValueTree node ("DEVICE");
    node.setProperty ("DeviceType", FakeDevice::typeName, nullptr);
    node.setProperty ("UserDeviceName", "Glove", nullptr);
    auto device = std::make_shared<FakeDevice> (node, 1);
    device->addOutput ("level", "Level", 0.0);
    DeviceManager::getInstance()->addCreatedDevice (device);
    bind();

    auto mappingOutput = addOutput (1);
    juce::ValueTree midi ("MIDIOUTPUT", { { "MessageType", 0 }, { "Channel", 3 }, { "MIDINumber", 60 }, { "NoteLength", 1000 } });
    juce::ValueTree feedback ("DEVICEFEEDBACKOUTPUT", { { "DeviceUniqueId", device->getUniqueId() }, { "OutputIdentifier", "level" },
                                                        { "OutputValue", 0.0 } });
    mappingOutput.appendChild (midi, nullptr);
    mappingOutput.appendChild (feedback, nullptr);

    OutputSettingsPanel panel;
    panel.setBounds (100, 100, 360, 300);
    panel.showOutput (midi);
    panel.addToDesktop (0);
    panel.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return panel.isShowing(); }));
    pump (200);
    auto& form = panel.midiForm;

    // Pick "Control Change" from the message type list.
    click (onScreen (form.messageTypeBox, form.messageTypeBox.getLocalBounds().getCentre()));
    juce::Component* menu = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != &panel && c->isShowing() && c->getHeight() > 60)
                menu = c;
        return menu != nullptr;
    }, 3000));
    const auto menuBounds = menu->getScreenBounds();
    click ({ menuBounds.getCentreX(), menuBounds.getY() + (int) (menuBounds.getHeight() * 3.5 / 6.0) });
    ASSERT_TRUE (pumpUntil ([&] { return (int) midi["MessageType"] == 3; }, 3000));
    EXPECT_EQ (form.numberLabel.getText(), "CC Number");

    // Typing 17 into the channel box is refused (the old channel stays); 9 is taken.
    auto typeInto = [&] (juce::Component& box, const char* text)
    {
        click (onScreen (box, box.getLocalBounds().getCentre()));
        xdotool ({ "key", "ctrl+a" });
        xdotool ({ "type", text });
        xdotool ({ "key", "Return" });
        pump (200);
    };
    typeInto (form.channelBox, "17");
    EXPECT_EQ ((int) midi["Channel"], 3);
    EXPECT_EQ (form.channelBox.label.getText(), "3");
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            box->dismiss();
    pump (300);
    typeInto (form.channelBox, "9");
    ASSERT_TRUE (pumpUntil ([&] { return (int) midi["Channel"] == 9; }, 3000));

    // Dragging the slider of an output without its own editor stores the value.
    panel.showOutput (feedback);
    pump (100);
    auto* editor = dynamic_cast<GenericDeviceOutputComponent*> (panel.deviceFeedbackForm.valueEditor.get());
    ASSERT_NE (editor, nullptr);
    auto& slider = editor->slider;
    const auto track = slider.getLocalBounds();
    moveTo (onScreen (slider, { track.getX() + 100, track.getCentreY() }));
    xdotool ({ "mousedown", "1" });
    for (int i = 1; i <= 8; ++i)
        moveTo (onScreen (slider, { track.getX() + 100 + i * 20, track.getCentreY() }));
    release();
    ASSERT_TRUE (pumpUntil ([&] { return (double) feedback["OutputValue"] > 0.0; }, 3000));
    EXPECT_DOUBLE_EQ ((double) feedback["OutputValue"], slider.getValue());

    EXPECT_TRUE (pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000));
    panel.removeFromDesktop();
}
