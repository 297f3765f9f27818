// The views the interface makes for a glove's outputs from the forms the glove describes.

#include "gloves/GloveTestFixture.h"

#include "devices/DeviceOutputValue.h"
#include "ui/devices/widgets/ColourDeviceOutputComponents.h"
#include "ui/devices/widgets/DeviceOutputViews.h"
#include "ui/devices/widgets/LedFeedbackSummaryComponents.h"

namespace
{
    using namespace vorlet::test;

    // Takes the first output whose identifier matches and reports whether the editor made for it
    // is an Editor. An output the device does not list gives false too, so a false result cannot
    // tell an absent output from an editor of another type.
    template <class Editor>
    bool editorIs (Device& d, const char* outputId)
    {
        for (auto* o : d.getOutputs())
            if (o->identifier == juce::Identifier (outputId))
                return dynamic_cast<Editor*> (DeviceOutputViews::editorFor (*o).get()) != nullptr;
        return false;
    }

    // Passes the id straight on without looking through the device's outputs, unlike editorIs. A
    // null summary makes the cast null as well and so counts as false.
    template <class Summary>
    bool summaryIs (Device& d, const char* outputId, juce::ValueTree& output)
    {
        juce::Identifier id (outputId);
        auto c = DeviceOutputViews::makeSummary (d, id, output);
        return dynamic_cast<Summary*> (c.get()) != nullptr;
    }
}

TEST_F (GloveTest, EveryFeedbackOutputHasItsEditorAndLedOutputsTheirSummaries)
{
    DeviceOutputViews::registerStandardForms();
    // The second argument of addGlove chooses the kind under test: 0 for the classic glove, 1 for
    // the current one.
    auto classic = addGlove (gloveNode (0), 0);
    auto current = addGlove (gloveNode (1), 1);

    EXPECT_TRUE (editorIs<ColourSelectorDeviceOutputComponent> (*classic, "LEDColour"));
    EXPECT_TRUE (editorIs<ColourSelectorWithParameterDeviceOutputComponent> (*classic, "LEDColourWithRamp"));
    EXPECT_TRUE (editorIs<ColourSelectorWithParameterDeviceOutputComponent> (*classic, "LEDColourFlash"));
    EXPECT_TRUE (editorIs<ColourSelectorWithParameterDeviceOutputComponent> (*classic, "LEDColourBlink"));
    EXPECT_TRUE (editorIs<ColourGradientDeviceOutputComponent> (*current, "LEDColourGradient"));
    EXPECT_TRUE (editorIs<MultipleChoiceMenuDeviceOutputComponent> (*current, "VibrationMotor"));
    EXPECT_TRUE (editorIs<EmptyDeviceOutputComponent> (*current, "SetForwards"));
    EXPECT_FALSE (editorIs<ColourSelectorWithParameterDeviceOutputComponent> (*current, "LEDColourWithRamp"));

    for (auto* o : classic->getOutputs())
        if (o->identifier == juce::Identifier ("LEDColourWithRamp"))
        {
            auto* fade = dynamic_cast<ColourSelectorWithParameterDeviceOutputComponent*> (DeviceOutputViews::editorFor (*o).get());
            EXPECT_EQ (fade->parameterLabel.getText(), "Fade Time (s)");
            EXPECT_EQ (fade->slider.getMinimum(), 0.25);
        }
        else if (o->identifier == juce::Identifier ("VibrationMotor"))
        {
            auto* choice = dynamic_cast<MultipleChoiceMenuDeviceOutputComponent*> (DeviceOutputViews::editorFor (*o).get());
            EXPECT_EQ (choice->comboBox.getNumItems(), 2);
            // Combo box item indices count from 0, so index 1 is the second and last of the two
            // items.
            EXPECT_EQ (choice->comboBox.getItemText (1), "Buzz");
        }

    // The first two summaries are asked for while the node has no "OutputValue" yet, so making one
    // must not depend on it.
    juce::ValueTree output ("DEVICEFEEDBACKOUTPUT");
    EXPECT_TRUE (summaryIs<LEDColourFeedbackSummaryComponent> (*classic, "LEDColour", output));
    EXPECT_TRUE (summaryIs<LEDGradientFeedbackSummaryComponent> (*classic, "LEDColourGradient", output));

    // The timed LED outputs show the colour part of their colour-and-number value.
    output.setProperty ("OutputValue", DeviceOutputValue::fromColourAndNumber (juce::Colour (0xff336699), 2.0f), nullptr);
    juce::Identifier flash ("LEDColourFlash");
    auto c = DeviceOutputViews::makeSummary (*classic, flash, output);
    auto* summary = dynamic_cast<LEDColourFeedbackSummaryComponent*> (c.get());
    ASSERT_NE (summary, nullptr);
    // The number 2.0 must leave no trace in the colour: all four bytes, alpha included, come back
    // as they went in.
    EXPECT_EQ (summary->colourOf (output["OutputValue"]).getARGB(), 0xff336699u);
}

TEST (GloveCodec, TheGloveDecodersAreTheDeviceOutputCodec)
{
    // Each of the five values goes through both pairs of decoders, so the gradient text meets the
    // colour decoders and the other way round. The loop asks for agreement and fixes no fallback
    // result, so a changed fallback has to change on both sides.
    const juce::var values[] = { DeviceOutputValue::fromColourAndNumber (juce::Colour (0xff25cdbd), 1.0f),
                                 DeviceOutputValue::fromColourGradient (juce::Colour (0xff25cdbd), juce::Colour (0xffea299a), 1.0f, 127.0f),
                                 "6.AAAAAAAA", "garbage", juce::var() };
    for (auto& v : values)
    {
        const auto a = Glove::decodeColourValue (v);
        const auto b = DeviceOutputValue::toColourAndNumber (v);
        EXPECT_EQ (a.colour, b.colour);
        EXPECT_EQ (a.number, b.number);
        const auto g = Glove::decodeGradientValue (v);
        const auto h = DeviceOutputValue::toGradient (v);
        EXPECT_EQ (g.first, h.first);
        EXPECT_EQ (g.second, h.second);
        // As text, two NaNs that print alike compare equal; compared as floats they would fail.
        EXPECT_EQ (juce::String (g.firstValue), juce::String (h.firstValue));
    }
}
