/*
 * Runs a typed-confirmation form that turns into a result message. The status label's text is the
 * state: while it is empty, resized() shows and lays out the form, and once proceed() has set it,
 * resized() hides the form and shows the message alone. No method here clears that text, so the
 * window stays on the result until it is closed.
 */
#include "ui/devices/PutGloveToSleepComponent.h"

#include "gloves/PexaGlove.h"
#include "ui/toolkit/ThemeColours.h"
#include "vantor/wrapper.h"

const char* const PutGloveToSleepComponent::instructions =
    "This will place your glove in Sleep Mode so it can't turn on accidentally (e.g. during transport). "
    "After this, only connecting it via USB and pressing the power button will allow it to turn on again.\n\n"
    "Please type \"I understand\" below and select Proceed to continue.";

PutGloveToSleepComponent::PutGloveToSleepComponent (PexaGlove& g)
    : glove (g)
{
    instructionsLabel.setFont (juce::Font (14.0f));
    instructionsLabel.setJustificationType (juce::Justification::topLeft);
    instructionsLabel.setText (instructions, juce::dontSendNotification);
    addAndMakeVisible (instructionsLabel);

    confirmationBox.setEditable (true, false, false);
    addAndMakeVisible (confirmationBox);

    cancelButton.onClick = [this] { cancel(); };
    proceedButton.onClick = [this] { proceed(); };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (proceedButton);

    statusLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    statusLabel.setJustificationType (juce::Justification::centred);
    // Added hidden, unlike the others: there is no status to show until proceed() has run.
    addChildComponent (statusLabel);

    errorLabel.setColour (juce::Label::textColourId, getThemeColour (43));
    errorLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (errorLabel);

    // Comes last because setting the size calls resized(), which places the children set up above.
    setSize (450, 230);
}

PutGloveToSleepComponent::~PutGloveToSleepComponent() = default;

void PutGloveToSleepComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));
    drawPanelBackground (g, getLocalBounds().reduced (8), true, "Put Glove To Sleep", "bedtime_24px");
}

void PutGloveToSleepComponent::resized()
{
    // Visibility is decided here along with the bounds, so a change of the status text takes
    // effect only when this runs.
    const bool status = statusLabel.getText().isNotEmpty();
    statusLabel.setVisible (status);
    for (auto* c : std::initializer_list<juce::Component*> { &instructionsLabel, &confirmationBox, &cancelButton,
                                                            &proceedButton, &errorLabel })
        c->setVisible (! status);

    // 24 px are kept free on each side and 23 px go to the panel's title band. At 450 x 230, A is
    // 402, v ends at 159 and y at 47.
    const int A = juce::jmax (0, getWidth() - 48);
    int v = juce::jmax (0, getHeight() - 48);
    const int band = juce::jmin (v, 23);
    v -= band;
    int y = 24 + band;

    if (status)
    {
        statusLabel.setBounds (24, y + (v - 20) / 2, A, 20);
        return;
    }

    // Hands out rows from the top, moving y down and v towards 0 by the same amount. A row that no
    // longer fits gets what is left, down to a height of 0, so the order of the calls decides
    // which rows shrink first.
    auto take = [&] (int wanted)
    {
        const int h = juce::jmin (wanted, v);
        const int top = y;
        y += h;
        v -= h;
        return std::pair<int, int> { top, h };
    };

    const auto instructionsRow = take (80);
    instructionsLabel.setBounds (24, instructionsRow.first, A, instructionsRow.second);
    take (20);

    // The box keeps its height: on a smaller strip it is centred on it.
    const auto boxRow = take (20);
    confirmationBox.setBounds (24 + (A - 180) / 2, boxRow.first + (boxRow.second - 20) / 2, 180, 20);
    take (5);

    const auto errorRow = take (15);
    errorLabel.setBounds (24, errorRow.first, A, errorRow.second);
    take (10);

    const auto buttonRow = take (30);
    // The buttons sit 20 px either side of the middle, each at most 100 px wide. With A at 402, C
    // is 201: Cancel spans 105 to 205 and Proceed 245 to 345.
    const int C = juce::jmin (A, (int) ((float) A / 2.0f));
    const int cancelWidth = juce::jmin (C - juce::jmin (C, 20), 100);
    cancelButton.setBounds (24 + C - 20 - cancelWidth, buttonRow.first, cancelWidth, buttonRow.second);
    const int proceedX = 24 + C + juce::jmin (A - C, 20);
    proceedButton.setBounds (proceedX, buttonRow.first, juce::jmin (A - C - juce::jmin (A - C, 20), 100), buttonRow.second);
}

void PutGloveToSleepComponent::cancel()
{
    // Outside a dialog window no parent is found and the click does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void PutGloveToSleepComponent::proceed()
{
    // The phrase may stand anywhere in the text and in any case: "Yes, I UNDERSTAND." passes.
    // Otherwise nothing is sent and the form stays open for another try.
    if (! confirmationBox.getText().toLowerCase().contains ("i understand"))
    {
        errorLabel.setText ("Please read the instructions and confirm in the text box above", juce::dontSendNotification);
        return;
    }

    juce::String status;

    // A copy of the link for the whole batch: the glove may drop it meanwhile.
    if (auto connection = glove.getConnection())
    {
        const auto responses = connection->sendCommands ({ "{\"shipping_mode_enabled\":true}", "{\"shutdown\":null}" });
        // The reply to the shipping-mode command alone picks the message; the one to the shutdown
        // is not examined.
        status = vantor::responsesContain (responses, "shipping_mode_enabled", "true", false)
                   ? "The glove has been told to sleep and will turn off shortly"
                   : "An error occurred while trying to put the glove to sleep";
    }
    else
    {
        status = "No connection available to write to the glove";
    }

    statusLabel.setText (status, juce::dontSendNotification);
    // The size has not changed, so the switch from the form to the status has to be asked for.
    resized();
}
