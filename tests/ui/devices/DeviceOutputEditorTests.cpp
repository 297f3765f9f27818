#include "support/Leftovers.h"
#include "support/Snapshots.h"
#include "support/TestSupport.h"

#include "devices/DeviceOutputValue.h"
#include "ui/devices/widgets/ColourDeviceOutputComponents.h"

namespace
{
    using namespace vorlet::test;

    /** A "DEVICEFEEDBACKOUTPUT" tree that counts writes of "OutputValue". */
    struct CountedTree : juce::ValueTree::Listener
    {
        explicit CountedTree (const juce::var& initial = {})
        {
            if (! initial.isVoid())
                tree.setProperty ("OutputValue", initial, nullptr);
            tree.addListener (this);
        }
        ~CountedTree() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override
        {
            if (p == juce::Identifier ("OutputValue"))
                ++writes;
        }

        juce::var value() const { return tree["OutputValue"]; }

        juce::ValueTree tree { "DEVICEFEEDBACKOUTPUT" };
        int writes = 0;
    };

    /** Opens the editor's colour selector for a button and returns it. */
    juce::ColourSelector* openSelector (ColourEditorBase& editor, juce::Button& button)
    {
        editor.buttonClicked (&button);
        return editor.getOpenSelector();
    }

    void pick (juce::ColourSelector& selector, juce::Colour c)
    {
        selector.setCurrentColour (c);   // the selector tells its listeners asynchronously
        pump (50);
    }
}

TEST (DeviceOutputEditors, ShowingStoredValuesWritesNothing)
{
    ColourSelectorWithParameterDeviceOutputComponent fade ("Fade Time (s)", 0.25);
    fade.setSize (300, 45);
    CountedTree fadeTree (DeviceOutputValue::fromColourAndNumber (juce::Colour (0xff25cdbd), 9.0f));
    fade.setOutputTree (fadeTree.tree);
    EXPECT_EQ (fade.slider.getValue(), 5.0);   // shown within the slider's range ...
    EXPECT_EQ (fade.number, 9.0f);             // ... while the stored number stays

    CountedTree broken ("6.AAAAAAAA");         // 6 bytes: shown as black and 0
    fade.setOutputTree (broken.tree);
    EXPECT_EQ (fade.colour.getARGB(), 0xff000000u);
    EXPECT_EQ (fade.slider.getValue(), 0.25);

    MultipleChoiceMenuDeviceOutputComponent choice ({ "Confirm", "Buzz", "Long" }, "Vibration");
    CountedTree choiceTree (7);
    choice.setOutputTree (choiceTree.tree);
    EXPECT_EQ (choice.comboBox.getSelectedId(), 0);

    ColourGradientDeviceOutputComponent gradient;
    gradient.setSize (300, 50);
    CountedTree gradientTree (DeviceOutputValue::fromColourGradient (juce::Colour (0xff25cdbd), juce::Colour (0xffea299a),
                                                                     1.0f, 127.0f));
    gradient.setOutputTree (gradientTree.tree);
    EXPECT_EQ ((float) gradient.valueBox2.value.getValue(), 127.0f);
    EXPECT_EQ (gradient.colourButton2.findColour (juce::TextButton::buttonColourId).getARGB(), 0xffea299au);

    pump (100);   // every asynchronous notification has arrived
    EXPECT_EQ (fadeTree.writes, 0);
    EXPECT_EQ (broken.writes, 0);
    EXPECT_EQ (choiceTree.writes, 0);
    EXPECT_EQ (gradientTree.writes, 0);
    EXPECT_EQ (broken.value().toString(), "6.AAAAAAAA");
}

