#pragma once

#include "ui/toolkit/Labels.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The agreement screen: the end-user agreement with "Agree" and "Quit", in the
    theme's window and panel colours and the toolkit's labels. Shown in a
    modal dialog window by the start-up while "AgreedToEULA" is false; "Agree" stores
    the setting and ends the dialog with 1, "Quit" (or closing) ends it with 0.
    Message thread.
*/
class EndUserLicenseAgreementComponent : public juce::Component
{
public:
    EndUserLicenseAgreementComponent();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::TextEditor agreementText;
    juce::TextButton agreeButton { "Agree" };
    juce::TextButton quitButton { "Quit" };
    BoldLabel titleLabel;
    RegularLabel introLabel;

private:
    void endDialog (int result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EndUserLicenseAgreementComponent)
};
