/*
 * Shows the licence agreement and ends the modal dialog around it with 1 for agreement or 0 for
 * quitting. Agreement is also written to the current settings store, while quitting stores
 * nothing. What follows from the result is left to the code that opened the dialog.
 */
#include "app/EndUserLicenseAgreementComponent.h"

#include "app/ApplicationSettings.h"
#include "app/EndUserLicenseAgreementText.h"
#include "ui/toolkit/ThemeColours.h"

EndUserLicenseAgreementComponent::EndUserLicenseAgreementComponent()
{
    agreementText.setBufferedToImage (true);
    agreementText.setReadOnly (true);
    agreementText.setMultiLine (true, true);
    agreementText.setCaretVisible (false);
    agreementText.setScrollbarsShown (true);
    // false: filling the box is not an edit, so no change message is sent.
    agreementText.setText (getEndUserLicenseAgreementText(), false);

    titleLabel.setText ("Welcome to Vorlet", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    introLabel.setText ("To use Vorlet, you must agree to the terms of the software End User License Agreement below...",
                        juce::dontSendNotification);
    introLabel.setFont (juce::Font (14.0f));

    for (auto* child : std::initializer_list<juce::Component*> { &agreementText, &agreeButton, &quitButton, &titleLabel, &introLabel })
        addAndMakeVisible (child);

    agreeButton.onClick = [this]
    {
        // Written before the dialog ends, so code that acts on result 1 finds the setting in
        // place. Without a store the dialog still ends with 1.
        if (auto* settings = ApplicationSettings::getCurrent())
            settings->setValue (SettingsKeys::AgreedToEULA, true);
        endDialog (1);
    };
    quitButton.onClick = [this] { endDialog (0); };

    // Comes last because it triggers resized(), which places the children set up above.
    setSize (660, 470);
}

void EndUserLicenseAgreementComponent::endDialog (int result)
{
    // Searches up through the parents; outside a DialogWindow the buttons end nothing.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (result);
}

void EndUserLicenseAgreementComponent::lookAndFeelChanged()
{
    // The text already in the box keeps the colour it was written in otherwise.
    agreementText.applyColourToAllText (getLookAndFeel().findColour (juce::TextEditor::textColourId), false);
}

void EndUserLicenseAgreementComponent::paint (juce::Graphics& g)
{
    g.fillAll (getThemeColour (25, 32));   // the full-screen pages' fill, as the welcome window's
    drawPanelBackground (g, getLocalBounds().reduced (8), false, {}, {});
}

void EndUserLicenseAgreementComponent::resized()
{
    constexpr int margin = 30;
    // Held at 0 or more, since a component smaller than its two margins would give a negative
    // size.
    const int width = juce::jmax (0, getWidth() - 2 * margin);
    const int height = juce::jmax (0, getHeight() - 2 * margin);

    juce::Rectangle<int> area (margin, margin, width, height);
    // The button row is taken first, so in a low window it is the text that shrinks. At 660 x 470
    // the row starts at y 410, the headings and gaps take 70, and the text gets 600 x 290 from y
    // 100.
    auto buttons = area.removeFromBottom (juce::jmin (area.getHeight(), 30));

    titleLabel.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 20)));
    area.removeFromTop (juce::jmin (area.getHeight(), 10));
    introLabel.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 20)));
    area.removeFromTop (juce::jmin (area.getHeight(), 20));
    area.removeFromBottom (juce::jmin (area.getHeight(), 20));
    agreementText.setBounds (area);

    // The agree button gets its width first and quit takes what is left, up to 80: a width of 100
    // gives 80 and 20.
    const int agreeWidth = juce::jmin (width, 80);
    agreeButton.setBounds (buttons.removeFromRight (agreeWidth));
    quitButton.setBounds (margin, buttons.getY(), juce::jmin (width - agreeWidth, 80), buttons.getHeight());
}