TEST (DeviceOutputEditors, UserEditsWriteOnceInTheirForm)
{
    ScopeExit closeEditors ([] { closeCallOutBoxes(); });   // the editors opened in call-outs
    ColourSelectorDeviceOutputComponent plain;
    plain.setSize (300, 20);
    CountedTree plainTree ("ff25cdbd");
    plain.setOutputTree (plainTree.tree);

    auto* selector = openSelector (plain, plain.colourButton);
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getCurrentColour().getARGB(), 0xff25cdbdu);
    EXPECT_EQ (selector->getWidth(), 300);
    EXPECT_EQ (selector->getHeight(), 400);
    pump (50);
    EXPECT_EQ (plainTree.writes, 0);   // opening is no edit

    pick (*selector, juce::Colour (0x80ff0000));   // any alpha the selector reports is dropped
    EXPECT_EQ (plainTree.writes, 1);
    EXPECT_EQ (plainTree.value().toString(), "ffff0000");
    EXPECT_EQ (plain.colourButton.findColour (juce::TextButton::buttonColourId).getARGB(), 0xffff0000u);

    // The number editor keeps its number when the colour changes, and its colour when the slider moves.
    ColourSelectorWithParameterDeviceOutputComponent fade ("Fade Time (s)", 0.25);
    fade.setSize (300, 45);
    CountedTree fadeTree (DeviceOutputValue::fromColourAndNumber (juce::Colour (0xff25cdbd), 2.0f));
    fade.setOutputTree (fadeTree.tree);
    pick (*openSelector (fade, fade.colourButton), juce::Colour (0xff0000ff));
    EXPECT_EQ (fadeTree.writes, 1);
    EXPECT_EQ (fadeTree.value().toString(), DeviceOutputValue::fromColourAndNumber (juce::Colour (0xff0000ff), 2.0f));

    for (double v : { 0.0, 9.0, 1.5 })
        fade.slider.setValue (v, juce::sendNotificationSync);   // what a drag does
    EXPECT_EQ (fade.slider.getMinimum(), 0.25);
    EXPECT_EQ (fade.slider.getMaximum(), 5.0);
    EXPECT_EQ (fadeTree.writes, 4);
    EXPECT_EQ (fadeTree.value().toString(), DeviceOutputValue::fromColourAndNumber (juce::Colour (0xff0000ff), 1.5f));
    EXPECT_EQ (DeviceOutputValue::toColourAndNumber (fadeTree.value()).number, 1.5f);

    // The gradient editor writes both colours and both values, whichever part changed.
    ColourGradientDeviceOutputComponent gradient;
    gradient.setSize (300, 50);
    CountedTree gradientTree (DeviceOutputValue::fromColourGradient (juce::Colour (0xff25cdbd), juce::Colour (0xffea299a),
                                                                     1.0f, 127.0f));
    gradient.setOutputTree (gradientTree.tree);
    pick (*openSelector (gradient, gradient.colourButton2), juce::Colour (0xff00ff00));
    gradient.valueBox1.value = 3.5f;
    pump (50);
    EXPECT_EQ (gradientTree.writes, 2);
    EXPECT_EQ (gradientTree.value().toString(),
               DeviceOutputValue::fromColourGradient (juce::Colour (0xff25cdbd), juce::Colour (0xff00ff00), 3.5f, 127.0f));
}

TEST (DeviceOutputEditors, ChoiceIndexesAndNoTreeNoWrite)
{
    MultipleChoiceMenuDeviceOutputComponent choice ({ "Confirm", "Buzz", "Long" }, "Vibration");
    choice.setSize (300, 20);
    EXPECT_EQ (choice.label.getText(), "Vibration");

    // Without a tree an edit changes only the editor.
    choice.comboBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (choice.outputTree.isValid());

    CountedTree tree (2);
    choice.setOutputTree (tree.tree);
    EXPECT_EQ (choice.comboBox.getSelectedItemIndex(), 2);
    EXPECT_EQ (choice.comboBox.getText(), "Long");

    choice.comboBox.setSelectedId (1);   // what picking from the pop-up does (notified asynchronously)
    pump (50);
    EXPECT_EQ (tree.writes, 1);
    EXPECT_EQ ((int) tree.value(), 0);
    EXPECT_TRUE (tree.value().isInt());
}

