#pragma once

#include "gloves/Glove.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"

#include <string>
#include <vector>

class GloveHealthcheckComponent;

namespace Healthcheck
{
    /** The parts the glove's self test reports on, in the order shown and stored. */
    const juce::StringArray& selfTestKeys();

    /** One part's result: a tick for "Passed", else a cross, with the part and the text. */
    class SelfTestResultComponent : public juce::Component
    {
    public:
        SelfTestResultComponent (bool passed, const juce::String& testName, const juce::String& resultText);

        void paint (juce::Graphics&) override;

        const bool passed;
        const juce::String testName;
        const juce::String resultText;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelfTestResultComponent)
    };

    /** Page 5 of the health check: runs the glove's own self test and shows one row per
        part, or why the test could not run. The glove answers on a thread of its own;
        the answer is posted to the message thread and dropped when the page is gone.
        Message thread only. */
    class GloveSelfTestComponent : public juce::Component
    {
    public:
        GloveSelfTestComponent (GloveHealthcheckComponent& wizard, Glove& glove);
        ~GloveSelfTestComponent() override;

        /** "Perform Self-test": asks the glove and waits for its answer. */
        void performSelfTest();

        /** Reads the glove's answer lines into the results and the rows. */
        void processSelfTestResponse (const std::vector<std::string>& lines);

        void resized() override;

        //==============================================================================
        GloveHealthcheckComponent& wizard;
        Glove& glove;
        BoldLabel title;
        IconComponent icon { "stethoscope_check_24px", juce::Colour (0xFF000000), juce::Colour (0xFFFFFFFF) };
        PanelLabel instruction;
        juce::TextButton performButton { "Perform Self-test" };
        PanelLabel runningNotice;
        BoldLabel failureHeading;
        PanelLabel failureText;
        juce::TextButton continueButton { "Continue" };
        juce::OwnedArray<SelfTestResultComponent> resultRows;
        int testState = 0;   // 0 ready, 1 waiting, 2 results shown, 3 could not run

    private:
        void fail (const juce::String& reason);

        JUCE_DECLARE_WEAK_REFERENCEABLE (GloveSelfTestComponent)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GloveSelfTestComponent)
    };
}
