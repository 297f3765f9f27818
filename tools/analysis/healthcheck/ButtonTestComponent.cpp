/*
 * Runs two steps of the health check, the glove's button and then its vibration motor, and writes
 * each finding into the wizard's shared results before asking it for the next page. The button
 * page is driven by the glove: queued input reaches qualifierUpdate(), which lights the indicator
 * and, once armed, records the press. The motor page is driven by the tester: beginTest() starts
 * repeating pulses and answer() ends them. On that page testState decides which controls show, and
 * resized() applies it, so a state change must be followed by resized().
 */
#include "tools/analysis/healthcheck/ButtonTestComponent.h"

#include "tools/analysis/healthcheck/GloveHealthcheckComponent.h"
#include "ui/toolkit/IconPaths.h"
#include "ui/toolkit/ThemeColours.h"

namespace
{
    const juce::Identifier buttonDown { "ButtonDown" };

    /** The top of an item of height `h` placed at `y` on a page `pageHeight` high: an
        item that does not fit moves up by half its shortfall. */
    int fitTop (int y, int h, int pageHeight)
    {
        // Room below `y` counts as 0 once `y` is past the page's end. For y = 300, h = 100 and a
        // page 350 high, 50 fit, the shortfall is 50 and the top becomes 275.
        const int shortfall = h - juce::jmax (0, pageHeight - y);
        return shortfall > 0 ? y - shortfall / 2 : y;
    }
}

