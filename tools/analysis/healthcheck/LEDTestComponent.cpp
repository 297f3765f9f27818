/*
 * Lights the glove's LED in six colours in random order and records which colour the user reports
 * for each. The constructor fixes the order, command message 1 lights the first colour, and each
 * answer then marks a dot and lights the next one. After the last answer the LED is set to the "no
 * colour" value, the expected and observed lists go into the wizard's results for the report, and
 * the wizard moves on after a short delay. The current step ties it together: it indexes both the
 * colour sequence and the dots, so these must have the same length.
 */
#include "tools/analysis/healthcheck/LEDTestComponent.h"

#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"
#include "ui/toolkit/Icons.h"
#include "ui/toolkit/ThemeColours.h"
#include "ui/toolkit/VorletLookAndFeel.h"

namespace
{
    // Shared by all pages in the program and read only while a page is being constructed, so it
    // must be set beforehand. An empty value means a random order.
    std::optional<std::uint32_t> seedForTesting;

    /** The program's look, but a button is filled with its own button colour: the
        answers "No Colour" and "Other Colour" show the colour they answer. */
    struct SolidButtonLook : public VorletLookAndFeel
    {
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                   bool highlighted, bool down) override
        {
            // Pressed is tested before highlighted because a button held down is usually under the
            // mouse as well, and the stronger brightening should win.
            auto c = colour;
            if (down)
                c = c.brighter (0.3f);
            else if (highlighted)
                c = c.brighter (0.15f);
            g.setColour (c);
            g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 2.0f);
        }

        void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool) override
        {
            g.setColour (juce::Colour (0xFFFFFFFF));
            g.setFont (getTextButtonFont (button, button.getHeight()));
            g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (4, 2),
                              juce::Justification::centred, 1);
        }
    };

    // Returns a fresh generator for each page. With a seed set, each page therefore starts from
    // the same state and gets the same order.
    std::mt19937 makeRandom()
    {
        if (seedForTesting)
            return std::mt19937 (*seedForTesting);

        std::random_device device;
        return std::mt19937 (device());
    }
}

//==============================================================================
Healthcheck::LEDColourButton::LEDColourButton()
    : juce::Button ("LEDColour")
{
}

void Healthcheck::LEDColourButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // darker (0.4) multiplies red, green and blue by 1 / 1.4 and keeps alpha.
    g.fillAll (highlighted ? colour.darker (0.4f) : colour);
}