TEST (DeviceOutputEditors, AnEditorMovedBetweenTreesWritesEachEditIntoItsOwnTree)
{
    MultipleChoiceMenuDeviceOutputComponent choice ({ "Confirm", "Buzz", "Long" }, "Vibration");
    CountedTree first (0), second (2), empty;

    // A pick whose change message is still pending when another mapping output takes the editor.
    choice.setOutputTree (first.tree);
    choice.comboBox.setSelectedId (2);
    choice.setOutputTree (second.tree);
    pump (50);
    EXPECT_EQ ((int) first.value(), 1);
    EXPECT_EQ (first.writes, 1);
    EXPECT_EQ (second.writes, 0);
    EXPECT_EQ (choice.comboBox.getSelectedItemIndex(), 2);

    // A tree without a value keeps what the editor showed, and gets nothing written.
    choice.setOutputTree (empty.tree);
    pump (50);
    EXPECT_EQ (empty.writes, 0);

    // The same for the gradient's number boxes and an open colour selector.
    ColourGradientDeviceOutputComponent gradient;
    gradient.setSize (300, 50);
    const auto g1 = DeviceOutputValue::fromColourGradient (juce::Colour (0xff25cdbd), juce::Colour (0xffea299a), 1.0f, 127.0f);
    const auto g2 = DeviceOutputValue::fromColourGradient (juce::Colour (0xff000080), juce::Colour (0xff808000), 0.0f, 1.0f);
    CountedTree a (g1), b (g2);
    gradient.setOutputTree (a.tree);
    auto* selector = openSelector (gradient, gradient.colourButton1);
    selector->setCurrentColour (juce::Colour (0xffffffff));   // message not yet delivered
    gradient.valueBox2.value = 64.0f;
    gradient.setOutputTree (b.tree);
    pump (100);
    EXPECT_EQ (b.writes, 0);
    EXPECT_EQ (b.value().toString(), g2);
    EXPECT_EQ (a.value().toString(),
               DeviceOutputValue::fromColourGradient (juce::Colour (0xffffffff), juce::Colour (0xffea299a), 1.0f, 64.0f));
    EXPECT_EQ (gradient.getOpenSelector(), nullptr);   // the former tree's call-out no longer edits
}

// The colour call-out closes with the editor that opened it; a colour picked before the
// close arrives reaches nobody.
TEST (DeviceOutputEditors, ASelectorClosesWithItsEditorAndTalksToNobody)
{
    juce::Component::SafePointer<juce::ColourSelector> selector;
    {
        ColourSelectorDeviceOutputComponent plain;
        plain.setSize (300, 20);
        CountedTree tree ("ff25cdbd");
        plain.setOutputTree (tree.tree);
        selector = openSelector (plain, plain.colourButton);
        ASSERT_NE (selector.getComponent(), nullptr);
    }

    ASSERT_NE (selector.getComponent(), nullptr);
    selector->setCurrentColour (juce::Colour (0xff123456));
    pump (50);   // no listener left: under ASan a dangling one would be a use after free
    EXPECT_TRUE (pumpUntil ([&] { return selector == nullptr; })) << "the selector outlived its editor";
}

TEST (DeviceOutputEditors, LayoutsFollowTheirColumns)
{
    ColourSelectorWithParameterDeviceOutputComponent fade ("Fade Time (s)", 0.25);
    fade.setSize (300, 45);
    EXPECT_EQ (fade.label.getBounds(), juce::Rectangle<int> (0, 0, 100, 20));
    EXPECT_EQ (fade.parameterLabel.getBounds(), juce::Rectangle<int> (0, 25, 100, 20));
    EXPECT_EQ (fade.colourButton.getBounds(), juce::Rectangle<int> (110, 0, 150, 20));
    EXPECT_EQ (fade.slider.getBounds(), juce::Rectangle<int> (110, 25, 150, 20));

    ColourGradientDeviceOutputComponent gradient;
    gradient.setSize (300, 50);
    EXPECT_EQ (gradient.colour1Label.getBounds(), juce::Rectangle<int> (0, 0, 60, 20));
    EXPECT_EQ (gradient.colourButton1.getBounds(), juce::Rectangle<int> (110, 0, 50, 20));
    EXPECT_EQ (gradient.value1Label.getBounds(), juce::Rectangle<int> (160, 0, 50, 20));
    EXPECT_EQ (gradient.valueBox1.getBounds(), juce::Rectangle<int> (210, 0, 50, 20));
    EXPECT_EQ (gradient.colour2Label.getBounds(), juce::Rectangle<int> (0, 25, 60, 20));
    EXPECT_EQ (gradient.colourButton2.getBounds(), juce::Rectangle<int> (110, 29, 50, 20));
    EXPECT_EQ (gradient.valueBox2.getBounds(), juce::Rectangle<int> (210, 29, 50, 20));

    gradient.setSize (130, 50);   // narrower: columns taken from the left
    EXPECT_EQ (gradient.colourButton1.getBounds(), juce::Rectangle<int> (95, 0, 35, 20));
    EXPECT_EQ (gradient.valueBox1.getWidth(), 0);

    ColourSelectorDeviceOutputComponent plain;
    plain.setSize (300, 20);
    EXPECT_EQ (plain.colourButton.getBounds(), juce::Rectangle<int> (110, 0, 150, 20));
    EXPECT_EQ (plain.colourButton.getName(), "LedColourSelectorButton");
}
