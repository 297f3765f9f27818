#pragma once

#include "devices/DeviceInputMessageThreadReceiver.h"
#include "gloves/Glove.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/Labels.h"

class GloveHealthcheckComponent;

namespace Healthcheck
{
    /** Page 3 of the health check: waits for a press of the glove's button. The
        indicator follows the button from construction on; a press counts only while
        the page is shown, and the first one moves on to page 4 half a second later.
        Message thread only. */
    class ButtonTestComponent : public juce::Component,
                                public DeviceInputMessageThreadReceiver
    {
    public:
        static constexpr int pageChangeDelayMs = 500;

        ButtonTestComponent (GloveHealthcheckComponent& wizard, Glove& glove);
        ~ButtonTestComponent() override;

        void resized() override;
        void handleCommandMessage (int commandId) override;

        void qualifierUpdate (const juce::Identifier& inputId, int value) override;
        void movementValueReceived (const juce::Identifier&, float) override  {}
        void eventReceived (const juce::Identifier&, float) override          {}

        //==============================================================================
        GloveHealthcheckComponent& wizard;
        RegularLabel instruction;
        BoldLabel title;
        juce::TextButton noResponseButton { "(No Response From Button)" };
        bool pressSeen = false;
        bool armed = false;
        LegacyIconButton indicator;

    private:
        void lookAndFeelChanged() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonTestComponent)
    };

    /** Page 4 of the health check: pulses the vibration motor once a second after
        "Begin Test" and asks whether the pulses were felt; the answer leads to the self
        test (a full test of a glove that has one) or to the results page. Message
        thread only. */
    class VibrationMotorTestComponent : public juce::Component,
                                        public juce::Timer
    {
    public:
        static constexpr int pulseIntervalMs = 1000;

        VibrationMotorTestComponent (GloveHealthcheckComponent& wizard, Glove& glove);
        ~VibrationMotorTestComponent() override;

        void beginTest();
        void answer (bool felt);

        void resized() override;
        void timerCallback() override;

        //==============================================================================
        GloveHealthcheckComponent& wizard;
        Glove& glove;
        RegularLabel instruction;
        juce::TextButton beginTestButton { "Begin Test" };
        RegularLabel question;
        BoldLabel title;
        juce::TextButton yesButton { "Yes" };
        juce::TextButton noButton { "No" };
        IconComponent icon { "airware_24px", juce::Colour (0xFF000000), juce::Colour (0xFFFFFFFF) };
        int testState = 0;

    private:
        void pulse();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibrationMotorTestComponent)
    };
}