//==============================================================================
void Healthcheck::LEDTestResult::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The outline is 2 pixels wide and centred on the circle's edge, so half of it lies outside.
    // The 1 pixel inset keeps that half within the component, and jmax keeps the size from going
    // negative when the component is very small.
    const juce::Rectangle<int> circle (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
    // Takes a quarter off each side, leaving about the middle half for the icon: a 40 pixel dot
    // has a 38 pixel circle and a 20 pixel icon area.
    const auto iconArea = circle.reduced (circle.getWidth() / 4, circle.getHeight() / 4);

    // 1 is a right answer and 0 a wrong one. With another value the dot stays an empty outline,
    // which marks a step not yet answered.
    if (answerState == 1 || answerState == 0)
    {
        g.setColour (juce::Colour (answerState == 1 ? 0xFF008000 : 0xFFFF0000));
        g.fillEllipse (circle.toFloat());

        if (auto icon = pexa::Icons::getInstance()->getIcon (answerState == 1 ? "check_24px" : "close_24px",
                                                            juce::Colour (0xFFFFFFFF)))
            icon->drawWithin (g, iconArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    g.setColour (getThemeColour (23, 39));
    g.drawEllipse (circle.toFloat(), 2.0f);
}

//==============================================================================
std::vector<juce::Colour> Healthcheck::LEDTestComponent::makeTestColours()
{
    // The progress fraction and the width of the dot row count on six entries, so adding or
    // removing a colour means changing those too.
    return { juce::Colour (0xFFFF0000), juce::Colour (0xFF00FF00), juce::Colour (0xFF0000FF),
             juce::Colour (0xFFFFFF00), juce::Colour (0xFFFF00FF), juce::Colour (0xFFFFFFFF) };
}

// A Fisher-Yates shuffle: it fills the last open place with a random pick from the places up to
// and including it, then moves down. With six colours i runs from 6 to 2. The list is taken by
// value, so testColours keeps its order for the buttons.
std::vector<juce::Colour> Healthcheck::LEDTestComponent::shuffle (std::vector<juce::Colour> colours, std::mt19937& random)
{
    for (size_t i = colours.size(); i > 1; --i)
    {
        // The standard leaves this distribution's algorithm open, so one seed gives the same order
        // only with the same standard library.
        std::uniform_int_distribution<size_t> pick (0, i - 1);
        std::swap (colours[i - 1], colours[pick (random)]);
    }
    return colours;
}

void Healthcheck::LEDTestComponent::setSeedForTesting (std::optional<std::uint32_t> seed)
{
    seedForTesting = seed;
}

Healthcheck::LEDTestComponent::LEDTestComponent (GloveHealthcheckComponent& w, Glove& g)
    : testColours (makeTestColours()), wizard (w), glove (g)
{
    auto random = makeRandom();
    colourSequence = shuffle (testColours, random);

    title.setText ("LED", juce::dontSendNotification);
    title.setFont (juce::Font (28.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    question.setText ("What colour is the LED?", juce::dontSendNotification);
    question.setFont (juce::Font (16.0f, juce::Font::bold));
    question.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (question);

    resultsHeading.setText ("Results:", juce::dontSendNotification);
    resultsHeading.setFont (juce::Font (20.0f, juce::Font::bold));
    resultsHeading.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (resultsHeading);

    for (auto colour : testColours)
    {
        auto* button = colourButtons.add (new LEDColourButton());
        button->colour = colour;
        // The colour is captured by value, since the loop variable is gone by the time the button
        // is clicked.
        button->onClick = [this, colour] { processColourButtonClick (colour); };
        addAndMakeVisible (button);
    }

    for (size_t i = 0; i < colourSequence.size(); ++i)
        addAndMakeVisible (resultDots.add (new LEDTestResult()));

    answerButtonLook = std::make_unique<SolidButtonLook>();
    for (auto* answerButton : { &noColourButton, &otherColourButton })
    {
        answerButton->setLookAndFeel (answerButtonLook.get());
        answerButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xFFFFFFFF));
        answerButton->setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFFFFFFF));
    }
    noColourButton.setColour (juce::TextButton::buttonColourId, juce::Colour (noColour));
    noColourButton.onClick = [this] { processColourButtonClick (juce::Colour (noColour)); };
    addAndMakeVisible (noColourButton);

    otherColourButton.setColour (juce::TextButton::buttonColourId, juce::Colour (otherColour));
    otherColourButton.onClick = [this] { processColourButtonClick (juce::Colour (otherColour)); };
    addAndMakeVisible (otherColourButton);

    addAndMakeVisible (progressBar);
    lookAndFeelChanged();
}

// The two buttons are members and answerButtonLook is owned by this page, so they must let go of
// the look before it is destroyed.
Healthcheck::LEDTestComponent::~LEDTestComponent()
{
    noColourButton.setLookAndFeel (nullptr);
    otherColourButton.setLookAndFeel (nullptr);
}

void Healthcheck::LEDTestComponent::lookAndFeelChanged()
{
    progressBar.setColour (juce::ProgressBar::backgroundColourId, getThemeColour (23, 36));
    progressBar.setColour (juce::ProgressBar::foregroundColourId, getThemeColour (42));
}

void Healthcheck::LEDTestComponent::setGloveLed (juce::Colour colour)
{
    glove.updateLedColour (colour);
    glove.updateDeviceWithColour (colour);
}