//==============================================================================
Healthcheck::ButtonTestComponent::ButtonTestComponent (GloveHealthcheckComponent& w, Glove& glove)
    : DeviceInputMessageThreadReceiver (glove), wizard (w)
{
    instruction.setText ("Press the button on your glove...", juce::dontSendNotification);
    instruction.setFont (juce::Font (16.0f, juce::Font::bold));
    instruction.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (instruction);

    title.setText ("Button", juce::dontSendNotification);
    title.setFont (juce::Font (28.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    noResponseButton.onClick = [this]
    {
        // Overwrites whatever the field held, and moves on at once, without the delay that follows
        // a press.
        wizard.results.buttonPressDetected = false;
        wizard.showPage (vibrationMotorPage);
    };
    addAndMakeVisible (noResponseButton);

    indicator.iconPath = iconPaths.pushButton;
    indicator.iconInset = 2;
    indicator.useOnColour = true;
    indicator.setInterceptsMouseClicks (false, false);
    // Called by hand because the indicator needs its colours before any theme change reports
    // itself.
    lookAndFeelChanged();
    addAndMakeVisible (indicator);

    // Hand-over starts right here, unlike on the flex sensor page, so the indicator can follow the
    // button before the page is armed.
    listenToInput (buttonDown);
    startReplayTimer (41);
}

Healthcheck::ButtonTestComponent::~ButtonTestComponent() = default;

void Healthcheck::ButtonTestComponent::lookAndFeelChanged()
{
    indicator.iconColour = getThemeColour (30, 24);
    indicator.iconOnColour = getThemeColour (42);
    indicator.repaint();
}

void Healthcheck::ButtonTestComponent::handleCommandMessage (int commandId)
{
    // Zero disarms and any other id arms. Until then qualifierUpdate() still moves the indicator
    // but records nothing.
    armed = commandId != 0;
}

void Healthcheck::ButtonTestComponent::qualifierUpdate (const juce::Identifier& inputId, int value)
{
    if (inputId != buttonDown)
        return;

    // Done before the armed check, so the indicator shows the button's state even when the event
    // does not count.
    indicator.setToggleState (value != 0, juce::dontSendNotification);

    // Either value counts: a button held when the page appears passes on its release.
    if (! pressSeen && armed)
    {
        // Set at once, so further events during the delay cannot schedule a second page change.
        pressSeen = true;
        wizard.results.buttonPressDetected = true;

        // The page may be destroyed before the delay ends; the SafePointer is then null and the
        // callback does nothing.
        juce::Timer::callAfterDelay (pageChangeDelayMs, [page = juce::Component::SafePointer<ButtonTestComponent> (this)]
        {
            if (page != nullptr)
                page->wizard.showPage (vibrationMotorPage);
        });
    }
}

void Healthcheck::ButtonTestComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int contentWidth = w - 100;

    // With a title 28 high the tops are 80, 168, 258 and 418 before fitTop() adjusts them. `y`
    // itself is never adjusted, so an item moved up does not pull the later ones with it.
    int y = 80;
    const int titleHeight = juce::roundToInt (title.getFont().getHeight());
    title.setBounds (50, fitTop (y, titleHeight, h), contentWidth, titleHeight);
    y += titleHeight + 60;
    instruction.setBounds (50, fitTop (y, 30, h), contentWidth, 30);
    y += 30 + 60;
    indicator.setBounds ((w - 200) / 2 + 50, fitTop (y, 100, h), 100, 100);
    y += 100 + 60;
    noResponseButton.setBounds ((w - 250) / 2 + 50, fitTop (y, 30, h), 150, 30);
}

//==============================================================================
Healthcheck::VibrationMotorTestComponent::VibrationMotorTestComponent (GloveHealthcheckComponent& w, Glove& g)
    : wizard (w), glove (g)
{
    instruction.setText ("Press the button below to test the vibration motor", juce::dontSendNotification);
    instruction.setFont (juce::Font (16.0f, juce::Font::bold));
    instruction.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (instruction);

    beginTestButton.onClick = [this] { beginTest(); };
    addAndMakeVisible (beginTestButton);

    question.setText ("Can you feel at least 5 consecutive pulses?", juce::dontSendNotification);
    question.setFont (juce::Font (16.0f));
    question.setJustificationType (juce::Justification::centred);
    // Added hidden, like the two answer buttons; resized() shows them once testState is 1.
    addChildComponent (question);

    title.setText ("Vibration Motor", juce::dontSendNotification);
    title.setFont (juce::Font (28.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    yesButton.onClick = [this] { answer (true); };
    noButton.onClick = [this] { answer (false); };
    addChildComponent (yesButton);
    addChildComponent (noButton);
    addAndMakeVisible (icon);
}

Healthcheck::VibrationMotorTestComponent::~VibrationMotorTestComponent()
{
    stopTimer();
}

void Healthcheck::VibrationMotorTestComponent::pulse()
{
    glove.triggerVibrationMotor (glove.getTestVibrationEffect());
}

void Healthcheck::VibrationMotorTestComponent::beginTest()
{
    // The timer first fires after a full interval, so the direct pulse() below gives the pulse at
    // 0 s; the fifth comes at 4 s.
    startTimer (pulseIntervalMs);
    testState = 1;
    pulse();
    resized();
}

void Healthcheck::VibrationMotorTestComponent::timerCallback()
{
    pulse();
}

void Healthcheck::VibrationMotorTestComponent::answer (bool felt)
{
    // Stops the pulses before the page changes, since a hidden page's timer would go on firing.
    stopTimer();
    wizard.results.vibrationMotorDetected = felt;

    // The test type is read now, not when the begin page was left.
    const bool selfTestNext = readTestType() == fullTest && glove.supportsSelfTest();
    wizard.showPage (selfTestNext ? selfTestPage : saveResultsPage);
}

void Healthcheck::VibrationMotorTestComponent::resized()
{
    const int w = getWidth();
    const int contentWidth = w - 100;

    int y = 80;
    const int titleHeight = juce::roundToInt (title.getFont().getHeight());
    title.setBounds (50, y, contentWidth, titleHeight);
    y += titleHeight + 80;
    icon.setBounds ((w - 200) / 2 + 50, y, 100, 100);
    y += 100 + 30;
    const juce::Rectangle<int> textRow (50, y, contentWidth, 30);
    y += 30 + 30;
    const int buttonRowY = y;

    // The two sets of controls share the same text row and button row, so exactly one set may be
    // visible. At width 900 "No" starts at 300 and "Yes" at 500, evenly about the centre at 450.
    const bool pulsing = testState == 1;
    instruction.setVisible (! pulsing);
    beginTestButton.setVisible (! pulsing);
    question.setVisible (pulsing);
    yesButton.setVisible (pulsing);
    noButton.setVisible (pulsing);

    if (pulsing)
    {
        question.setBounds (textRow);
        noButton.setBounds ((w - 400) / 2 + 50, buttonRowY, 100, 30);
        yesButton.setBounds ((w - 400) / 2 + 250, buttonRowY, 100, 30);
    }
    else
    {
        instruction.setBounds (textRow);
        beginTestButton.setBounds ((w - 100) / 2, buttonRowY, 100, 30);
    }
}
