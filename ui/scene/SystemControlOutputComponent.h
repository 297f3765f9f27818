#pragma once

#include "ui/toolkit/Labels.h"

/** The settings of a system control output ("SYSTEMCONTROLOUTPUT"): the action and, for
    "Load File", the file, chosen through the prompts layer. Both are written without
    undo. Binding selects the stored action without notification. Message thread only. */
class SystemControlOutputComponent : public juce::Component
{
public:
    SystemControlOutputComponent();
    ~SystemControlOutputComponent() override;

    void setValueTree (const juce::ValueTree& outputTree);
    const juce::ValueTree& getValueTree() const noexcept   { return output; }

    void resized() override;

    /** The actions in the order they are listed (item id = position + 1). */
    static juce::StringArray actions();

    /** Where the file chooser starts: the folder of the file last chosen for a
        system-control output (ApplicationHooks; files of other kinds, projects too, keep
        their own), else the latest project's, else the documents folder, else home. */
    static juce::File startFolder();

    PanelLabel actionLabel;
    juce::ComboBox actionBox;
    juce::TextButton chooseFileButton { "Choose File..." };
    PanelLabel fileLabel;

private:
    void actionChosen();
    void chooseFile();

    juce::ValueTree output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemControlOutputComponent)
};
