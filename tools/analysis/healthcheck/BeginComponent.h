#pragma once

#include "ui/toolkit/Labels.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GloveHealthcheckComponent;

namespace Healthcheck
{
    /** A path filled in one colour, fitted into the component's bounds (proportions
        kept, centred). The path must outlive the component. */
    class Icon : public juce::Component
    {
    public:
        Icon (const juce::Path& path, juce::Colour colour);

        void paint (juce::Graphics&) override;

        const juce::Path& path;
        juce::Colour colour;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Icon)
    };

    /** Page 0 of the health check: the introduction, the tester's name and the test
        type (both kept in the settings as they are edited) and the two Begin buttons,
        which start the flex-sensor analysis with or without its timer. Message thread. */
    class BeginComponent : public juce::Component
    {
    public:
        explicit BeginComponent (GloveHealthcheckComponent& wizard);
        ~BeginComponent() override;

        void resized() override;

        /** What the Begin buttons do: takes the name, shows page 1 and starts it. */
        void begin (bool withTimer);

        static juce::String introductionText();

        //==============================================================================
        BoldLabel title;
        juce::TextEditor introduction;
        juce::TextButton beginWithTimerButton { "Begin (with Timer)" };
        juce::TextButton beginWithoutTimerButton { "Begin (without Timer)" };
        RegularLabel nameCaption;
        TextBox testerNameBox { "TextBoxStylePrimary" };
        GloveHealthcheckComponent& wizard;
        Icon emblem;
        juce::ComboBox testTypeBox;

    private:
        void lookAndFeelChanged() override;
        void testerNameEdited (const juce::String& text);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeginComponent)
    };
}
