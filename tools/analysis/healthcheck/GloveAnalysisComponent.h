#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "gloves/Glove.h"
#include "ui/toolkit/Labels.h"

#include <array>
#include <memory>
#include <vector>

class GloveHealthcheckComponent;

/** One flex sensor's last 1000 values as a scrolling line, the newest at the right
    edge; 1.0 is the top edge. Clicks go through to the page. Message thread. */
class SensorGraph : public juce::Component
{
public:
    static constexpr int length = 1000;

    explicit SensorGraph (const juce::String& name);

    void addValue (float value);

    /** The ring read from the oldest value to the newest (never written: 0). */
    std::vector<float> getSamplesOldestFirst() const;

    void paint (juce::Graphics&) override;

    int writeIndex = 0;
    std::array<float, length> samples {};
    juce::String name;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SensorGraph)
};

/** How far one flex sensor has moved: a bar of its range (highest minus lowest value
    seen) with the range written on it; a double click starts it afresh. Message thread. */
class SensorRangeIndicator : public juce::Component
{
public:
    explicit SensorRangeIndicator (juce::Colour colour);

    void addValue (float value);

    /** maximum - minimum, or 0 when that is negative. */
    float getRange() const noexcept;

    void paint (juce::Graphics&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    juce::Colour colour;
    float minimum = 1.0f;
    float maximum = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SensorRangeIndicator)
};

/** Page 1 of the health check: the eight flex sensors as graphs with their ranges while
    the tester opens and closes the hand. Started by the begin page; with its timer it
    stores the results and moves on by itself after 60 ticks of 333 ms, without it the
    tester presses "Next". The glove's values queue from construction and are shown from
    startAnalysis() on. Message thread only.
*/
class GloveAnalysisComponent : public juce::Component,
                               public DeviceInputMessageThreadReceiver,
                               public juce::Timer
{
public:
    static constexpr int tickMilliseconds = 333;
    static constexpr int handOverMilliseconds = 41;

    GloveAnalysisComponent (GloveHealthcheckComponent& wizard, Glove& glove);
    ~GloveAnalysisComponent() override;

    /** Starts showing the glove's values (and the 20-second countdown when asked). */
    void startAnalysis (bool withTimer);

    /** Copies every graph's values and every range into the wizard's results. */
    void storeResults();

    /** The indicator colours, in sensor order. */
    static const std::array<juce::Colour, GloveIds::numFlexSensors>& indicatorColours();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void timerCallback() override;

    void movementValueReceived (const juce::Identifier& inputId, float value) override;
    void eventReceived (const juce::Identifier&, float) override   {}
    void qualifierUpdate (const juce::Identifier&, int) override   {}

    //==============================================================================
    GloveHealthcheckComponent& wizard;
    std::vector<std::shared_ptr<SensorGraph>> graphs;
    std::shared_ptr<SensorGraph> enlargedGraph;
    std::vector<std::shared_ptr<SensorRangeIndicator>> indicators;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    BoldLabel title;
    RegularLabel instruction;
    int tickLimit = 20;
    int tickCount = 0;
    bool withTimer = true;
    juce::TextButton nextButton { "Next" };

private:
    void lookAndFeelChanged() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveAnalysisComponent)
};
