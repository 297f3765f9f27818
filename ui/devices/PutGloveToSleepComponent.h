#pragma once

#include "ui/toolkit/Labels.h"
#include "ui/toolkit/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PexaGlove;

/** The content of the "Put Glove To Sleep" window: after the user types "I understand",
    sends the glove its sleep (shipping) mode and then shuts it down, in one blocking
    batch, and shows how that went. Owned by its dialog window; message thread only.
*/
class PutGloveToSleepComponent : public juce::Component
{
public:
    explicit PutGloveToSleepComponent (PexaGlove& glove);
    ~PutGloveToSleepComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The Proceed click: checks the confirmation, sends the batch, shows the status. */
    void proceed();

    /** The Cancel click: closes the enclosing dialog window (result 0). */
    void cancel();

    static const char* const instructions;

    RegularLabel instructionsLabel;
    TextBox confirmationBox { TextBoxStylePrimary };
    juce::TextButton cancelButton { "Cancel" }, proceedButton { "Proceed" };
    BoldLabel statusLabel;
    juce::Label errorLabel;

private:
    PexaGlove& glove;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PutGloveToSleepComponent)
};
