#pragma once

#include "devices/Device.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class DeviceOutputComponent;

/** The interface's tables for device outputs: the value editor of each form a device
    describes (DeviceOutput::form) and the summary of each form a device's
    describeOutputSummary() names, keyed by the form's kind. The device panels fill them at
    start-up (registerDevicePanels: the standard forms of DeviceOutputForms, then the forms
    of single device kinds), as they fill the tile table; devices never name their views.
    Message thread only.
*/
namespace DeviceOutputViews
{
    using EditorMaker = std::function<std::shared_ptr<DeviceOutputComponent> (const DeviceOutputForm&)>;
    using SummaryMaker = std::function<std::unique_ptr<juce::Component> (const DeviceOutputSummary&, juce::ValueTree& mappingOutputNode)>;

    /** Sets (or, with an empty maker, clears) the row of a form's kind. */
    void setEditorMaker (const juce::String& kind, EditorMaker maker);
    void setSummaryMaker (const juce::String& kind, SummaryMaker maker);

    bool hasEditor (const juce::String& kind);
    bool hasSummary (const juce::String& kind);

    /** The output's editor: the one it keeps, else a new one from its form's row, which the
        output then keeps. Null when the output describes no form or its form has no row. */
    std::shared_ptr<DeviceOutputComponent> editorFor (DeviceOutput& output);

    /** A new summary of one output of the device for a mapping output's device-feedback
        tree, owned by the caller; null when the device describes none or its form has no row. */
    std::unique_ptr<juce::Component> makeSummary (Device& device, const juce::Identifier& outputId,
                                                  juce::ValueTree& mappingOutputNode);

    /** Fills the rows of the forms every device may use (DeviceOutputForms). */
    void registerStandardForms();
}
