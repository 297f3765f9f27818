#pragma once

#include "gloves/Glove.h"
#include "ui/toolkit/Labels.h"

#include <memory>
#include <optional>
#include <random>
#include <vector>

class GloveHealthcheckComponent;

namespace Healthcheck
{
    /** A square of one colour, darkened while the mouse is over it. */
    class LEDColourButton : public juce::Button
    {
    public:
        LEDColourButton();

        juce::Colour colour;

    protected:
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LEDColourButton)
    };

    /** One answer's dot: empty until answered, then a green tick or a red cross. */
    class LEDTestResult : public juce::Component
    {
    public:
        LEDTestResult() = default;

        void paint (juce::Graphics&) override;

        int answerState = -1;   // -1 not answered, 0 wrong, 1 right

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LEDTestResult)
    };

    /** Page 2 of the health check: the glove's LED shows the six test colours in a
        random order and the tester names each; after the sixth answer the LED goes
        black, the colours go into the results and page 3 follows a second later.
        Message thread only.
    */
    class LEDTestComponent : public juce::Component
    {
    public:
        static constexpr juce::uint32 noColour = 0xFF000000;
        static constexpr juce::uint32 otherColour = 0xFF808080;
        static constexpr int pageChangeDelayMs = 1000;

        LEDTestComponent (GloveHealthcheckComponent& wizard, Glove& glove);
        ~LEDTestComponent() override;

        /** Records one answer. */
        void processColourButtonClick (const juce::Colour& answer);

        /** The six test colours in their fixed order. */
        static std::vector<juce::Colour> makeTestColours();

        /** A uniformly random order of `colours` (Fisher-Yates driven by `random`). */
        static std::vector<juce::Colour> shuffle (std::vector<juce::Colour> colours, std::mt19937& random);

        /** Seeds the next pages' shuffles with this value instead of the system's random
            device (for tests); nothing restores the random device. */
        static void setSeedForTesting (std::optional<std::uint32_t> seed);

        void resized() override;
        void handleCommandMessage (int commandId) override;

        //==============================================================================
        std::vector<juce::Colour> testColours;
        GloveHealthcheckComponent& wizard;
        std::vector<juce::Colour> colourSequence;
        std::vector<juce::Colour> pickedColours;
        int currentStep = 0;
        Glove& glove;
        BoldLabel title;
        RegularLabel question;
        BoldLabel resultsHeading;
        juce::OwnedArray<LEDColourButton> colourButtons;
        juce::OwnedArray<LEDTestResult> resultDots;
        std::unique_ptr<juce::LookAndFeel> answerButtonLook;   // fills the two answer buttons in their own colours
        juce::TextButton noColourButton { "No Colour" };
        juce::TextButton otherColourButton { "Other Colour" };
        double progress = 0.0;
        juce::ProgressBar progressBar { progress };

    private:
        void setGloveLed (juce::Colour colour);
        void lookAndFeelChanged() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LEDTestComponent)
    };
}