// Starts the run at step 0 with no answers. Other command ids are ignored.
void Healthcheck::LEDTestComponent::handleCommandMessage (int commandId)
{
    if (commandId != 1)
        return;

    pickedColours.clear();
    currentStep = 0;
    setGloveLed (colourSequence[0]);
}

void Healthcheck::LEDTestComponent::processColourButtonClick (const juce::Colour& answer)
{
    // The page stays up for a moment after the last answer, and a further click then would index
    // past the end of the sequence.
    if (currentStep >= (int) colourSequence.size())
        return;

    pickedColours.push_back (answer);

    auto* dot = resultDots[currentStep];
    // Compares the full ARGB value, alpha included, so buttons and sequence must use identical
    // colours. Both come from testColours.
    dot->answerState = answer.getARGB() == colourSequence[(size_t) currentStep].getARGB() ? 1 : 0;
    dot->repaint();

    ++currentStep;
    // The first answer gives 1 / 6, about 0.17, and the sixth gives exactly 1. Dividing by 6.0
    // avoids integer division, which would stay at 0 until the end.
    progress = currentStep / 6.0;

    if (currentStep == (int) colourSequence.size())
    {
        setGloveLed (juce::Colour (noColour));
        // Both lists now have the same length, and entry i of each belongs to the same step.
        wizard.results.expectedLedColours = colourSequence;
        wizard.results.observedLedColours = pickedColours;

        // The delay lets the user see the last dot. The page may be deleted meanwhile, so the
        // callback holds a SafePointer, which turns null in that case.
        juce::Timer::callAfterDelay (pageChangeDelayMs, [page = juce::Component::SafePointer<LEDTestComponent> (this)]
        {
            if (page != nullptr)
                page->wizard.showPage (buttonPage);
        });
        return;
    }

    setGloveLed (colourSequence[(size_t) currentStep]);
}

void Healthcheck::LEDTestComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    progressBar.setBounds (0, h - 50, w, 20);

    // The rows share the space above the progress bar.
    auto area = getLocalBounds().withBottom (juce::jmax (0, h - 50));
    // Hands out at most what is left, so in a low window the lower rows shrink to nothing and do
    // not run into the progress bar.
    auto take = [&area] (int height)
    {
        return area.removeFromTop (juce::jmin (height, area.getHeight()));
    };

    take (30 + 20);
    title.setBounds (take (juce::roundToInt (title.getFont().getHeight())));
    take (30);
    question.setBounds (take (30));
    take (20);

    // The block is 280 wide: three 80 pixel buttons with two gaps of 20, or two answer buttons of
    // 130 with one. In a 600 pixel page it starts at 160.
    const int blockX = (w - 280) / 2;
    for (int row = 0; row * 3 < colourButtons.size(); ++row)
    {
        if (row > 0)
            take (20);
        auto rowArea = take (80);
        for (int column = 0; column < 3 && row * 3 + column < colourButtons.size(); ++column)
            colourButtons[row * 3 + column]->setBounds (blockX + column * 100, rowArea.getY(), 80, rowArea.getHeight());
    }

    take (20);
    auto answerRow = take (30);
    noColourButton.setBounds (blockX, answerRow.getY(), 130, answerRow.getHeight());
    otherColourButton.setBounds (blockX + 150, answerRow.getY(), 130, answerRow.getHeight());

    take (25);
    resultsHeading.setBounds (take (20).withX (blockX).withWidth (280));
    take (20);

    // The dots take the height left over, up to 40. With a 28 pixel title the rows above use 453,
    // so a page 520 high leaves 17.
    const int s = juce::jmin (area.getHeight(), 40);
    // Six dots and five gaps of 20. At full size this is 340, wider than the block, so the row
    // starts 30 pixels to its left and stays centred.
    const int rowWidth = 6 * s + 100;
    const int rowX = blockX + (280 - rowWidth) / 2;
    for (int i = 0; i < resultDots.size(); ++i)
        resultDots[i]->setBounds (rowX + i * (s + 20), area.getY(), s, s);
}
