#pragma once

#include "ui/toolkit/Labels.h"

/** The settings of a scene switch ("SCENESWITCHOUTPUT"): which scene of its arrangement
    it switches to ("SceneToSwitchTo", 1-based, written without undo). The scene list is
    read when the form is bound; binding selects without notification, so it writes
    nothing. Message thread only. */
class SceneSwitchOutputComponent : public juce::Component,
                                   private juce::ComboBox::Listener
{
public:
    SceneSwitchOutputComponent();
    ~SceneSwitchOutputComponent() override;

    void setValueTree (const juce::ValueTree& outputTree);
    const juce::ValueTree& getValueTree() const noexcept   { return output; }

    void resized() override;

    PanelLabel sceneLabel;
    juce::ComboBox sceneBox;

private:
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ValueTree output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneSwitchOutputComponent)
};
