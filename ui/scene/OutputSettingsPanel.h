#pragma once

#include "ui/scene/DeviceFeedbackOutputComponent.h"
#include "ui/scene/MIDIOutputComponent.h"
#include "ui/scene/OSCOutputComponent.h"
#include "ui/scene/SceneSwitchOutputComponent.h"
#include "ui/scene/SpeechOutputComponent.h"
#include "ui/scene/SystemControlOutputComponent.h"
#include "ui/toolkit/InspectorPanelComponent.h"
#include "ui/toolkit/Labels.h"

/** A global-mute output has nothing to set: its form is empty. */
class GlobalMuteOutputComponent : public juce::Component
{
public:
    GlobalMuteOutputComponent() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalMuteOutputComponent)
};

/** The "Settings" panel of the mapping output inspector: the form of the output chosen
    in the inspector's output list, under a title naming its kind. The seven forms are
    built once with the panel and re-bound to whichever output is shown; the panel does
    not listen to the output itself. Message thread only.
*/
class OutputSettingsPanel : public InspectorPanelComponent
{
public:
    OutputSettingsPanel();
    ~OutputSettingsPanel() override;

    /** Shows the form of that output (an invalid tree, a global-mute output or any other
        type: no form and no title). */
    void showOutput (const juce::ValueTree& outputTree);

    void paintContent (juce::Graphics&, juce::Rectangle<int>) override {}
    void layOutContent (juce::Rectangle<int> area) override;
    int getPreferredWidth() override     { return 360; }

    juce::Component* getCurrentForm() const noexcept   { return currentForm; }

    juce::Component* currentForm = nullptr;
    MIDIOutputComponent midiForm;
    OSCOutputComponent oscForm;
    SceneSwitchOutputComponent sceneSwitchForm;
    DeviceFeedbackOutputComponent deviceFeedbackForm;
    GlobalMuteOutputComponent globalMuteForm;
    SystemControlOutputComponent systemControlForm;
    SpeechOutputComponent speechForm;
    PanelLabel titleLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputSettingsPanel)
};
