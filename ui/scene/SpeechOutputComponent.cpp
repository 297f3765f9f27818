/*
 * Edits the text, volume and voice of a speech output. Volume and text are bound to the tree with
 * the undo manager, so their edits store themselves, while a voice choice goes through voiceChosen
 * and is written without undo. The constructor fills the voice list and the name-to-language map,
 * and setValueTree relies on both when it shows a stored voice.
 */
#include "ui/scene/SpeechOutputComponent.h"

#include "devices/SpeechOutputDevice.h"
#include "model/UndoController.h"

namespace ids = SpeechOutputIds;

SpeechOutputComponent::SpeechOutputComponent()
{
    textLabel.setText ("Text to say", juce::dontSendNotification);
    volumeLabel.setText ("Volume", juce::dontSendNotification);
    voiceLabel.setText ("Voice", juce::dontSendNotification);
    addAndMakeVisible (textLabel);
    addAndMakeVisible (volumeLabel);
    addAndMakeVisible (voiceLabel);
    addAndMakeVisible (textField);

    volumeBox.minimum = 0.0f;
    volumeBox.maximum = 1.0f;
    addAndMakeVisible (volumeBox);

    // Ids follow the order of voices(), starting at 1 because a combo box reserves 0 for no
    // selection; setValueTree counts on that when it selects index + 1.
    int id = 1;
    for (const auto& voice : SpeechOutputDevice::voices())
    {
        voiceBox.addItem (voice.name, id++);
        languages[voice.name] = voice.locale;
    }
    voiceBox.setText ("Voice", juce::dontSendNotification);
    addAndMakeVisible (voiceBox);

    addAndMakeVisible (languageLabel);
    voiceBox.onChange = [this] { voiceChosen(); };
}

SpeechOutputComponent::~SpeechOutputComponent() = default;

void SpeechOutputComponent::setValueTree (const juce::ValueTree& t)
{
    output = t;

    auto* undo = UndoController::getInstance();
    volumeBox.value.referTo (output.getPropertyAsValue (ids::volume, undo));
    textField.getTextValue().referTo (output.getPropertyAsValue (ids::text, undo));

    const auto voice = output[ids::voice].toString();
    const auto& voices = SpeechOutputDevice::voices();
    for (size_t i = 0; i < voices.size(); ++i)
        if (voices[i].name == voice)
            voiceBox.setSelectedId ((int) i + 1, juce::dontSendNotification);

    auto found = languages.find (voice);
    if (found != languages.end())
        languageLabel.setText (found->second, juce::dontSendNotification);

    resized();
}

void SpeechOutputComponent::voiceChosen()
{
    if (! output.isValid())
        return;

    const auto voice = voiceBox.getText();
    output.setProperty (ids::voice, voice, nullptr);

    auto found = languages.find (voice);
    if (found != languages.end())
        languageLabel.setText (found->second, juce::dontSendNotification);
}

void SpeechOutputComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    auto rows = juce::Rectangle<int> (0, 0, W, H);
    // Cuts a 10 pixel gap and then a 20 pixel row from the top, each limited to what is left. At
    // height 100 the rows start at 10, 40 and 70; at height 45 the second is only 5 high.
    auto next = [&rows]
    {
        rows.removeFromTop (juce::jmin (10, rows.getHeight()));
        return rows.removeFromTop (juce::jmin (20, rows.getHeight()));
    };

    auto row = next();
    textLabel.setBounds (row.withWidth (juce::jmin (W, 100)));
    textField.setBounds (row.withX (110).withWidth (juce::jlimit (0, 150, W - 110)));

    row = next();
    volumeLabel.setBounds (row.withWidth (100));
    volumeBox.setBounds (row.withX (110).withWidth (60));

    row = next();
    voiceLabel.setBounds (row.withWidth (100));
    // The box ends at 200 at most, which leaves 10 pixels before the language label at 210. At
    // width 150 it shrinks to 40 and the label gets width 0.
    voiceBox.setBounds (row.withX (110).withWidth (juce::jlimit (0, 90, W - 110)));
    languageLabel.setBounds (row.withX (210).withWidth (juce::jmax (0, W - 210)));
}
