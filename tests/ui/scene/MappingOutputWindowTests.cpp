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

        /** JUCE's isShowing() holds as soon as a window was asked for; a click sent before
            the X server shows it lands on whatever lies under it. */
        static bool shownByX (std::initializer_list<juce::Component*> windows)
        {
            for (auto* w : windows)
                if (! w->isShowing() || ! ProcessDisplay::isOnScreen (*w))
                    return false;
            return true;
        }

        /** Keys go to the window holding the X server's focus, which without a window
            manager follows the program's own requests: typing waits until the window has it
            and `target` holds JUCE's. */
        static bool readyForKeys (juce::Component& window, juce::Component& target)
        {
            return ProcessDisplay::hasKeyboardFocus (window) && target.hasKeyboardFocus (true);
        }

        static int numModalComponents()   { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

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
    ASSERT_TRUE (pumpUntil ([&] { return shownByX ({ view.get(), container }); }, 20000));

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
    // The inspector is looked up once the click has been read: until then the container
    // may still show an earlier page, which the click replaces.
    auto* row = node->getRow (1);
    click (onScreen (*row, { 120, 18 }));
    MappingOutputInspectorComponent* inspector = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        inspector = dynamic_cast<MappingOutputInspectorComponent*> (container->getCurrentInspector().get());
        return row->hasKeyboardFocus (false) && inspector != nullptr
                 && inspector->settingsPanel->getCurrentForm() == &inspector->settingsPanel->midiForm;
    }, 3000));
    const auto rowImage = row->createComponentSnapshot (row->getLocalBounds());
    EXPECT_EQ (rowImage.getPixelAt (row->getWidth() / 2, 1), juce::Colours::pink);
    saveSnapshot (rowImage, "mapping-output-row-focused");

    // Backspace on the focused row removes its output.
    ASSERT_TRUE (pumpUntil ([&] { return readyForKeys (*view, *row); }, 3000));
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
    ASSERT_TRUE (pumpUntil ([&] { return shownByX ({ &panel }); }, 20000));
    auto& form = panel.midiForm;

    // Pick "Control Change" from the message type list. The menu takes a button's release
    // as a choice only from 250 ms after it opened, and it opens when JUCE reads the click
    // on the box, which on a loaded machine may be just now: the pick waits until the X
    // server shows the menu and that long has passed since it was first seen.
    click (onScreen (form.messageTypeBox, form.messageTypeBox.getLocalBounds().getCentre()));
    juce::Component* menu = nullptr;
    juce::uint32 menuSeen = 0;
    ASSERT_TRUE (pumpUntil ([&]
    {
        menu = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != &panel && c->isShowing() && c->getHeight() > 60)
                menu = c;
        if (menu == nullptr || ! ProcessDisplay::isOnScreen (*menu))
            return false;
        const auto now = juce::Time::getMillisecondCounter();
        if (menuSeen == 0)
            menuSeen = now;
        return now > menuSeen + 300;
    }, 20000));
    const auto menuBounds = menu->getScreenBounds();
    click ({ menuBounds.getCentreX(), menuBounds.getY() + (int) (menuBounds.getHeight() * 3.5 / 6.0) });
    ASSERT_TRUE (pumpUntil ([&] { return (int) midi["MessageType"] == 3; }, 3000));
    EXPECT_EQ (form.numberLabel.getText(), "CC Number");

    // Typing 17 into the channel box is refused (the old channel stays, and a call-out
    // says why); 9 is taken. Without a window manager a menu or call-out that closes leaves
    // the X server's focus with no window, and when a click brings it back JUCE hands it to
    // the component that last had it (the combo box), not to the editor the click opened:
    // so the panel is first given the focus with a click beside the fields. The keys go
    // once the box's editor is open and holds it; the entry is over once the editor closed.
    auto typeInto = [&] (IntegerNumberBox& box, const char* text)
    {
        if (! ProcessDisplay::hasKeyboardFocus (panel))
            click (onScreen (form.numberLabel, form.numberLabel.getLocalBounds().getCentre()));
        if (! pumpUntil ([&] { return ProcessDisplay::hasKeyboardFocus (panel); }, 3000))
            return false;

        click (onScreen (box, box.getLocalBounds().getCentre()));
        if (! pumpUntil ([&] { return box.label.isBeingEdited() && readyForKeys (panel, box); }, 3000))
            return false;
        xdotool ({ "key", "ctrl+a" });
        xdotool ({ "type", text });
        xdotool ({ "key", "Return" });
        return pumpUntil ([&] { return ! box.label.isBeingEdited(); }, 3000);
    };
    auto findCallOut = []
    {
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                return box;
        return (juce::CallOutBox*) nullptr;
    };
    ASSERT_TRUE (typeInto (form.channelBox, "17"));
    ASSERT_TRUE (pumpUntil ([&] { return findCallOut() != nullptr; }, 3000));
    EXPECT_EQ ((int) midi["Channel"], 3);
    EXPECT_EQ (form.channelBox.label.getText(), "3");

    // The call-out is modal: until it has gone, a click elsewhere only dismisses it.
    findCallOut()->dismiss();
    ASSERT_TRUE (pumpUntil ([&] { return findCallOut() == nullptr && numModalComponents() == 0; }, 5000));
    ASSERT_TRUE (typeInto (form.channelBox, "9"));
    ASSERT_TRUE (pumpUntil ([&] { return (int) midi["Channel"] == 9; }, 3000));

    // Dragging the slider of an output without its own editor stores the value.
    panel.showOutput (feedback);
    GenericDeviceOutputComponent* editor = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        editor = dynamic_cast<GenericDeviceOutputComponent*> (panel.deviceFeedbackForm.valueEditor.get());
        return editor != nullptr && editor->slider.isShowing();
    }, 3000));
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
