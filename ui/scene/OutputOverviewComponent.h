#pragma once

#include "ui/toolkit/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/** One line that stands for one output of a mapping output (a child of "MAPPINGOUTPUT"):
    the kind's icon, a summary of the output's settings (or, for device feedback, a
    summary component that the device makes) and the output's own mute and solo
    switches, bound to its "Mute" and "Solo" without undo.

    Two kinds of row derive from it: the rows under an expanded node on the canvas
    (built with both flags true) and the rows of the inspector's output list (both
    false); each decides what a click on the row does (outputClicked). The row follows
    every property change of its output. Message thread only.
*/
class OutputOverviewComponent : public juce::Component,
                                public juce::ValueTree::Listener,
                                public juce::SettableTooltipClient
{
public:
    OutputOverviewComponent (const juce::ValueTree& outputTree, bool onNode, bool blackFeedbackText);
    ~OutputOverviewComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A click on the row (not on its buttons). */
    virtual void outputClicked (const juce::MouseEvent&) = 0;

    /** Lays the row out again, which refreshes the summary. */
    virtual void refresh()      { resized(); }

    /** The icon name of an output kind ("piano_24px" for a type that is no output kind). */
    static juce::String getIconName (const juce::Identifier& outputType);

    const juce::ValueTree& getOutputTree() const noexcept   { return outputTree; }
    juce::Component* getFeedbackSummary() const noexcept    { return feedbackSummary.get(); }

    juce::ValueTree outputTree;
    IconButton muteButton { "power_rounded_24px", "ButtonStyleTranslucentMute", 0.6f };
    IconButton soloButton { "solo", "ButtonStyleTranslucentSolo", 0.5f };
    juce::Label summaryLabel;
    std::unique_ptr<juce::Component> feedbackSummary;
    const bool onNode;
    const bool blackText;
    IconComponent typeIcon;

protected:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

private:
    void updateSummary();
    void updateFeedbackSummary();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputOverviewComponent)
};
