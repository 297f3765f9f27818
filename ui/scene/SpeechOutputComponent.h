#pragma once

#include "ui/toolkit/Labels.h"
#include "ui/toolkit/NumberBoxes.h"

#include <unordered_map>

/** The settings of a speech output ("SPEECHOUTPUT"): the text to say and its volume
    (both undoable) and the voice (written without undo), with the voice's language.
    Binding selects the stored voice without notification, so binding never writes the
    voice of the output shown before. Message thread only. */
class SpeechOutputComponent : public juce::Component
{
public:
    SpeechOutputComponent();
    ~SpeechOutputComponent() override;

    void setValueTree (const juce::ValueTree& outputTree);
    const juce::ValueTree& getValueTree() const noexcept   { return output; }

    void resized() override;

    PanelLabel textLabel;
    TextBox textField { "TextBoxStyleOutlined" };
    PanelLabel volumeLabel;
    FloatNumberBox volumeBox;
    PanelLabel voiceLabel;
    juce::ComboBox voiceBox;
    PanelLabel languageLabel;

private:
    void voiceChosen();

    juce::ValueTree output;
    std::unordered_map<juce::String, juce::String> languages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeechOutputComponent)
};
