#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object. */
class VorletApplication : public juce::JUCEApplication
{
public:
    VorletApplication() = default;

    const juce::String getApplicationName() override    { return "Vorlet"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override          { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<juce::DocumentWindow> mainWindow;
};
