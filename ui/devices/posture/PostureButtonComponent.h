#pragma once

#include "ui/devices/posture/RepeatedTask.h"
#include "ui/toolkit/Labels.h"

#include <functional>

class PostureClassifier;

/** One posture in the posture panel: a click records an example of it from the current
    features, Shift-click renames it, a right- or Ctrl-click offers removing its
    examples, renaming and a delayed series of ten examples. It shows the posture's
    name (bound to the device's posture name), its number of examples, and lights up
    while its posture is the one recognised. Message thread only.
*/
class PostureButtonComponent : public juce::Component,
                               public juce::SettableTooltipClient
{
public:
    PostureButtonComponent (PostureClassifier& classifier, int postureIndex);
    ~PostureButtonComponent() override;

    /** Reads the number of examples again, then repaints and lays out. */
    void refresh();

    void mouseEnter (const juce::MouseEvent&) override   { repaint(); }
    void mouseExit (const juce::MouseEvent&) override    { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override      { repaint(); }
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A label whose colour the button sets (after every look-and-feel change too). */
    class ButtonLabel : public RegularLabel
    {
    public:
        void lookAndFeelChanged() override;
        std::function<void()> recolour;
    };

    bool hasExamples = false;
    bool isCurrent = false;
    const int postureIndex;
    PostureClassifier* classifier;
    ButtonLabel nameLabel;
    ButtonLabel countLabel;
    RepeatedTask delayedTraining;

    /** Delayed training: the first of the ten examples after this long, then one every
        `delayedTrainingInterval` ms. */
    static constexpr int delayedTrainingDelay = 3000;
    static constexpr int delayedTrainingInterval = 200;
    static constexpr int delayedTrainingRuns = 10;

private:
    void applyLabelColours();
    void startDelayedTraining();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PostureButtonComponent)
};
