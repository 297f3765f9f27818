/*
 * Shows the settings form that fits an output's type, bound to that output. showOutput() picks the
 * form and stores it in currentForm, and layOutContent() turns that choice into visibility and
 * bounds, so a later layout of the panel keeps the same form on show.
 */
#include "ui/scene/OutputSettingsPanel.h"

#include "devices/OutputDevice.h"

namespace oids = OutputDeviceIds;

OutputSettingsPanel::OutputSettingsPanel() : InspectorPanelComponent ("Settings")
{
    // The forms start hidden; layOutContent() makes the chosen one visible.
    for (auto* form : std::initializer_list<juce::Component*> { &midiForm, &oscForm, &sceneSwitchForm, &deviceFeedbackForm,
                                                               &globalMuteForm, &systemControlForm, &speechForm })
        addChildComponent (form);

    titleLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);
}

OutputSettingsPanel::~OutputSettingsPanel() = default;

void OutputSettingsPanel::showOutput (const juce::ValueTree& output)
{
    const auto type = output.getType();
    juce::String title = titleLabel.getText();
    // Cleared first, so that an output matching no branch below leaves no form. The old title text
    // may remain, but layOutContent() then hides the label.
    currentForm = nullptr;

    if (! output.isValid())                       {}
    else if (type == oids::MIDIOUTPUT)            { midiForm.setValueTree (output);           currentForm = &midiForm;           title = "MIDI Message"; }
    else if (type == oids::OSCOUTPUT)             { oscForm.setValueTree (output);            currentForm = &oscForm;            title = "OSC Message"; }
    else if (type == oids::SCENESWITCHOUTPUT)     { sceneSwitchForm.setValueTree (output);    currentForm = &sceneSwitchForm;    title = "Scene Switch"; }
    else if (type == oids::DEVICEFEEDBACKOUTPUT)  { deviceFeedbackForm.setValueTree (output); currentForm = &deviceFeedbackForm; title = "Feedback"; }
    else if (type == oids::SYSTEMCONTROLOUTPUT)   { systemControlForm.setValueTree (output);  currentForm = &systemControlForm;  title = "System Control"; }
    else if (type == oids::SPEECHOUTPUT)          { speechForm.setValueTree (output);         currentForm = &speechForm;         title = "Speech"; }

    titleLabel.setText (title, juce::dontSendNotification);
    layOutContent (getBodyArea());
}

void OutputSettingsPanel::layOutContent (juce::Rectangle<int> area)
{
    // Hiding all forms first means the one shown before needs no tracking.
    for (auto* form : std::initializer_list<juce::Component*> { &midiForm, &oscForm, &sceneSwitchForm, &deviceFeedbackForm,
                                                               &globalMuteForm, &systemControlForm, &speechForm })
        form->setVisible (false);
    titleLabel.setVisible (false);

    // The form loses 8 on the left and 15 + 16 + 10 = 41 at the top: an area of 360 by 300 leaves
    // it 352 by 259. The limits keep a small area from going negative.
    area.removeFromLeft (juce::jmin (8, area.getWidth()));
    area.removeFromTop (juce::jmin (15, area.getHeight()));
    titleLabel.setBounds (area.removeFromTop (juce::jmin (16, area.getHeight())));
    area.removeFromTop (juce::jmin (10, area.getHeight()));

    if (currentForm != nullptr)
    {
        titleLabel.setVisible (true);
        currentForm->setVisible (true);
        currentForm->setBounds (area);
    }
}
