/*
 * Maps the kind string of an output form to functions that build its views. One table holds editor
 * makers and another holds summary makers; the setters fill them, and editorFor and makeSummary
 * look kinds up in them. An editor is stored on its output and reused, while a summary is built
 * anew at each call. Registration has to come before the lookup, since a kind without a row yields
 * null. The tables take no lock, so calls must stay on one thread.
 */
#include "ui/devices/widgets/DeviceOutputViews.h"

#include "devices/DeviceOutputValue.h"
#include "ui/devices/widgets/ColourDeviceOutputComponents.h"
#include "ui/devices/widgets/LedFeedbackSummaryComponents.h"
#include "ui/toolkit/Labels.h"

#include <map>

namespace DeviceOutputViews
{

namespace
{
    // A function-local static is built on the first call, so a row can be set at any point of
    // start-up without depending on the order in which globals are constructed.
    std::map<juce::String, EditorMaker>& editorRows()
    {
        static std::map<juce::String, EditorMaker> table;
        return table;
    }

    std::map<juce::String, SummaryMaker>& summaryRows()
    {
        static std::map<juce::String, SummaryMaker> table;
        return table;
    }

    // An empty std::function tests false and erases the row, so no row ever holds an empty maker.
    // That is why a row's mere presence answers hasEditor and hasSummary, and why the lookups call
    // what they find without testing it. Setting a kind again replaces its maker.
    template <typename Maker>
    void setRow (std::map<juce::String, Maker>& rows, const juce::String& kind, Maker maker)
    {
        if (maker)
            rows[kind] = std::move (maker);
        else
            rows.erase (kind);
    }
}

void setEditorMaker (const juce::String& kind, EditorMaker maker)     { setRow (editorRows(), kind, std::move (maker)); }
void setSummaryMaker (const juce::String& kind, SummaryMaker maker)   { setRow (summaryRows(), kind, std::move (maker)); }
bool hasEditor (const juce::String& kind)                             { return editorRows().count (kind) != 0; }
bool hasSummary (const juce::String& kind)                            { return summaryRows().count (kind) != 0; }

std::shared_ptr<DeviceOutputComponent> editorFor (DeviceOutput& output)
{
    // A missing row leaves output.editor null, so the next call looks again and picks up a maker
    // registered meanwhile. Once an editor is kept, later changes to the table do not affect this
    // output.
    if (output.editor == nullptr)
    {
        const auto found = editorRows().find (output.form.kind);
        if (found != editorRows().end())
            output.editor = found->second (output.form);
    }
    return output.editor;
}

std::unique_ptr<juce::Component> makeSummary (Device& device, const juce::Identifier& outputId,
                                              juce::ValueTree& mappingOutputNode)
{
    // The kind comes from the device's answer for this mapping node, not from the form that
    // editorFor uses, so an output's summary and editor may be of different kinds.
    const auto summary = device.describeOutputSummary (outputId, mappingOutputNode);
    const auto found = summaryRows().find (summary.kind);
    if (found == summaryRows().end())
        return {};
    return found->second (summary, mappingOutputNode);
}

// Running this again overwrites the rows of these kinds, so a replacement maker for one of them
// must be set afterwards. The two tables differ: none and choice get only an editor here, text
// only a summary.
void registerStandardForms()
{
    setEditorMaker (DeviceOutputForms::none, [] (const DeviceOutputForm&) -> std::shared_ptr<DeviceOutputComponent>
    {
        return std::make_shared<EmptyDeviceOutputComponent>();
    });
    setEditorMaker (DeviceOutputForms::colour, [] (const DeviceOutputForm&) -> std::shared_ptr<DeviceOutputComponent>
    {
        return std::make_shared<ColourSelectorDeviceOutputComponent>();
    });
    setEditorMaker (DeviceOutputForms::colourAndNumber, [] (const DeviceOutputForm& form) -> std::shared_ptr<DeviceOutputComponent>
    {
        return std::make_shared<ColourSelectorWithParameterDeviceOutputComponent> (form.label, form.minimum);
    });
    setEditorMaker (DeviceOutputForms::colourGradient, [] (const DeviceOutputForm&) -> std::shared_ptr<DeviceOutputComponent>
    {
        return std::make_shared<ColourGradientDeviceOutputComponent>();
    });
    setEditorMaker (DeviceOutputForms::choice, [] (const DeviceOutputForm& form) -> std::shared_ptr<DeviceOutputComponent>
    {
        return std::make_shared<MultipleChoiceMenuDeviceOutputComponent> (form.choices, form.label);
    });

    setSummaryMaker (DeviceOutputForms::text, [] (const DeviceOutputSummary& summary, juce::ValueTree&) -> std::unique_ptr<juce::Component>
    {
        auto label = std::make_unique<RegularLabel>();
        label->setText (summary.text, juce::dontSendNotification);
        return label;
    });
    // With no colour function passed, the component falls back to reading the value as a plain
    // colour.
    setSummaryMaker (DeviceOutputForms::colour, [] (const DeviceOutputSummary&, juce::ValueTree& tree) -> std::unique_ptr<juce::Component>
    {
        return std::make_unique<LEDColourFeedbackSummaryComponent> (tree);
    });
    // The swatch shows the colour part of the colour-and-number form.
    setSummaryMaker (DeviceOutputForms::colourAndNumber, [] (const DeviceOutputSummary&, juce::ValueTree& tree) -> std::unique_ptr<juce::Component>
    {
        return std::make_unique<LEDColourFeedbackSummaryComponent> (tree, [] (const juce::var& v)
        {
            return DeviceOutputValue::toColourAndNumber (v).colour;
        });
    });
    setSummaryMaker (DeviceOutputForms::colourGradient, [] (const DeviceOutputSummary&, juce::ValueTree& tree) -> std::unique_ptr<juce::Component>
    {
        return std::make_unique<LEDGradientFeedbackSummaryComponent> (tree);
    });
}

} // namespace DeviceOutputViews
